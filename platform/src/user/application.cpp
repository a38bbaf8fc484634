/*
 * Keeps one global application pointer, set by the latest CWinApp constructor and cleared only by
 * that object's destructor; AfxGetApp and AfxGetAppName read it. Run enters Qt's event loop only
 * on the user-interface thread, flags it as running for AppLoopRunning, and returns the loop's
 * exit code through ExitInstance.
 */
#include "platform/application.h"

#include <QCoreApplication>

#include <unistd.h>

#include <climits>
#include <string>

#include "user/ui_thread.h"
#include "kernel/unicode.h"

namespace {
CWinApp* g_app = nullptr;
bool g_loopRunning = false;

// The program file's name without its extension.
CString ProgramName()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminating zero, so its length builds the string; on failure the name is
    // "app". "/usr/bin/tool.bin" becomes "tool", and "dot > 0" keeps a name like ".cfg" whole.
    std::string name = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("app");
    name = name.substr(name.rfind('/') + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return CString(platform::Utf8ToUtf16(name));
}
}  // namespace

namespace platform {
bool AppLoopRunning() { return g_loopRunning; }
}  // namespace platform

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR appName) : m_appName(appName ? CString(appName) : ProgramName())
{
    m_pszAppName = m_appName;
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    // Off the user-interface thread no loop runs and the stored exit code is returned.
    if (!platform::IsUiThread()) return ExitInstance();
    g_loopRunning = true;
    m_exitCode = QCoreApplication::exec();
    g_loopRunning = false;
    return ExitInstance();
}

int CWinApp::ExitInstance() { return m_exitCode; }

void CWinApp::SetRegistryKey(LPCWSTR key)
{
    m_registryKey = key ? key : u"";
    m_pszRegistryKey = m_registryKey;
}

// Only the low 16 bits survive, passed as an integer resource identifier in the pointer.
HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(std::uintptr_t{id & 0xFFFF})); }

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }

LPCWSTR AfxGetAppName() { return g_app ? g_app->m_pszAppName : u""; }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init ? TRUE : FALSE; }

void AfxEnableControlContainer() {}
