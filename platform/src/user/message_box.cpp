/*
 * Message boxes for the program. ShowMessageBox runs each call on the UI thread and passes it to
 * the test handler when one is set, otherwise it builds a QMessageBox. MessageBoxW fills in the
 * empty text and the default caption. AfxMessageBox adds an icon based on the button type, uses
 * the application name as the caption, and gives the box the main window as its owner.
 */
#include "user/message_box.h"

#include <QMessageBox>
#include <QString>

#include <mutex>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/windows.h"
#include "user/qt_text.h"
#include "user/ui_thread.h"
#include "user/window_internal.h"

namespace platform {
namespace {

// The handler is set under this mutex and copied out under it, so it runs without the lock held.
std::mutex g_handlerMutex;
testing::MessageBoxHandler g_handler;

// The owner becomes the parent only if it is still a live window, checked under the window lock.
int ShowQtBox(const testing::MessageBoxCall& call)
{
    QWidget* parent = nullptr;
    {
        std::lock_guard lock(WindowLock());
        if (IsLiveWindowLocked(call.owner)) parent = call.owner->widget;
    }
    QMessageBox box(parent);
    box.setWindowTitle(ToQString(call.caption));
    box.setText(ToQString(call.text));
    switch (call.type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Button> buttons;
    switch (call.type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    for (const Button& b : buttons) box.addButton(b.button);
    // The second button is the default only for MB_DEFBUTTON2 with two buttons.
    const std::size_t defaultIndex = (call.type & MB_DEFMASK) == MB_DEFBUTTON2 && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[defaultIndex].button);
    // Esc answers Cancel where there is one; a Yes/No box cannot be escaped, as on Windows.
    if ((call.type & MB_TYPEMASK) == MB_OKCANCEL) box.setEscapeButton(QMessageBox::Cancel);
    if ((call.type & MB_TYPEMASK) == MB_OK) box.setEscapeButton(QMessageBox::Ok);
    // exec() gives the standard button that was clicked, which is mapped back to its Windows id.
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Button& b : buttons)
        if (b.button == pressed) return b.id;
    // When no listed button matches, a Yes/No box answers IDNO and any other box answers IDCANCEL.
    return (call.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

}  // namespace

int ShowMessageBox(const testing::MessageBoxCall& call)
{
    int result = 0;
    // result is captured by reference and read after RunOnUiThread returns.
    RunOnUiThread([&] {
        testing::MessageBoxHandler handler;
        {
            std::lock_guard lock(g_handlerMutex);
            handler = g_handler;
        }
        result = handler ? handler(call) : ShowQtBox(call);
    });
    return result;
}

void testing::SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

}  // namespace platform

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return platform::ShowMessageBox({owner, text ? text : u"", caption ? caption : u"Error", type});
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT /*helpId*/)
{
    // An icon is added only when none is given: MB_OK gets the exclamation, OK/Cancel and Yes/No
    // get the question mark, and other types get none.
    if ((type & MB_ICONMASK) == 0) {
        const UINT buttons = type & MB_TYPEMASK;
        type |= buttons == MB_OK ? MB_ICONEXCLAMATION : (buttons == MB_OKCANCEL || buttons == MB_YESNO ? MB_ICONQUESTION : 0);
    }
    CWinThread* thread = AfxGetThread();
    CWnd* mainWnd = thread ? thread->GetMainWnd() : nullptr;
    return MessageBoxW(mainWnd ? mainWnd->GetSafeHwnd() : nullptr, text, AfxGetAppName(), type);
}
