// Threads: CWinThread and AfxBeginThread.
#pragma once

#include "platform/types.h"
#include "platform/windows.h"

using AFX_THREADPROC = UINT (*)(LPVOID param);

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    ~CWinThread() override = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // The thread's main window: given by the application's main window when the thread starts.
    CWnd* m_pMainWnd = nullptr;
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }

    // An auto-deleting thread object is deleted by the platform when its procedure returns.
    BOOL m_bAutoDelete = TRUE;
    DWORD m_nThreadID = 0;

    // For a thread started suspended.
    DWORD ResumeThread();

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
    struct Start;
    Start* m_start = nullptr;
};

// Starts procedure(param) on a new thread. THREAD_PRIORITY_IDLE runs it at the lowest ordinary
// priority (nice 19). Returns the thread object, or nullptr if the thread could not start.
CWinThread* AfxBeginThread(AFX_THREADPROC procedure, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);

// The calling thread's thread object: the application object on the user-interface thread.
CWinThread* AfxGetThread();
