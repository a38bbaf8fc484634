#include "engine/job_worker.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/document_renderer.h"
#include "engine/job_settings.h"
#include "engine/page_memory.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// A stop is not waited for longer once the worker has had no processor time for this long (it
// is blocked in the system: a file that never answers), or has used this much since the stop
// (it runs somewhere that does not look at the stop). A worker that merely gets little time on
// a busy machine is still waited for.
constexpr nanoseconds kBlockedLimit = std::chrono::seconds(5);
constexpr nanoseconds kIgnoredLimit = std::chrono::seconds(3);
// What one look counts at most towards kBlockedLimit, so that a waiter that itself got no time
// (or a machine that slept) does not count the time it missed.
constexpr nanoseconds kLookStep = std::chrono::milliseconds(100);

// Static storage that outlives every other global: a worker still running while the process
// exits may touch these, never the job settings.
std::atomic<bool> g_stopRequested{false};

struct Worker {
    clockid_t cpuClock{};
    bool watched = false;  // since the stop
    nanoseconds cpuAtStop{};
    nanoseconds lastCpu{};
    nanoseconds blockedFor{};
    Clock::time_point lastLook;
};

struct WorkerState {
    std::mutex mutex;
    std::condition_variable idle;
    std::list<Worker> running;
    std::vector<int*> abortFlags;
};
WorkerState& Workers()
{
    static auto* workers = new WorkerState;
    return *workers;
}

nanoseconds CpuTime(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return std::chrono::seconds(t.tv_sec) + nanoseconds(t.tv_nsec);
}

// Whether the stopped worker is beyond waiting for; called with the lock held, again and again.
bool Abandoned(Worker& worker)
{
    const nanoseconds cpu = CpuTime(worker.cpuClock);
    const Clock::time_point now = Clock::now();
    if (!worker.watched) {
        worker.watched = true;
        worker.cpuAtStop = worker.lastCpu = cpu;
        worker.lastLook = now;
        return false;
    }
    const nanoseconds step = std::min<nanoseconds>(now - worker.lastLook, kLookStep);
    worker.lastLook = now;
    if (cpu == worker.lastCpu) {
        worker.blockedFor += step;
    } else {
        worker.blockedFor = {};
        worker.lastCpu = cpu;
    }
    return worker.blockedFor >= kBlockedLimit || cpu - worker.cpuAtStop >= kIgnoredLimit;
}

bool DoneLocked()
{
    if (!g_stopRequested) return Workers().running.empty();
    bool abandoned = true;
    for (Worker& worker : Workers().running) abandoned = Abandoned(worker) && abandoned;
    return abandoned;
}

class RunningWorker {
public:
    RunningWorker()
    {
        Worker worker;
        if (::pthread_getcpuclockid(::pthread_self(), &worker.cpuClock) != 0) worker.cpuClock = CLOCK_MONOTONIC;
        std::lock_guard lock(Workers().mutex);
        m_self = Workers().running.insert(Workers().running.end(), worker);
    }
    ~RunningWorker()
    {
        std::lock_guard lock(Workers().mutex);
        Workers().running.erase(m_self);
        Workers().idle.notify_all();
    }
    RunningWorker(const RunningWorker&) = delete;
    RunningWorker& operator=(const RunningWorker&) = delete;

private:
    std::list<Worker>::iterator m_self;
};

void PostProgress(WPARAM index, LPARAM failed)
{
    CWnd* mainWnd = AfxGetThread()->GetMainWnd();
    PostMessageW(mainWnd ? mainWnd->GetSafeHwnd() : nullptr, WM_CONVERT_PROGRESS, index, failed);
}

// The document's folder name: file name without its extension, "_", the extension as written.
CString DocumentFolderName(const CString& documentPath)
{
    const CString fileName = documentPath.Mid(documentPath.ReverseFind(u'/') + 1);
    const int dot = fileName.ReverseFind(u'.');
    if (dot < 0) return fileName + u"_";
    return fileName.Left(dot) + u"_" + fileName.Mid(dot + 1);
}

// A name that an earlier document of this job took gets " (2)", " (3)", ... so that no
// document's pages replace another's.
CString UniqueFolderName(const CString& name, std::set<CString>& taken)
{
    CString candidate = name;
    for (int k = 2; taken.count(candidate) != 0; ++k) candidate.Format(u"%s (%d)", name.GetString(), k);
    taken.insert(candidate);
    return candidate;
}

// Without its job folder (none could be made, or it has gone) a document is written nowhere
// else: an empty job folder would put its folder at the root of the file system.
bool JobFolderExists(const CString& documentPath)
{
    if (!g_outputDir.IsEmpty() && PathIsDirectoryW(g_outputDir)) return true;
    const std::unique_ptr<char[]> name(WideToUtf8(documentPath));
    std::fprintf(stderr, "cannot convert document: no job folder: %s\n", name.get());
    return false;
}

std::vector<char> ImageExtensionBytes(const CString& extension)
{
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, extension, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> bytes(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_THREAD_ACP, 0, extension, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace

UINT ConvertThreadProc(LPVOID /*param*/)
{
    RunningWorker running;
    if (g_stopRequested) return 0;
    KeepPageBuffersInHeap();

    const int count = g_fileList.GetSize();
    std::set<CString> takenFolders;
    for (int i = 0; i < count; ++i) {
        if (g_stopRequested) return 0;
        const CString documentPath = g_fileList[i];
        if (!JobFolderExists(documentPath)) {
            PostProgress(static_cast<WPARAM>(i), 1);
            continue;
        }
        CString folder = g_outputDir + u"/" + UniqueFolderName(DocumentFolderName(documentPath), takenFolders);
        if (!PathIsDirectoryW(folder) && !CreateDirectoryW(folder, nullptr) &&
            GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
            // Said here, or MuPDF's line about the page file would name the wrong cause.
            const std::unique_ptr<char[]> name(WideToUtf8(folder));
            std::fprintf(stderr, "cannot create folder: name too long: %s\n", name.get());
            PostProgress(static_cast<WPARAM>(i), 1);
            continue;
        }
        folder += u'/';
        const std::vector<char> extension = ImageExtensionBytes(g_imageExt);

        const bool converted = ConvertDocumentToImages(documentPath, folder, g_sizeLevel, extension.data());
        if (g_stopRequested) return 0;
        PostProgress(static_cast<WPARAM>(i), converted ? 0 : 1);
    }
    PostProgress(static_cast<WPARAM>(-1), 0);
    return 0;
}

void RequestConvertStop()
{
    std::lock_guard lock(Workers().mutex);
    g_stopRequested = true;
    for (int* flag : Workers().abortFlags) __atomic_store_n(flag, 1, __ATOMIC_RELAXED);
}

bool ConvertStopRequested() { return g_stopRequested; }

void ResumeConversion() { g_stopRequested = false; }

AbortOnStop::AbortOnStop(int& flag) : m_flag(flag)
{
    std::lock_guard lock(Workers().mutex);
    Workers().abortFlags.push_back(&flag);
    if (g_stopRequested) __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
}

AbortOnStop::~AbortOnStop()
{
    std::lock_guard lock(Workers().mutex);
    auto& flags = Workers().abortFlags;
    flags.erase(std::find(flags.begin(), flags.end(), &m_flag));
}

bool ConvertWorkerRunning()
{
    std::lock_guard lock(Workers().mutex);
    return !Workers().running.empty();
}

bool ConvertWorkersDone()
{
    std::lock_guard lock(Workers().mutex);
    return DoneLocked();
}

bool WaitForConvertWorkers()
{
    std::unique_lock lock(Workers().mutex);
    while (!DoneLocked()) Workers().idle.wait_for(lock, std::chrono::milliseconds(20));
    return Workers().running.empty();
}
