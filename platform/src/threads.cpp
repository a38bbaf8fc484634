#include "platform/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/application.h"

namespace {
thread_local CWinThread* t_currentThread = nullptr;

// Idle priority is the lowest ordinary one, nice 19 for this thread alone: it yields to
// everything else yet still progresses on a busy machine, as Windows lifts starved idle threads
// now and then. SCHED_IDLE starved a job under full load.
void ApplyPriority(int priority)
{
    if (priority == THREAD_PRIORITY_IDLE) setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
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
            ApplyPriority(priority);
            procedure(param);
            t_currentThread = nullptr;
            delete thread->m_start;
            thread->m_start = nullptr;
            if (thread->m_bAutoDelete) delete thread;
        }).detach();
    } catch (const std::system_error&) {
        delete thread->m_start;
        delete thread;
        return nullptr;
    }
    return thread;
}

CWinThread* AfxGetThread()
{
    return t_currentThread ? t_currentThread : AfxGetApp();
}
