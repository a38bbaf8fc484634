#include "engine/job_stop.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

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

}  // namespace

struct RunningWorker::Record {
    clockid_t cpuClock{};
    bool watched = false;  // since the stop
    nanoseconds cpuAtStop{};
    nanoseconds lastCpu{};
    nanoseconds blockedFor{};
    Clock::time_point lastLook;
};

namespace {

using Worker = RunningWorker::Record;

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
    for (Worker* worker : Workers().running) abandoned = Abandoned(*worker) && abandoned;
    return abandoned;
}

}  // namespace

RunningWorker::RunningWorker() : m_record(new Record)
{
    ::pthread_getcpuclockid(::pthread_self(), &m_record->cpuClock);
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
    delete m_record;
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
