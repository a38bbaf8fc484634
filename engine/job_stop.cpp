#include "engine/job_stop.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// What one look counts at most towards the blocked limit, so that a waiter that itself got no
// time (or a machine that slept) does not count the time it missed.
constexpr nanoseconds kLookStep = std::chrono::milliseconds(100);

// Static storage that outlives every other global: a worker still running while the process
// exits may touch these, never the job settings.
std::atomic<bool> g_stopRequested{false};

}  // namespace

ConvertStopLimits g_convertStopLimits = kConvertStopLimits;

struct RunningWorker::Record {
    clockid_t cpuClock{};
    pid_t threadId = 0;
    // Processor time spent finishing pages: the pages done, and since when the page in hand.
    nanoseconds finishedPages{};
    std::optional<nanoseconds> finishingSince;
    bool watched = false;  // since the stop
    nanoseconds lastCpu{};
    nanoseconds unreachableAtStop{};
    nanoseconds blockedFor{};
    Clock::time_point lastLook;
};

namespace {

using Worker = RunningWorker::Record;

thread_local Worker* t_worker = nullptr;

struct WorkerState {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Worker*> running;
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

// Whether the thread sleeps in the system: neither running nor ready to run. One that is ready
// but gets no processor (a busy machine, nice 19) is not asleep.
bool Asleep(pid_t threadId)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(threadId));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) return false;
    stat[n] = '\0';
    // "tid (name) S ...": the name may hold anything, the state follows its last parenthesis.
    const char* end = std::strrchr(stat, ')');
    return end && end[1] == ' ' && end[2] != '\0' && end[2] != 'R';
}

// The processor time the worker has spent where the stop does not reach: all of it but what
// finishing its pages took. Called with the lock held.
nanoseconds Unreachable(const Worker& worker, nanoseconds cpu)
{
    return cpu - worker.finishedPages - (worker.finishingSince ? cpu - *worker.finishingSince : nanoseconds{});
}

// Whether the stopped worker is beyond waiting for; called with the lock held, again and again.
bool Abandoned(Worker& worker)
{
    const nanoseconds cpu = CpuTime(worker.cpuClock);
    const Clock::time_point now = Clock::now();
    if (!worker.watched) {
        worker.watched = true;
        worker.lastCpu = cpu;
        worker.unreachableAtStop = Unreachable(worker, cpu);
        worker.lastLook = now;
        return false;
    }
    const nanoseconds step = std::min<nanoseconds>(now - worker.lastLook, kLookStep);
    worker.lastLook = now;
    // The thread's state is read only once its clock stands still.
    if (cpu == worker.lastCpu && Asleep(worker.threadId))
        worker.blockedFor += step;
    else
        worker.blockedFor = {};
    worker.lastCpu = cpu;
    return worker.blockedFor >= g_convertStopLimits.blocked ||
           Unreachable(worker, cpu) - worker.unreachableAtStop >= g_convertStopLimits.ignored;
}

bool DoneLocked()
{
    if (!g_stopRequested) return Workers().running.empty();
    bool abandoned = true;
    for (Worker* worker : Workers().running) abandoned = Abandoned(*worker) && abandoned;
    return abandoned;
}

}  // namespace

RunningWorker::RunningWorker() : m_record(new Record)
{
    ::pthread_getcpuclockid(::pthread_self(), &m_record->cpuClock);
    m_record->threadId = static_cast<pid_t>(::syscall(SYS_gettid));
    t_worker = m_record;
    std::lock_guard lock(Workers().mutex);
    Workers().running.push_back(m_record);
}

RunningWorker::~RunningWorker()
{
    {
        std::lock_guard lock(Workers().mutex);
        auto& running = Workers().running;
        running.erase(std::find(running.begin(), running.end(), m_record));
        Workers().idle.notify_all();
    }
    t_worker = nullptr;
    delete m_record;
}

FinishingPage::FinishingPage()
{
    if (!t_worker) return;
    const nanoseconds cpu = CpuTime(t_worker->cpuClock);
    std::lock_guard lock(Workers().mutex);
    t_worker->finishingSince = cpu;
}

FinishingPage::~FinishingPage()
{
    if (!t_worker) return;
    const nanoseconds cpu = CpuTime(t_worker->cpuClock);
    std::lock_guard lock(Workers().mutex);
    t_worker->finishedPages += cpu - *t_worker->finishingSince;
    t_worker->finishingSince.reset();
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
