// The application object and the start-up facilities of the class library.
#pragma once

#include "platform/strings.h"
#include "platform/threads.h"
#include "platform/windows.h"

// Restart-manager support flags. There is no restart manager here: they are kept, nothing more.
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RECOVERY = 0x02;
constexpr DWORD AFX_RESTART_MANAGER_AUTOSAVE_AT_RESTART = 0x04;
constexpr DWORD AFX_RESTART_MANAGER_AUTOSAVE_AT_INTERVAL = 0x08;
constexpr DWORD AFX_RESTART_MANAGER_REOPEN_PREVIOUS_FILES = 0x10;
constexpr DWORD AFX_RESTART_MANAGER_RESTORE_AUTOSAVED_FILES = 0x20;

// The help command.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    // The application's name: the program file's name without its extension, unless given.
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;

    // Called once by the program's entry. TRUE runs the message loop until PostQuitMessage
    // (or the main window's destruction); FALSE ends the program.
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    // Keeps the key; nothing is written anywhere.
    void SetRegistryKey(LPCWSTR key);
    // The icon resource `id` at the standard size (LoadIconW).
    HICON LoadIcon(UINT id) const;

    // ID_HELP: the program has no help content; nothing is shown.
    void OnHelp();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_appName;
    CString m_registryKey;
    int m_exitCode = 0;
};

CWinApp* AfxGetApp();
LPCWSTR AfxGetAppName();

// The common controls need no start here; these succeed and do nothing else.
constexpr DWORD ICC_WIN95_CLASSES = 0xFF;
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
// No ActiveX controls exist here: the control container is nothing to enable.
void AfxEnableControlContainer();

// The class library's shell manager: the program creates one and uses nothing of it.
class CShellManager {
public:
    CShellManager() = default;
    virtual ~CShellManager() = default;
};
