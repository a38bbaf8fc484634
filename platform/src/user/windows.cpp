// The core of windows: the handle registry, message maps, CWnd's window procedure, posted and
// sent messages, and the end of a window.
#include "platform/windows.h"

#include <QCoreApplication>
#include <QThread>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/application.h"
#include "user/ui_thread.h"
#include "user/window_data.h"

namespace platform {
namespace {
std::unordered_set<HWND>& LiveWindows()
{
    // Allocated on the heap and never deleted, so the set is still valid when windows unregister
    // during static destruction at exit. Read or change it only while holding WindowLock.
    static auto* windows = new std::unordered_set<HWND>;  // outlives every window, even at exit
    return *windows;
}

// Messages being handled on this thread; temporary CDC wrappers go when the outermost returns.
thread_local int t_dispatchDepth = 0;
}  // namespace

void ReleaseTemporaryDCs();  // window_dc.cpp

// Guards LiveWindows and is never freed, for the same reason. std::mutex is not recursive, so code
// that holds it must test liveness with IsLiveWindowLocked rather than calling DataOf, FromHandle
// or the register functions.
std::mutex& WindowLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// The caller must already hold WindowLock. The handle's memory is never read here, so a handle
// that ReleaseHandle has freed simply counts as not live.
bool IsLiveWindowLocked(HWND hwnd) { return hwnd && LiveWindows().count(hwnd) != 0; }

void RegisterWindow(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    LiveWindows().insert(hwnd);
}

void UnregisterWindow(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    LiveWindows().erase(hwnd);
}

// A handle is listed only if it has no parent and has a widget. The result is a copy, so the
// caller can walk it after the lock is released.
std::vector<HWND> TopLevelWindows()
{
    std::lock_guard lock(WindowLock());
    std::vector<HWND> windows;
    for (HWND hwnd : LiveWindows())
        if (!hwnd->parent && hwnd->widget) windows.push_back(hwnd);
    return windows;
}

// Returns null for a null or unregistered handle. The pointer stays usable only until
// ReleaseHandle deletes the data on the user-interface thread.
WindowData* DataOf(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    return IsLiveWindowLocked(hwnd) ? hwnd->data : nullptr;
}

bool IsTopLevel(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    return data && !hwnd->parent;
}

// Returns a copy of the child list, or an empty list for a handle that is not live. Callers can
// therefore destroy children while walking the result.
std::vector<HWND> ChildWindows(HWND window)
{
    WindowData* data = DataOf(window);
    return data ? data->children : std::vector<HWND>{};
}

namespace {

// The handle and its controls leave the registry; the objects let go of them.
void ReleaseHandle(HWND hwnd)
{
    // Timers are stopped before the handle is unregistered and the data deleted, so no tick
    // arrives for a handle that no longer exists.
    WindowData* data = hwnd->data;
    if (data) {
        for (auto& [id, timer] : data->timers) {
            timer->stop();
            timer->deleteLater();  // KillTimer may come from the timer's own tick
        }
        data->timers.clear();
    }
    // The handle is unregistered first, so FromHandle and IsWindow report it gone before its
    // memory is freed.
    UnregisterWindow(hwnd);
    CWnd* wnd = hwnd->wnd;
    CWnd* wrapper = data && data->wrapper ? data->wrapper.get() : nullptr;
    // The objects' m_hWnd is cleared so that a later CWnd destructor finds no handle and does not
    // destroy it again.
    if (wrapper) wrapper->m_hWnd = nullptr;
    // The object is left alone if it already holds a different handle.
    if (wnd && wnd != wrapper && wnd->m_hWnd == hwnd) wnd->m_hWnd = nullptr;
    // The menu is forgotten before the delete below frees it together with the data that owns it.
    if (data && data->systemMenu) ForgetMenu(data->systemMenu.get());
    delete data;  // the wrapper with it
    delete hwnd;
}

// Deriving from CWnd lets this code name the protected PostNcDestroy. Calling it through the
// member pointer still dispatches virtually, so the object's own override runs.
struct PostNcDestroyCaller : CWnd {
    static void Call(CWnd* wnd) { (wnd->*(&PostNcDestroyCaller::PostNcDestroy))(); }
};

}  // namespace

// Order of work: WM_DESTROY goes to the window, then to each direct child. The window leaves its
// parent's list, and owned top-level widgets are moved out or closed. The widget is queued for
// deletion, the children's handles are released, and the children get PostNcDestroy. Then the
// window's own handle is released, the main window ends the loop, and PostNcDestroy runs last. The
// result is FALSE only when the handle has no live object.
BOOL DestroyWindowHandle(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd) return FALSE;
    if (!data) {
        // Made elsewhere (e.g. a message-only window of an older kind): just let it go.
        wnd->WindowProc(WM_DESTROY, 0, 0);
        UnregisterWindow(hwnd);
        wnd->m_hWnd = nullptr;
        delete hwnd;
        // PostNcDestroy comes last because it may delete the object.
        PostNcDestroyCaller::Call(wnd);
        return TRUE;
    }

    wnd->WindowProc(WM_DESTROY, 0, 0);
    // A copy, so the loops below are not disturbed if the list changes while windows are
    // destroyed.
    const std::vector<HWND> children = data->children;
    std::vector<CWnd*> childObjects;
    for (HWND child : children) {
        if (CWnd* c = CWnd::FromHandle(child)) {
            c->WindowProc(WM_DESTROY, 0, 0);
            // A wrapper object is recorded as null because ReleaseHandle deletes it together with
            // its data. Only objects not owned by the data are given PostNcDestroy later.
            childObjects.push_back(c == (child->data ? child->data->wrapper.get() : nullptr) ? nullptr : c);
        } else {
            childObjects.push_back(nullptr);
        }
    }

    // A control destroyed on its own leaves its dialog's list.
    if (hwnd->parent) {
        // DataOf returns null if the parent is already gone; the list is then left as it is.
        if (WindowData* parentData = DataOf(hwnd->parent)) {
            auto& siblings = parentData->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
        }
    }

    QWidget* widget = hwnd->widget;
    if (data->window) data->window->Detach();
    if (widget) {
        // Windows owned by this one (a message box, say) outlive it on their own.
        for (QObject* child : widget->children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            // Popups are closed. Other owned top-level widgets are detached with their flags kept,
            // so they survive this widget's deletion. Changing a widget's parent hides it in Qt,
            // so a visible one is shown again.
            if (childWidget && childWidget->isWindow() && childWidget->windowType() == Qt::Popup) {
                childWidget->close();
            } else if (childWidget && childWidget->isWindow()) {
                const bool visible = childWidget->isVisible();
                childWidget->setParent(nullptr, childWidget->windowFlags());
                if (visible) childWidget->show();
            }
        }
        widget->hide();
        // Later: this may run inside one of the widget's own event handlers.
        widget->deleteLater();
    }

    // Children are released only after every WM_DESTROY has been sent and the parent widget has
    // been queued for deletion.
    for (HWND child : children) {
        if (child->widget) child->widget = nullptr;
        ReleaseHandle(child);
    }
    // Runs after all child handles are released, since PostNcDestroy may delete the object.
    for (CWnd* child : childObjects)
        if (child) PostNcDestroyCaller::Call(child);

    // Read now, because ReleaseHandle deletes hwnd.
    const bool topLevel = !hwnd->parent;
    ReleaseHandle(hwnd);

    // The main window's end ends the application's message loop, as the class library does.
    if (topLevel) {
        // Only the application's main window ends the loop. m_pMainWnd is cleared first, so
        // nothing reaches the object PostNcDestroy may delete. A quit is posted only while the
        // loop runs.
        if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == wnd) {
            app->m_pMainWnd = nullptr;
            if (AppLoopRunning()) PostQuitMessage(0);
        }
    }
    PostNcDestroyCaller::Call(wnd);
    return TRUE;
}

}  // namespace platform

// Message maps.

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // Holds only the terminating entry, with a null pfn, and has no base map, so every walk up the
    // chain ends here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, entries};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Walks from this class's map up through pfnGetBaseMap, and the first matching entry wins. A
// WM_COMMAND entry also needs an equal notification code and an id within nID to nLastID. Example:
// wParam MAKEWPARAM(1005, 0) gives id 1005 and code 0, which matches an entry with code 0 and ids
// 1000 to 1005. With no match the result returns FALSE and *result is left untouched.
BOOL CCmdTarget::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const UINT code = message == WM_COMMAND ? HIWORD(wParam) : 0;
    const UINT id = message == WM_COMMAND ? LOWORD(wParam) : 0;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            if (entry->nMessage != message) continue;
            if (message == WM_COMMAND && (entry->nCode != code || id < entry->nID || id > entry->nLastID)) continue;
            const LRESULT r = entry->pfn(this, message, wParam, lParam);
            if (result) *result = r;
            return TRUE;
        }
    }
    return FALSE;
}

// The id and code are packed as a real WM_COMMAND would pack them, so the same range matching
// applies. The handler's result is discarded.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code)
{
    return DispatchMessageMap(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0, nullptr);
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // An object that still holds a handle destroys it. If ReleaseHandle already ran, m_hWnd is
    // null and nothing happens.
    if (m_hWnd) CWnd::DestroyWindow();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR /*className*/, LPCWSTR windowName, DWORD style, int /*x*/, int /*y*/,
                    int /*width*/, int /*height*/, HWND parent, UINT_PTR /*id*/, LPVOID /*param*/)
{
    // Only message-only windows are made here: no handle yet, a parent of HWND_MESSAGE, and the
    // user-interface thread. Class name, position, size and id are ignored.
    if (m_hWnd || parent != HWND_MESSAGE || !platform::IsUiThread()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* handle = new HWND__;
    handle->wnd = this;
    handle->text = windowName ? windowName : u"";
    handle->style = style;
    handle->exStyle = exStyle;
    handle->data = new platform::WindowData;
    // The handle is attached and registered before WM_CREATE, so handlers see m_hWnd and
    // FromHandle finds it.
    m_hWnd = handle;
    platform::RegisterWindow(handle);
    WindowProc(WM_CREATE, 0, 0);
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd || !platform::IsUiThread()) return FALSE;
    return platform::DestroyWindowHandle(m_hWnd);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

// m_current is saved and restored so that a nested message to this window does not change what
// Default() replays for the outer one. The thread's depth counter lets temporary device contexts
// survive nested messages. They are released only when the outermost message returns.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage outer = m_current;
    m_current = {message, wParam, lParam};
    ++platform::t_dispatchDepth;
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    m_current = outer;
    if (--platform::t_dispatchDepth == 0) platform::ReleaseTemporaryDCs();
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The message map comes first. Unhandled WM_COMMANDs of dialog windows then go to the
    // application's map; for anything else FALSE sends the caller to DefWindowProc.
    if (DispatchMessageMap(message, wParam, lParam, result)) return TRUE;
    // A dialog hands the commands it does not handle to the application (ID_HELP).
    if (message == WM_COMMAND) {
        platform::WindowData* data = platform::DataOf(m_hWnd);
        CWinApp* app = AfxGetApp();
        if (data && data->isDialog && app && app->OnCmdMsg(LOWORD(wParam), HIWORD(wParam))) {
            if (result) *result = 0;
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

// Replays the message currently inside WindowProc to the default procedure.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

// Each of these base handlers forwards the current message to the default procedure, so an
// override that calls the base keeps the default behaviour.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnDropFiles(HDROP) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnEndSession(BOOL) { Default(); }

// Returns null for null or unregistered handles, under the lock.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    std::lock_guard lock(platform::WindowLock());
    return platform::IsLiveWindowLocked(hwnd) ? hwnd->wnd : nullptr;
}

// Fails with ERROR_INVALID_HANDLE whenever QueueMessage refuses the message.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (platform::QueueMessage(hwnd, message, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The liveness check runs on the user-interface thread, just before dispatch. A window
    // destroyed meanwhile yields 0.
    platform::RunOnUiThread([&] {
        if (CWnd* wnd = CWnd::FromHandle(hwnd)) result = wnd->WindowProc(message, wParam, lParam);
    });
    return result;
}

BOOL IsWindow(HWND hwnd)
{
    std::lock_guard lock(platform::WindowLock());
    return platform::IsLiveWindowLocked(hwnd) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hwnd)
{
    CWnd* wnd = CWnd::FromHandle(hwnd);
    // FALSE for a handle that is not live or for a call off the user-interface thread.
    return wnd && platform::IsUiThread() ? wnd->DestroyWindow() : FALSE;
}

void PostQuitMessage(int exitCode)
{
    // The exit is queued, so the current handler and the rest of DestroyWindowHandle finish before
    // the loop ends. Without an application object nothing happens.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

BOOL AfxPumpMessage()
{
    if (!platform::IsUiThread()) return FALSE;
    // Blocks until an event arrives if none is pending.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return TRUE;
}

namespace {
// The condition the user-interface thread pumps for, while it does.
const std::function<bool()>* g_pumpedWait = nullptr;
}  // namespace

// On the user-interface thread, each round processes events for up to 10 ms and then sleeps 1 ms.
// Other threads only poll every 10 ms. The condition is published in g_pumpedWait for
// FinishPumpedWait, and the outer one is restored on return so nested waits stack.
void AfxPumpMessagesUntil(const std::function<bool()>& done)
{
    const bool uiThread = platform::IsUiThread();
    const std::function<bool()>* outer = uiThread ? std::exchange(g_pumpedWait, &done) : nullptr;
    while (!done()) {
        if (uiThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done()) QThread::msleep(uiThread ? 1 : 10);
    }
    if (uiThread) g_pumpedWait = outer;
}

namespace platform {
// Blocks the user-interface thread, processing no events, until the innermost pumped condition
// holds, so the condition must be satisfied by other threads. Returns false off that thread or
// when no pumped wait is active.
bool FinishPumpedWait()
{
    if (!IsUiThread() || !g_pumpedWait) return false;
    while (!(*g_pumpedWait)()) QThread::msleep(10);
    return true;
}
}  // namespace platform

// Null when there is no current thread object.
CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}
