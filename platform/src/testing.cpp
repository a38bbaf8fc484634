/*
 * Test helpers that drive the Qt-backed window layer from test code. UiScope starts the user
 * interface for a test's lifetime. The window-level helpers do their work inside RunOnUiThread, so
 * a test can press keys, drop files or read a dialog's base units through a window handle. Actions
 * queued by OnNextDialogShown wait in a deque that TakeDialogAction empties front first, one
 * action per call. PumpMessagesUntil lets a test wait for a condition while events keep flowing.
 */
#include "platform/testing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <deque>

#include "platform/windows.h"
#include "kernel/unicode.h"
#include "user/qt_file_names.h"
#include "user/ui_thread.h"
#include "user/window_data.h"

namespace platform {
namespace {
// First in, first out: actions are handed out in the order OnNextDialogShown queued them.
std::deque<std::function<void(HWND)>> g_dialogActions;  // user-interface thread only
}

// Moves the oldest queued action out and drops it from the queue; with nothing queued it returns
// an empty function, so the caller must test it before calling it.
std::function<void(HWND)> TakeDialogAction()
{
    if (g_dialogActions.empty()) return {};
    auto action = std::move(g_dialogActions.front());
    g_dialogActions.pop_front();
    return action;
}

}  // namespace platform

namespace platform::testing {

namespace {
// StartUi receives these as the program's arguments, so they have static storage that outlives the
// call, and argv ends with a null pointer.
int g_argc = 1;
char g_arg0[] = "folivant-test";
char* g_argv[] = {g_arg0, nullptr};

// Maps a virtual-key code to a Qt key code; Shift matters only for Tab, which becomes Backtab, and
// any code not listed gives Qt::Key_unknown.
int QtKey(UINT vk, bool shift)
{
    switch (vk) {
    case VK_TAB: return shift ? Qt::Key_Backtab : Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    default: break;
    }
    // Only F1 to F12, relying on Qt's function keys being consecutive: VK_F1 + 4 gives Qt::Key_F1
    // + 4, that is Key_F5.
    if (vk >= VK_F1 && vk < VK_F1 + 12) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    // Digits and letters share their codes with Qt's.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int>(vk);
    return Qt::Key_unknown;
}

// The text a key event carries: letters are lower case unless Shift is held, so 'A' alone gives
// "a", while arrows and function keys give an empty string.
QString KeyText(UINT vk, bool shift)
{
    switch (vk) {
    case VK_TAB: return QStringLiteral("\t");
    case VK_RETURN: return QStringLiteral("\r");
    case VK_ESCAPE: return QString(QChar(0x1B));
    case VK_SPACE: return QStringLiteral(" ");
    default: break;
    }
    if (vk >= '0' && vk <= '9') return QString(QChar(vk));
    if (vk >= 'A' && vk <= 'Z') return QString(QChar(shift ? vk : vk - 'A' + 'a'));
    return {};
}
}  // namespace

// Stops the user interface on destruction only if this scope's StartUi call reported it started
// it, so a scope opened while it already runs leaves it running.
UiScope::UiScope() { m_ownsApplication = StartUi(g_argc, g_argv); }

UiScope::~UiScope()
{
    if (m_ownsApplication) StopUi();
}

// Returns true as soon as done() holds; at the timeout it returns one last check of done(). Each
// round processes events for up to 10 ms, then sleeps 1 ms if still not done.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= timeoutMs) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done()) QThread::msleep(1);
    }
    return true;
}

// Null for a handle that has no window data.
QWidget* WidgetOf(HWND hwnd) { return DataOf(hwnd) ? hwnd->widget : nullptr; }

HWND ActiveModalDialog() { return InnermostModal(); }

// The action is moved into the queue on the user-interface thread, behind any queued earlier.
void OnNextDialogShown(std::function<void(HWND dialog)> action)
{
    RunOnUiThread([&] { g_dialogActions.push_back(std::move(action)); });
}

void ClearDialogActions()
{
    RunOnUiThread([] { g_dialogActions.clear(); });
}

// The key goes to an open popup if there is one; otherwise a child window receives it directly,
// and a top-level window passes it to its focus widget, or takes it itself when none has focus.
// With Ctrl or Alt held the event carries no text.
void PressKey(HWND window, UINT vk, UINT modifiers)
{
    RunOnUiThread([&] {
        QWidget* widget = WidgetOf(window);
        if (!widget) return;
        QWidget* target = QApplication::activePopupWidget();
        if (!target) target = window->parent ? widget : (widget->focusWidget() ? widget->focusWidget() : widget);
        Qt::KeyboardModifiers qtModifiers;
        if (modifiers & kKeyShift) qtModifiers |= Qt::ShiftModifier;
        if (modifiers & kKeyControl) qtModifiers |= Qt::ControlModifier;
        if (modifiers & kKeyAlt) qtModifiers |= Qt::AltModifier;
        const bool shift = (modifiers & kKeyShift) != 0;
        const int key = QtKey(vk, shift);
        const QString text = (modifiers & (kKeyControl | kKeyAlt)) ? QString() : KeyText(vk, shift);
        // Handling the press can destroy the target, such as a dialog closed by Escape; the guard
        // then skips the release.
        QPointer<QWidget> guard(target);
        QKeyEvent press(QEvent::KeyPress, key, qtModifiers, text);
        QApplication::sendEvent(target, &press);
        if (!guard) return;
        QKeyEvent release(QEvent::KeyRelease, key, qtModifiers, text);
        QApplication::sendEvent(guard, &release);
    });
}

// Returns true only when the chosen receiver accepts both the drag-enter and the drop events; a
// missing widget or no receiver that takes drops gives false.
bool DropFiles(HWND target, const std::vector<std::u16string>& paths)
{
    bool accepted = false;
    RunOnUiThread([&] {
        QWidget* widget = WidgetOf(target);
        if (!widget) return;
        // Where a drag at the centre would land: the deepest widget there that takes drops,
        // or the window, as Qt's drag and drop picks it.
        QPoint position = widget->rect().center();
        QWidget* receiver = widget;
        if (QWidget* child = widget->childAt(position)) {
            position = child->mapFrom(widget, position);
            receiver = child;
        }
        // Climbs towards the window, carrying the position into each parent's coordinates, until a
        // widget takes drops; the window itself ends the climb even if it refuses them.
        while (receiver && !receiver->acceptDrops() && !receiver->isWindow()) {
            position = receiver->mapToParent(position);
            receiver = receiver->parentWidget();
        }
        if (!receiver || !receiver->acceptDrops()) return;
        QMimeData mime;
        QList<QUrl> urls;
        // As a file manager gives them: the names' bytes, percent-encoded.
        for (const std::u16string& path : paths) {
            const std::optional<std::string> bytes = FileNameBytes(path);
            // Names whose bytes begin with '/' are built from the bytes themselves; other names,
            // and names with no byte form, fall back to Qt's conversion of the UTF-16 path.
            urls.push_back(bytes && !bytes->empty() && bytes->front() == '/' ? UrlFromFileName(*bytes) : QUrl::fromLocalFile(ToQString(path)));
        }
        mime.setUrls(urls);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(position, actions, &mime, Qt::NoButton, Qt::NoModifier);
        // Qt events start out accepted, so each is ignored first and isAccepted then reflects only
        // the receiver's own answer.
        enter.ignore();
        QApplication::sendEvent(receiver, &enter);
        if (!enter.isAccepted()) return;
        QDropEvent drop(QPointF(position), actions, &mime, Qt::NoButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(receiver, &drop);
        accepted = drop.isAccepted();
    });
    return accepted;
}

// Gives {0, 0} for a handle that has no window data.
SIZE DialogBaseUnits(HWND dialog)
{
    SIZE units{0, 0};
    RunOnUiThread([&] {
        if (WindowData* data = DataOf(dialog)) units = data->baseUnits;
    });
    return units;
}

}  // namespace platform::testing
