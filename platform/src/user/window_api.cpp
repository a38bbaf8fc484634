// Calls on windows: controls of a dialog, text, state, place, focus, icons, painting, timers.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/windows.h"
#include "user/ui_thread.h"
#include "user/window_data.h"

using platform::DataOf;
using platform::WindowData;

// Only the dialog's direct children are searched, and the first match wins. id is compared as a
// WORD, so -1 finds the control whose id is 0xFFFF.
HWND GetDlgItem(HWND dialog, int id)
{
    WindowData* data = DataOf(dialog);
    if (!data) return nullptr;
    for (HWND child : data->children)
        if (child->id == static_cast<WORD>(id)) return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return DataOf(hwnd) ? hwnd->id : 0; }

HWND GetParent(HWND hwnd) { return DataOf(hwnd) ? hwnd->parent : nullptr; }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    // The text goes through WM_SETTEXT, so the window's own handler decides how it is stored; a
    // dead handle gives FALSE and nothing is sent.
    return IsWindow(hwnd) ? static_cast<BOOL>(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0) return 0;
    // Emptied first, so the caller sees an empty string even when no handler writes to the buffer.
    buffer[0] = 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    if (!data) return FALSE;
    // A control reads its widget's effective state, so a control inside a disabled dialog also
    // reads as disabled; a top-level window reads its own flag.
    if (hwnd->parent) return hwnd->widget && hwnd->widget->isEnabled() ? TRUE : FALSE;
    return data->enabled ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowData* data = DataOf(hwnd);
    if (!data) return FALSE;
    // As the return value: nonzero when the window was disabled before the call.
    const BOOL wasDisabled = !IsWindowEnabled(hwnd);
    if (hwnd->parent) {
        if (hwnd->widget) hwnd->widget->setEnabled(enable != FALSE);
    } else {
        // A top-level window keeps its look: only its input stops (see the window filter).
        data->enabled = enable != FALSE;
    }
    // WM_ENABLE is sent only when the state changes: for example, the window was disabled and
    // enable is TRUE.
    if (wasDisabled == (enable != FALSE)) SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    platform::RemoteWindow* remote = nullptr;
    {
        std::lock_guard lock(platform::WindowLock());
        // The handle is checked and its remote pointer read under one lock, so the window cannot
        // be destroyed between the two.
        if (!platform::IsLiveWindowLocked(hwnd)) return FALSE;
        remote = hwnd->remote;
    }
    if (remote) {
        // Carried out by its own process; the request may wait on it, so not under the lock.
        remote->Show(command);
        return TRUE;
    }
    BOOL wasVisible = FALSE;
    // Widgets are touched only on the user-interface thread. When RunOnUiThread gives up without
    // running the lambda, wasVisible stays FALSE.
    platform::RunOnUiThread([&] {
        WindowData* data = DataOf(hwnd);
        QWidget* widget = data ? hwnd->widget : nullptr;
        if (!widget) return;
        wasVisible = widget->isVisible() ? TRUE : FALSE;
        // A control is only shown or hidden: every command other than SW_HIDE makes it visible.
        if (hwnd->parent) {
            widget->setVisible(command != SW_HIDE);
            return;
        }
        switch (command) {
        case SW_HIDE: widget->hide(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: widget->showMinimized(); break;
        case SW_SHOWMAXIMIZED: widget->showMaximized(); break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            // Restoring also activates the window, unlike the plain show of the default branch.
            widget->showNormal();
            widget->activateWindow();
            break;
        default: widget->show(); break;  // a minimised window stays minimised
        }
    });
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    return data && hwnd->widget && hwnd->widget->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    // Only a top-level window can be minimised; a control always reports FALSE.
    return data && !hwnd->parent && hwnd->widget && hwnd->widget->isMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    WindowData* data = DataOf(hwnd);
    if (!rect) return FALSE;
    *rect = RECT{0, 0, 0, 0};
    if (!data) return FALSE;
    QWidget* widget = hwnd->widget;
    if (!widget) return TRUE;
    QSize size = widget->size();
    if (hwnd->parent) {
        // A control's client area lies inside its border and beside its scroll bars.
        if (auto* frame = qobject_cast<QFrame*>(widget)) size = frame->contentsRect().size();
        // For example, a 100x50 list with a 1-pixel frame and a 16-pixel vertical bar has contents
        // of 98x48 and a client area of 82x48.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            if (area->verticalScrollBar()->isVisibleTo(area)) size.rwidth() -= area->verticalScrollBar()->width();
            if (area->horizontalScrollBar()->isVisibleTo(area)) size.rheight() -= area->horizontalScrollBar()->height();
        }
    }
    // Clamped at zero, so a control smaller than its border and bars never gives a negative size.
    rect->right = std::max(0, size.width());
    rect->bottom = std::max(0, size.height());
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    WindowData* data = DataOf(hwnd);
    if (!rect || !data || !hwnd->widget) return FALSE;
    QWidget* widget = hwnd->widget;
    // A control is measured by its widget mapped to screen coordinates; a top-level window by its
    // frame geometry, which includes the frame the window system draws.
    QRect r = hwnd->parent ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : widget->frameGeometry();
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase)
{
    WindowData* data = DataOf(hwnd);
    if (!data || !hwnd->widget) return FALSE;
    // RECT's right and bottom are exclusive and QRect's corner is inclusive, hence the minus one:
    // {10,20,30,40} becomes a 20x20 QRect at (10,20). A null rect means the whole window.
    const QRect area = rect ? QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)) : QRect();
    // A window with its own window object records the area and the erase flag there; other widgets
    // get a plain Qt update of the area, or of all of it.
    if (data->window)
        data->window->InvalidateArea(area, erase != FALSE);
    else if (area.isNull())
        hwnd->widget->update();
    else
        hwnd->widget->update(area);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    if (!data) return FALSE;
    // Repaints at once, not through the event loop, and only when part of the window is invalid
    // and it is shown; otherwise nothing happens and the call still succeeds.
    if (data->window && data->window->HasInvalidArea() && data->window->isVisible()) data->window->repaint();
    return TRUE;
}

HWND GetFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        // Without an active window (an offscreen run), the innermost dialog's focus counts.
        if (WindowData* data = DataOf(platform::InnermostModal()); data && data->window)
            focus = data->window->focusWidget();
    }
    return platform::HandleOfWidget(focus);
}

HWND SetFocus(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    if (!data || !hwnd->widget) return nullptr;
    // Read before the focus moves, as the return value.
    const HWND previous = GetFocus();
    if (hwnd->parent) {
        hwnd->widget->setFocus(Qt::OtherFocusReason);
    } else {
        // Activated first, so the focus takes effect now and not only when the window next becomes
        // active.
        hwnd->widget->activateWindow();
        hwnd->widget->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    WindowData* data = DataOf(hwnd);
    // Only a top-level window takes dropped files. The style bit is kept so that GetExStyle
    // reports it.
    if (!data || hwnd->parent) return;
    if (accept)
        hwnd->exStyle |= WS_EX_ACCEPTFILES;
    else
        hwnd->exStyle &= ~WS_EX_ACCEPTFILES;
    if (data->window) data->window->setAcceptDrops(accept != FALSE);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, void* /*timerProc*/)
{
    WindowData* data = DataOf(hwnd);
    // Timers live on the user-interface thread; a call from any other thread gets 0, as does a
    // dead handle.
    if (!data || !platform::IsUiThread()) return 0;
    // operator[] makes an empty slot for a new id. A repeated id reuses its timer, so a second
    // SetTimer only restarts it with the new interval.
    QTimer*& timer = data->timers[id];
    if (!timer) {
        timer = new QTimer;
        // The CWnd is found through its handle at each tick, and nothing is sent when FromHandle
        // gives null.
        QObject::connect(timer, &QTimer::timeout, [hwnd, id] {
            if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->WindowProc(WM_TIMER, id, 0);
        });
    }
    // Intervals under 10 ms are raised to 10, so an elapse of 0 ticks every 10 ms and not at every
    // pass of the event loop.
    timer->start(static_cast<int>(std::max<UINT>(elapse, 10)));
    // The result is always nonzero, so an id of 0 is reported as 1.
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    WindowData* data = DataOf(hwnd);
    if (!data) return FALSE;
    auto it = data->timers.find(id);
    if (it == data->timers.end()) return FALSE;
    it->second->stop();
    it->second->deleteLater();  // this may be the timer's own tick
    // The slot is erased now, so a later SetTimer with this id makes a new timer.
    data->timers.erase(it);
    return TRUE;
}

// CWnd members.

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

void CWnd::CheckDlgButton(int id, UINT check)
{
    if (HWND button = ::GetDlgItem(m_hWnd, id)) SendMessageW(button, BM_SETCHECK, check, 0);
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    HWND button = ::GetDlgItem(m_hWnd, id);
    return button ? static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0)) : 0;
}

void CWnd::SetDlgItemText(int id, LPCWSTR text) { SetWindowTextW(::GetDlgItem(m_hWnd, id), text); }

int CWnd::GetDlgItemText(int id, CString& text) const
{
    text.Empty();
    // Without such a control, text stays empty and 0 is returned.
    if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetWindowText(LPCWSTR text) { SetWindowTextW(m_hWnd, text); }
int CWnd::GetWindowText(LPWSTR buffer, int maxCount) const { return GetWindowTextW(m_hWnd, buffer, maxCount); }
int CWnd::GetWindowTextLength() const { return GetWindowTextLengthW(m_hWnd); }

void CWnd::GetWindowText(CString& text) const
{
    const int length = GetWindowTextLength();
    // One more character for the terminator: a 5-character title asks for 6. The count actually
    // copied sets the final length.
    const int copied = GetWindowTextW(m_hWnd, text.GetBufferSetLength(length + 1), length + 1);
    text.ReleaseBuffer(copied);
}

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }

DWORD CWnd::GetStyle() const
{
    if (!DataOf(m_hWnd)) return 0;
    // WS_VISIBLE and WS_DISABLED come from the live state, not from the stored bits.
    DWORD style = m_hWnd->style & ~(WS_VISIBLE | WS_DISABLED);
    // isHidden ignores the parents, unlike isVisible, so a shown control in a hidden dialog still
    // reports WS_VISIBLE.
    if (m_hWnd->widget && !m_hWnd->widget->isHidden()) style |= WS_VISIBLE;
    if (!IsWindowEnabled()) style |= WS_DISABLED;
    return style;
}

DWORD CWnd::GetExStyle() const { return DataOf(m_hWnd) ? m_hWnd->exStyle : 0; }

void CWnd::DragAcceptFiles(BOOL accept) { ::DragAcceptFiles(m_hWnd, accept); }

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    WindowData* data = DataOf(m_hWnd);
    if (!data || !data->window) return;
    QWidget* widget = data->window;
    // The alternate owner counts only when its handle is live; otherwise the widget's Qt parent is
    // used, or no owner at all.
    QWidget* owner = alternateOwner && DataOf(alternateOwner->m_hWnd) ? alternateOwner->m_hWnd->widget
                                                                      : widget->parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A hidden or minimised owner has no usable frame, so the window is centred on the available
    // screen area.
    const QRect area = owner && owner->isVisible() && !owner->isMinimized() ? owner->frameGeometry() : available;
    // A shown window is placed by its frame; before that its frame is unknown, so its client
    // area is centred and the frame comes around it.
    const bool framed = widget->isVisible();
    const QSize size = framed ? widget->frameGeometry().size() : widget->size();
    // For example, a 300x200 window over an owner frame at (100,100) sized 800x600 goes to
    // (350,300).
    QPoint topLeft = area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    // Kept on the screen, its top-left corner first.
    topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - size.width())));
    topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - size.height())));
    // A shown window is moved by its frame; one not yet shown gets its client geometry set,
    // keeping its size.
    if (framed)
        widget->move(topLeft);
    else
        widget->setGeometry(QRect(topLeft, size));
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    return reinterpret_cast<HICON>(SendMessageW(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const
{
    HMENU menu = ::GetSystemMenu(m_hWnd, revert);
    WindowData* data = DataOf(m_hWnd);
    if (!menu || !data) return nullptr;
    // The same CMenu in WindowData is handed out each time, pointed at the current menu handle; it
    // belongs to the window's data, so the caller must not delete it.
    data->systemMenuObject.m_hMenu = menu;
    return &data->systemMenuObject;
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type)
{
    // Without a caption, the application's name is used.
    return MessageBoxW(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

CDC* CWnd::GetDC()
{
    HDC hdc = ::GetDC(m_hWnd);
    if (!hdc) return nullptr;
    // Allocated here; ReleaseDC releases the device context and deletes this object.
    auto* dc = new CDC;
    dc->m_hDC = hdc;
    return dc;
}

int CWnd::ReleaseDC(CDC* dc)
{
    if (!dc) return 0;
    const int result = ::ReleaseDC(m_hWnd, dc->m_hDC);
    dc->m_hDC = nullptr;
    delete dc;
    return result;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* timerProc) { return ::SetTimer(m_hWnd, id, elapse, timerProc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
