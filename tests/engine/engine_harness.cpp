/*
 * Gives engine tests a way to run one conversion job as the main window would and to record what
 * the worker reports. RunJob fills the global job settings, answers every message box with OK
 * while recording its text, and captures stderr. It then starts ConvertThreadProc on an
 * idle-priority thread with a message-only ProgressWindow as the target and pumps messages until
 * the end post arrives. ProgressWindow records each progress post. StderrCapture points file
 * descriptor 2 at a temporary file until Finish restores it. ScratchFolder gives each test a
 * unique temporary folder.
 */
#include "engine_harness.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/job_worker.h"
#include "platform/application.h"
#include "platform/testing.h"
#include "platform/threads.h"

BEGIN_MESSAGE_MAP(ProgressWindow, CWnd)
    ON_MESSAGE(WM_CONVERT_PROGRESS, &ProgressWindow::OnConvertProgress)
END_MESSAGE_MAP()

ProgressWindow::ProgressWindow()
{
    // HWND_MESSAGE makes this a message-only window: it receives posted messages but is never
    // shown.
    CreateEx(0, u"Progress", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, 0);
}

LRESULT ProgressWindow::OnConvertProgress(WPARAM wParam, LPARAM lParam)
{
    // Casting through intptr_t records the end marker as -1 rather than as a huge unsigned value.
    posts.emplace_back(static_cast<long long>(static_cast<std::intptr_t>(wParam)), static_cast<long long>(lParam));
    if (wParam == static_cast<WPARAM>(-1)) ended = true;
    return 0;
}

ScratchFolder::ScratchFolder()
{
    std::random_device random;
    // The process id plus a random number keeps folders apart across parallel test processes.
    m_path = fs::temp_directory_path() / ("folivant-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

CString Wide(const std::string& utf8)
{
    // With length -1 the count includes the terminating null, so "abc" gives 4 and
    // ReleaseBuffer(3) leaves three characters.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    CString text;
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.GetBufferSetLength(n), n);
    text.ReleaseBuffer(n - 1);
    return text;
}

CString Wide(const fs::path& path) { return Wide(path.string()); }

JobResult RunJob(const std::vector<fs::path>& documents, const fs::path& jobFolder, int level, const std::u16string& ext,
                 bool waitForEnd)
{
    JobResult result;
    std::mutex boxMutex;
    // The handler can run on the worker thread, so pushes are serialised.
    platform::testing::SetMessageBoxHandler([&](const platform::testing::MessageBoxCall& call) {
        std::lock_guard lock(boxMutex);
        result.boxes.push_back(call.text);
        return IDOK;
    });

    g_fileList.RemoveAll();
    for (const auto& document : documents) g_fileList.Add(Wide(document));
    g_outputDir = Wide(jobFolder);
    g_imageExt = ext.c_str();
    g_sizeLevel = level;

    ProgressWindow window;
    AfxGetApp()->m_pMainWnd = &window;
    // Capture starts before the thread so all of the worker's stderr output is caught.
    StderrCapture capture;
    AfxBeginThread(ConvertThreadProc, &window, THREAD_PRIORITY_IDLE);
    if (waitForEnd) {
        EXPECT_TRUE(platform::testing::PumpMessagesUntil([&] { return window.ended; }, 60000)) << "the job did not end";
    }
    // Deliver whatever a stopped worker might still have posted, then let it go.
    WaitForConvertWorkers();
    // The condition is never true, so this only delivers posts still queued for 50 ms.
    platform::testing::PumpMessagesUntil([] { return false; }, 50);
    result.stderrText = capture.Finish();
    // The window lives in this frame, so the main-window pointer must be cleared before it is
    // destroyed.
    AfxGetApp()->m_pMainWnd = nullptr;
    platform::testing::SetMessageBoxHandler(nullptr);
    result.posts = window.posts;
    return result;
}

std::set<std::string> FileNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

StderrCapture::StderrCapture()
{
    // Flushing first sends earlier buffered output to the real stderr, not into the capture file.
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(m_file), STDERR_FILENO);
}

std::string StderrCapture::Finish()
{
    // The destructor calls Finish again, so a second call returns empty and touches nothing.
    if (m_done) return {};
    m_done = true;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    std::rewind(m_file);
    std::stringstream text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.write(buffer, static_cast<std::streamsize>(n));
    std::fclose(m_file);
    return text.str();
}

StderrCapture::~StderrCapture() { Finish(); }
