#include "user/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/application.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "user/program_threads.h"
#include "user/ui_thread.h"

namespace platform {
namespace {

// Signals reach the user-interface thread through this pipe, so that their handling may do
// anything an ordinary handler does.
int g_signalPipe[2] = {-1, -1};
std::atomic<std::thread::id> g_endingThread{};

// Without a main window and outside the closing program's wait, threads still running (none
// of the program's own, normally) are not waited for longer than this.
constexpr std::chrono::seconds kClosingThreadsLimit{5};

constexpr int kSessionSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

QtMessageHandler g_previousHandler = nullptr;

// Qt's X11 plugin tells of a broken connection to the display with this warning, then calls
// exit(1) on the user-interface thread; the static destructors that exit would run (the
// application's among them) must not run against the dead display.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previousHandler) g_previousHandler(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) EndSession(1);
}

// Should another way of Qt's end the process with exit while the session runs, the same
// holds; handlers registered after this one have run by then.
void OnExit()
{
    if (UiRunning()) EndSession(1);
}

}  // namespace

void WatchSessionEnd()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || g_signalPipe[0] >= 0) return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
        }
        EndSession(0);
    });
    for (const int signal : kSessionSignals) {
        struct sigaction action {};
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    g_previousHandler = qInstallMessageHandler(OnQtMessage);
    std::atexit(OnExit);
}

void EndSession(int status)
{
    // The session ends once. A second end on another thread (exit called there) leaves the
    // ending to the first; one that comes back through the first's own handling ends at once.
    std::thread::id first;
    if (!g_endingThread.compare_exchange_strong(first, std::this_thread::get_id())) {
        if (first == std::this_thread::get_id()) ExitProcess(static_cast<UINT>(status));
        for (;;) ::pause();
    }
    ReleaseUiCallers();
    CWinApp* app = AfxGetApp();
    CWnd* mainWnd = app ? CWnd::FromHandle(app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : nullptr) : nullptr;
    // Whichever comes first, the window's close or the session's end, the worker is waited for
    // the same way: by the main window, or by the closing program's own wait.
    if (mainWnd)
        mainWnd->WindowProc(WM_ENDSESSION, TRUE, 0);
    else if (!FinishPumpedWait())
        WaitForProgramThreads(kClosingThreadsLimit);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
