// Stopping a job that would never end: a page that never finishes, a worker blocked in the
// system, a document that MuPDF reads without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/job_worker.h"
#include "engine/phase_timing.h"
#include "engine_harness.h"
#include "fixtures/documents.h"
#include "platform/testing.h"

namespace {

// Starts a job of one document as the main window does and returns once the worker has begun
// on it and has had `grace` to get stuck; the caller stops it.
class StuckJob {
public:
    StuckJob(const fs::path& document, const fs::path& jobFolder, std::chrono::milliseconds grace)
    {
        s_pages = 0;
        g_convertPhaseObserver = [](ConvertPhase phase) {
            if (phase == ConvertPhase::DocumentStart || phase == ConvertPhase::PageStart) ++s_pages;
        };
        g_fileList.RemoveAll();
        g_fileList.Add(Wide(document));
        g_outputDir = Wide(jobFolder);
        g_imageExt = u".jpg";
        g_sizeLevel = 1;
        AfxGetApp()->m_pMainWnd = &m_window;
        AfxBeginThread(ConvertThreadProc, nullptr, THREAD_PRIORITY_IDLE);
        EXPECT_TRUE(platform::testing::PumpMessagesUntil([] { return s_pages > 0; }, 30000));
        std::this_thread::sleep_for(grace);
    }

    // Stops the job and waits as the program does; whether the worker returned (rather than
    // being given up).
    bool Stop()
    {
        RequestConvertStop();
        const bool returned = WaitForConvertWorkers();
        platform::testing::PumpMessagesUntil([] { return false; }, 50);
        return returned;
    }

    ~StuckJob()
    {
        g_convertPhaseObserver = nullptr;
        AfxGetApp()->m_pMainWnd = nullptr;
        ResumeConversion();
    }

    const ProgressWindow& window() const { return m_window; }

private:
    ProgressWindow m_window;
    static inline std::atomic<int> s_pages{0};
};

// For a worker given up and then let go.
bool WorkerReturns()
{
    return platform::testing::PumpMessagesUntil([] { return !ConvertWorkerRunning(); }, 30000);
}

TEST(JobStop, APageThatNeverFinishesIsLeftInsideMupdf)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "endless.pdf";
    fixtures::WritePdfWithEndlessPage(document);
    StderrCapture capture;
    {
        StuckJob job(document, scratch.path(), std::chrono::milliseconds(300));
        EXPECT_TRUE(job.Stop()) << "the worker went on drawing";
        EXPECT_TRUE(job.window().posts.empty());
    }
    EXPECT_EQ(capture.Finish(), "") << "an interrupted page is no failure to report";
    EXPECT_TRUE(FileNames(scratch.path() / "endless_pdf").empty()) << "no page file, no temporary file";
}

// The worker writes its line into a pipe that nobody reads and that is full already: it is
// blocked in the system, and the stop gives it up after a few seconds instead of waiting for
// ever. Emptying the pipe lets it go.
TEST(JobStop, AWorkerBlockedInTheSystemIsGivenUp)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "broken.pdf";
    fixtures::WriteBrokenFile(document);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
    const char fill[4096] = {};
    while (::write(pipe[1], fill, sizeof fill) > 0) {
    }
    ::fcntl(pipe[1], F_SETFL, 0);
    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);

    {
        StuckJob job(document, scratch.path(), std::chrono::milliseconds(500));
        EXPECT_FALSE(job.Stop()) << "the blocked worker was waited for";
        EXPECT_TRUE(ConvertWorkerRunning());

        std::thread drain([&] {
            char buffer[4096];
            while (ConvertWorkerRunning()) {
                if (::read(pipe[0], buffer, sizeof buffer) <= 0) break;
            }
        });
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(pipe[1]);
        EXPECT_TRUE(WorkerReturns());
        drain.join();
        EXPECT_TRUE(job.window().posts.empty());
    }
    ::close(savedStderr);
    ::close(pipe[0]);
}

// A 64 GiB file of nothing (sparse, it takes no disk) named .pdf: MuPDF's repair reads it to
// its end, with no cookie to stop it. After a few seconds of processor time since the stop the
// worker is given up (the process would end with it). Cutting the file lets it go.
TEST(JobStop, AWorkerThatRunsOnPastTheStopIsGivenUp)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "nothing.pdf";
    std::ofstream(document).close();
    fs::resize_file(document, std::uintmax_t{64} << 30);
    StderrCapture capture;
    StuckJob job(document, scratch.path(), std::chrono::milliseconds(200));
    EXPECT_FALSE(job.Stop()) << "the document did end";
    EXPECT_TRUE(ConvertWorkerRunning());

    fs::resize_file(document, 0);
    EXPECT_TRUE(WorkerReturns());
    EXPECT_TRUE(job.window().posts.empty());
}

}  // namespace
