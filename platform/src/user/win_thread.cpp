/*
 * Runs AfxBeginThread procedures on detached std::threads, each with its own CWinThread, and
 * counts those whose procedure has not yet returned. WaitForProgramThreads waits on that count
 * until it reaches zero or the limit passes. A thread created suspended waits on its Start record
 * until ResumeThread clears the flag. Each thread records its CWinThread in a thread-local slot
 * for AfxGetThread, which otherwise gives the application object.
 */
#include "platform/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "kernel/threads.h"
#include "platform/application.h"
#include "user/program_threads.h"

namespace {
thread_local CWinThread* t_currentThread = nullptr;

// Threads started with AfxBeginThread whose procedure has not returned yet.
struct ProgramThreads {
    std::mutex mutex;
    std::condition_variable none;
    int running = 0;
};
ProgramThreads& Running()
{
    static auto* threads = new ProgramThreads;  // never destroyed: threads may outlive exit
    return *threads;
}
}  // namespace

struct CWinThread::Start {
    std::mutex mutex;
    std::condition_variable resumed;
    bool suspended = false;
};

DWORD CWinThread::ResumeThread()
{
    if (!m_start) return static_cast<DWORD>(-1);
    std::lock_guard lock(m_start->mutex);
    // Reports the previous suspend count as 1 or 0; resuming a thread that already runs changes
    // nothing and gives 0.
    const DWORD previous = m_start->suspended ? 1 : 0;
    m_start->suspended = false;
    m_start->resumed.notify_all();
    return previous;
}

CWinThread* AfxBeginThread(AFX_THREADPROC procedure, LPVOID param, int priority, UINT /*stackSize*/, DWORD flags,
                           LPSECURITY_ATTRIBUTES /*security*/)
{
    if (!procedure) return nullptr;
    auto* thread = new CWinThread;
    {
        std::lock_guard lock(Running().mutex);
        // Counted before the thread exists, so a wait that begins right after this call already
        // includes it.
        ++Running().running;
    }
    thread->m_start = new CWinThread::Start;
    thread->m_start->suspended = (flags & CREATE_SUSPENDED) != 0;
    // The new thread shares the application's main window.
    if (CWinApp* app = AfxGetApp()) thread->m_pMainWnd = app->m_pMainWnd;
    try {
        std::thread([thread, procedure, param, priority] {
            {
                std::unique_lock lock(thread->m_start->mutex);
                thread->m_start->resumed.wait(lock, [&] { return !thread->m_start->suspended; });
            }
            t_currentThread = thread;
            thread->m_nThreadID = static_cast<DWORD>(::syscall(SYS_gettid));
            platform::SetCurrentThreadPriority(priority);
            procedure(param);
            {
                std::lock_guard lock(Running().mutex);
                // The count drops when the procedure returns, before the Start record and the
                // CWinThread are freed, so a waiter may wake while this thread is still cleaning
                // up.
                if (--Running().running == 0) Running().none.notify_all();
            }
            t_currentThread = nullptr;
            delete thread->m_start;
            thread->m_start = nullptr;
            if (thread->m_bAutoDelete) delete thread;
        }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(Running().mutex);
            // The thread never started, so its count is taken back and both objects are freed
            // here.
            --Running().running;
        }
        delete thread->m_start;
        delete thread;
        return nullptr;
    }
    return thread;
}

namespace platform {
bool WaitForProgramThreads(std::chrono::milliseconds limit)
{
    std::unique_lock lock(Running().mutex);
    return Running().none.wait_for(lock, limit, [] { return Running().running == 0; });
}
}  // namespace platform

CWinThread* AfxGetThread()
{
    return t_currentThread ? t_currentThread : AfxGetApp();
}
