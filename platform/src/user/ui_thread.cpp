#include "user/ui_thread.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/windows.h"
#include "user/window_internal.h"

namespace platform {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent final : QEvent {
    MessageEvent(HWND h, UINT m, WPARAM w, LPARAM l) : QEvent(kMessageEvent), hwnd(h), message(m), wParam(w), lParam(l) {}
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A call from another thread, waiting for the user-interface thread.
struct PendingCall {
    std::function<void()> fn;
    bool finished = false;
};

struct CallEvent final : QEvent {
    explicit CallEvent(std::shared_ptr<PendingCall> c) : QEvent(kCallEvent), call(std::move(c)) {}
    std::shared_ptr<PendingCall> call;
};

std::mutex g_callMutex;
std::condition_variable g_callDone;
// Set when the session ends: the user-interface thread will run no more calls of others.
std::atomic<bool> g_callersReleased{false};

void Finish(PendingCall& call)
{
    std::lock_guard lock(g_callMutex);
    call.finished = true;
    g_callDone.notify_all();
}

class Dispatcher final : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == kMessageEvent) {
            auto* m = static_cast<MessageEvent*>(e);
            CWnd* wnd = nullptr;
            {
                std::lock_guard lock(WindowLock());
                if (IsLiveWindowLocked(m->hwnd)) wnd = m->hwnd->wnd;
            }
            if (wnd) wnd->WindowProc(m->message, m->wParam, m->lParam);
            return true;
        }
        if (e->type() == kCallEvent) {
            auto* c = static_cast<CallEvent*>(e);
            c->call->fn();
            Finish(*c->call);
            return true;
        }
        return QObject::event(e);
    }
};

struct UiState {
    std::unique_ptr<QApplication> application;  // only when we started it
    std::unique_ptr<QTranslator> translator;
    Dispatcher* dispatcher = nullptr;
    Qt::HANDLE thread = nullptr;
};

std::mutex g_uiMutex;
UiState g_ui;

}  // namespace

namespace {
std::vector<void (*)()>& UiStartServices()
{
    static std::vector<void (*)()> services;
    return services;
}
}  // namespace

void AtUiStart(void (*start)()) { UiStartServices().push_back(start); }

bool StartUi(int& argc, char** argv)
{
    std::lock_guard lock(g_uiMutex);
    if (g_ui.dispatcher) return false;
    if (!QCoreApplication::instance()) g_ui.application = std::make_unique<QApplication>(argc, argv);
    // Windows end their application themselves (the main window, PostQuitMessage).
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) gui->setQuitOnLastWindowClosed(false);
    g_ui.dispatcher = new Dispatcher;
    g_ui.thread = QThread::currentThreadId();
    // The standard buttons of boxes and dialogs speak the desktop's language, as on Windows.
    if (g_ui.application) {
        g_ui.translator = std::make_unique<QTranslator>();
        if (g_ui.translator->load(QLocale::system(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(g_ui.translator.get());
    }
    for (void (*start)() : UiStartServices()) start();
    return true;
}

void StopUi()
{
    Dispatcher* dispatcher = nullptr;
    std::unique_ptr<QApplication> application;
    {
        std::lock_guard lock(g_uiMutex);
        dispatcher = g_ui.dispatcher;
        application = std::move(g_ui.application);
        g_ui = UiState{};
    }
    // Deleting the dispatcher drops its queued events; callers waiting on them are released.
    delete dispatcher;
    // Widgets of destroyed windows wait for deletion; they go before the application does.
    if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        std::lock_guard lock(g_callMutex);
        g_callDone.notify_all();
    }
    application.reset();
}

bool UiRunning()
{
    std::lock_guard lock(g_uiMutex);
    return g_ui.dispatcher != nullptr;
}

bool IsUiThread()
{
    std::lock_guard lock(g_uiMutex);
    return g_ui.dispatcher && g_ui.thread == QThread::currentThreadId();
}

bool RunOnUiThread(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return true;
    }
    if (g_callersReleased) return false;
    auto call = std::make_shared<PendingCall>();
    call->fn = fn;
    {
        std::lock_guard lock(g_uiMutex);
        if (!g_ui.dispatcher) return false;
        QCoreApplication::postEvent(g_ui.dispatcher, new CallEvent(call));
    }
    // The event owns the call too: when the event is dropped unhandled (the user-interface
    // thread stopped), our reference is the last one left.
    std::unique_lock lock(g_callMutex);
    g_callDone.wait(lock, [&] { return call->finished || call.use_count() == 1 || g_callersReleased || !UiRunning(); });
    return call->finished;
}

void ReleaseUiCallers()
{
    std::lock_guard lock(g_callMutex);
    g_callersReleased = true;
    g_callDone.notify_all();
}

bool QueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard uiLock(g_uiMutex);
    if (!g_ui.dispatcher) return false;
    std::lock_guard lock(WindowLock());
    if (!IsLiveWindowLocked(hwnd)) return false;
    QCoreApplication::postEvent(g_ui.dispatcher, new MessageEvent(hwnd, message, wParam, lParam));
    return true;
}

}  // namespace platform
