#include "app/folivant_app.h"

#include "app/folivant_dlg.h"
#include "app/ui_texts.h"
#include "engine/job_stop.h"
#include "platform/process.h"
#include "platform/static_init.h"
#include "platform/sync.h"
#include "platform/window_finder.h"

// Built first of the program's globals (group 1).
AFX_STATIC_INIT_GROUP(1) CFolivantApp theApp;

BEGIN_MESSAGE_MAP(CFolivantApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CFolivantApp::CFolivantApp()
{
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CFolivantApp::InitInstance()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Folivant");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another instance runs: bring its window forward and leave.
        HWND first = FindWindowW(nullptr, g_textCaption);
        ShowWindow(first, SW_SHOW);
        SetForegroundWindow(first);
        FlashWindow(first, TRUE);
        CloseHandle(mutex);
        return FALSE;
    }

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    CShellManager* shellManager = new CShellManager;
    SetRegistryKey(u"应用程序向导生成的本地应用程序");

    CFolivantDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The window is gone, so a new start is the first again, even while a job still running
    // finishes its page in progress (at idle priority on a busy machine that takes a while).
    CloseHandle(mutex);

    // A job still running stops within its page in progress, before the window and the job
    // settings are gone. A worker beyond waiting for (blocked in the system) ends with the
    // process, which then runs no destructor that the worker might still reach.
    RequestConvertStop();
    AfxPumpMessagesUntil(ConvertWorkersDone);
    if (ConvertWorkerRunning()) ExitProcess(0);

    delete shellManager;
    m_pMainWnd = nullptr;
    return FALSE;
}
