// Top-level windows over Qt: the widget with the window's surface, the default window
// procedure, and the application filter that carries the keyboard rules, file drops and the
// input of disabled windows.
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include <cstring>

#include "user/controls_internal.h"
#include "platform/device_context.h"
#include "platform/dialogs.h"
#include "platform/windows.h"
#include "user/qt_file_names.h"
#include "user/window_data.h"

namespace platform {

// Walks the dialog's controls in template order and returns the first one whose widget is, or
// contains, the given widget. If none matches, it returns the top-level handle.
HWND HandleOfWidget(const QWidget* widget)
{
    if (!widget) return nullptr;
    // window() gives the top-level widget; only a WindowWidget that still has a handle counts.
    auto* window = dynamic_cast<WindowWidget*>(widget->window());
    if (!window || !window->Handle()) return nullptr;
    HWND hwnd = window->Handle();
    if (WindowData* data = DataOf(hwnd)) {
        for (HWND child : data->children)
            if (child->widget && (child->widget == widget || child->widget->isAncestorOf(widget))) return child;
    }
    return hwnd;
}

namespace {

// A surface whose image points at pixels held in the same object. Pixels() static_casts to this
// type, and it relies on the constructor being the only place that sets m_surface.
struct SurfaceHolder final : gdi::Surface {
    QImage pixels;
};

}  // namespace

WindowWidget::WindowWidget(HWND hwnd, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), m_hwnd(hwnd)
{
    // paintEvent copies every pixel of its region from the surface, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto holder = std::make_shared<SurfaceHolder>();
    // The image pointer lives as long as the shared holder does, which can be longer than the
    // widget.
    holder->image = &holder->pixels;
    QPointer<WindowWidget> self(this);
    // markDirty may run on any thread. On the GUI thread it acts at once; from other threads it is
    // queued to qApp. QPointer turns the call into nothing once the widget is gone.
    holder->markDirty = [self](const QRect& rect) {
        if (QThread::currentThread() == qApp->thread()) {
            if (self) self->SurfaceChanged(rect);
            return;
        }
        QMetaObject::invokeMethod(qApp, [self, rect] { if (self) self->SurfaceChanged(rect); }, Qt::QueuedConnection);
    };
    m_surface = std::move(holder);
}

WindowWidget::~WindowWidget() { Detach(); }

void WindowWidget::Detach()
{
    // Holders of the shared surface may keep drawing after this, but without markDirty nothing is
    // shown.
    m_hwnd = nullptr;
    m_surface->markDirty = nullptr;
}

QImage& WindowWidget::Pixels() { return static_cast<SurfaceHolder&>(*m_surface).pixels; }

void WindowWidget::SyncSurfaceSize()
{
    QImage& pixels = Pixels();
    if (pixels.size() == size()) return;
    // The new image is at least 1x1, filled with the button-face colour, with the old pixels
    // copied to the top-left. Only the newly uncovered part is invalidated with erase. For
    // example, going from 100x80 to 120x80 invalidates the strip x 100..119. Shrinking invalidates
    // nothing.
    QImage next(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    next.fill(QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
    QRegion uncovered(next.rect());
    if (!pixels.isNull()) {
        QPainter painter(&next);
        painter.drawImage(0, 0, pixels);
        uncovered -= pixels.rect();
    }
    pixels = std::move(next);
    for (const QRect& rect : uncovered) InvalidateArea(rect, true);
}

void WindowWidget::InvalidateArea(const QRect& area, bool erase)
{
    // A null area means the whole client area; otherwise the area is clipped to it, and an area
    // that is empty after clipping is ignored. The erase flag covers the whole invalid region and
    // stays set until it is taken.
    const QRect rect = area.isNull() ? this->rect() : area & this->rect();
    if (rect.isEmpty()) return;
    m_invalid += rect;
    m_eraseInvalid = m_eraseInvalid || erase;
    // update() schedules paintEvent, which is where WM_PAINT is sent.
    update(rect);
}

QRect WindowWidget::TakePaintArea(bool* erase)
{
    // Inside paintEvent, the erase request is handed out only once, so a second BeginPaint in the
    // same WM_PAINT gets no erase.
    if (m_painting) {
        *erase = m_paintErase;
        m_paintErase = false;
        return m_paintArea;
    }
    // Separate invalid rectangles merge into one bounding rectangle: (0,0,10,10) and (90,90,10,10)
    // become a 100x100 area.
    const QRect area = m_invalid.boundingRect() & rect();
    *erase = m_eraseInvalid;
    m_invalid = QRegion();
    m_eraseInvalid = false;
    return area;
}

bool WindowWidget::EraseBackground(HDC hdc)
{
    CWnd* wnd = CWnd::FromHandle(m_hwnd);
    // The message goes straight to the window's WindowProc. A handle with no window object gives
    // false.
    return wnd && wnd->WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) != 0;
}

void WindowWidget::SurfaceChanged(const QRect& rect)
{
    // Changes made during WM_PAINT are collected rather than repainted at once; paintEvent asks
    // for whatever falls outside its own region afterwards.
    if (m_painting)
        m_drawnWhilePainting += rect;
    else
        update(rect);
}

void WindowWidget::paintEvent(QPaintEvent* event)
{
    // WM_PAINT is only sent when a handle is attached, something is invalid and no paint is
    // already running. Other paint events just copy the surface to the screen.
    if (m_hwnd && !m_invalid.isEmpty() && !m_painting) {
        // A repaint: WM_PAINT, whose BeginPaint erases the background first.
        SyncSurfaceSize();
        m_paintArea = m_invalid.boundingRect() & rect();
        m_paintErase = m_eraseInvalid;
        m_invalid = QRegion();
        m_eraseInvalid = false;
        m_drawnWhilePainting = QRegion();
        m_painting = true;
        // The handle is copied because the WM_PAINT handler may destroy the window, and Detach
        // then nulls m_hwnd. That is why m_hwnd is checked again below.
        const HWND hwnd = m_hwnd;
        if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->WindowProc(WM_PAINT, 0, 0);
        // m_paintErase still being set means no BeginPaint took the erase request.
        if (m_hwnd && m_paintErase) {
            // WM_PAINT was handled without BeginPaint: erase all the same.
            m_paintErase = false;
            if (HDC hdc = gdi::CreateSurfaceDC(hwnd, m_surface, m_paintArea)) {
                EraseBackground(hdc);
                ::ReleaseDC(hwnd, hdc);
            }
        }
        m_painting = false;
        // Drawing inside the event's region appears through the copy below; drawing outside it
        // gets its own update.
        const QRegion outside = m_drawnWhilePainting - event->region();
        if (!outside.isEmpty()) update(outside);
    }
    QPainter painter(this);
    const QImage& pixels = Pixels();
    // Only the rectangles of the event's region are copied from the surface.
    for (const QRect& rect : event->region()) painter.drawImage(rect.topLeft(), pixels, rect);
}

void WindowWidget::closeEvent(QCloseEvent* event)
{
    // The close box and the window manager's close: WM_SYSCOMMAND SC_CLOSE, as on Windows.
    // Whether the window goes is its own decision.
    event->ignore();
    WindowData* data = DataOf(m_hwnd);
    if (data && data->enabled) SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WindowWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SyncSurfaceSize();
    // Showing the window invalidates the whole client area with erase, so the first WM_PAINT draws
    // everything.
    InvalidateArea(QRect(), true);
}

void WindowWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Coming back from minimized repaints the whole window.
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            InvalidateArea(QRect(), true);
    }
}

void WindowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SyncSurfaceSize();
}

namespace {

LRESULT CopyText(const std::u16string& text, WPARAM size, LPARAM buffer)
{
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    // size counts characters including the terminator; text that does not fit is cut. For example,
    // "Hello" with size 4 copies "Hel" and returns 3. A size of 0 or a null buffer writes nothing
    // and returns 0.
    if (!out || size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The text is read and written under WindowLock.
    std::lock_guard lock(WindowLock());
    switch (message) {
    case WM_SETTEXT: hwnd->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u""; return TRUE;
    case WM_GETTEXT: return CopyText(hwnd->text, wParam, lParam);
    // This branch serves WM_GETTEXTLENGTH, the only other message routed here.
    default: return static_cast<LRESULT>(hwnd->text.size());
    }
}

}  // namespace

LRESULT DefaultWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowData* data = DataOf(hwnd);
    if (!data) return 0;
    if (hwnd->parent) {
        LRESULT result = 0;
        // Controls go to ControlWindowProc first. Text messages it leaves fall back to the
        // handle's text, and every other message gives 0.
        if (ControlWindowProc(hwnd, message, wParam, lParam, &result)) return result;
        if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH)
            return TextMessage(hwnd, message, wParam, lParam);
        return 0;
    }

    switch (message) {
    case WM_SETTEXT: {
        const LRESULT result = TextMessage(hwnd, message, wParam, lParam);
        // The title mirrors the text that was just stored.
        if (data->window) data->window->setWindowTitle(ToQString(lParam ? reinterpret_cast<LPCWSTR>(lParam) : u""));
        return result;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return TextMessage(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND: {
        RECT client{};
        ::GetClientRect(hwnd, &client);
        // The default erase fills the whole client area with the button-face colour and returns 1,
        // so BeginPaint reports fErase as FALSE.
        HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint takes the invalid area, and erases it when asked, so the area does not stay
        // invalid.
        if (BeginPaint(hwnd, &paint)) EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_SYSCOMMAND: {
        QWidget* widget = data->window;
        // The low four bits of the command are masked off before it is compared.
        switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE:
            if (widget) widget->showMinimized();
            break;
        case SC_MAXIMIZE:
            // Maximizing is only done when the style has WS_MAXIMIZEBOX.
            if (widget && (hwnd->style & WS_MAXIMIZEBOX)) widget->showMaximized();
            break;
        case SC_RESTORE:
            if (widget) widget->showNormal();
            break;
        case SC_KEYMENU: ShowSystemMenu(hwnd); break;
        default: break;  // moving and sizing belong to the window manager here
        }
        return 0;
    }
    case WM_CLOSE:
        if (data->isDialog) {
            // As the dialog manager: the Cancel command, unless a Cancel button is disabled.
            HWND cancel = ::GetDlgItem(hwnd, IDCANCEL);
            // The command is posted, not sent. lParam is the Cancel button's handle, or null when
            // there is none.
            if (!cancel || ::IsWindowEnabled(cancel))
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        } else {
            DestroyWindowHandle(hwnd);
        }
        return 0;
    case WM_SETICON: {
        // Only ICON_SMALL and ICON_BIG index the two slots; any other wParam returns 0 and changes
        // nothing. The big icon is preferred for display.
        if (wParam > ICON_BIG) return 0;
        const HICON previous = data->icons[wParam];
        data->icons[wParam] = reinterpret_cast<HICON>(lParam);
        if (data->window) {
            const HICON shown = data->icons[ICON_BIG] ? data->icons[ICON_BIG] : data->icons[ICON_SMALL];
            data->window->setWindowIcon(IconOf(shown));
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return wParam <= ICON_BIG ? reinterpret_cast<LRESULT>(data->icons[wParam]) : 0;
    default:
        return 0;
    }
}

namespace {

bool HasLocalFiles(const QMimeData* mime)
{
    // True if at least one URL is a local file; the others are skipped at the drop.
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return true;
    return false;
}

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

class WindowEventFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The filter sees every event in the application. Only input events to widgets inside a
        // WindowWidget that still has a handle and data are handled here.
        if (!IsInput(event->type()) || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        auto* window = dynamic_cast<WindowWidget*>(widget->window());
        if (!window || !window->Handle()) return false;
        const HWND hwnd = window->Handle();
        WindowData* data = DataOf(hwnd);
        if (!data) return false;
        if (!data->enabled) {
            // A disabled window takes no input, as while a modal dialog it owns runs.
            event->ignore();
            return true;
        }
        switch (event->type()) {
        case QEvent::KeyPress: return KeyPress(hwnd, data, widget, static_cast<QKeyEvent*>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Only windows with WS_EX_ACCEPTFILES take drags that carry at least one local file;
            // any other drag goes on to the widget.
            if (!(hwnd->exStyle & WS_EX_ACCEPTFILES) || !HasLocalFiles(drag->mimeData())) return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!(hwnd->exStyle & WS_EX_ACCEPTFILES) || !HasLocalFiles(drop->mimeData())) return false;
            std::vector<std::u16string> names;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) names.push_back(FileNameFromUrl(url));
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Posted, as the system posts it: the drag source is not kept waiting.
            HDROP handle = NewDrop(std::move(names));
            // If posting fails, the drop is freed here with DragFinish.
            if (!PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0)) DragFinish(handle);
            return true;
        }
        default:
            return false;
        }
    }

private:
    static bool KeyPress(HWND hwnd, WindowData* data, QWidget* widget, QKeyEvent* key)
    {
        // The keypad modifier is dropped so that keys on the numeric keypad compare like the
        // others.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Alt+Space opens the system menu only when the window has WS_SYSMENU; Alt+F4 closes the
        // window whatever its style.
        if (modifiers == Qt::AltModifier && key->key() == Qt::Key_Space && (hwnd->style & WS_SYSMENU)) {
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
            return true;
        }
        if (modifiers == Qt::AltModifier && key->key() == Qt::Key_F4) {
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        // Other keys go to the dialog keyboard rules, and only for dialogs. A false result lets Qt
        // deliver the key.
        return data->isDialog && HandleDialogKey(hwnd, widget, key->key(), modifiers);
    }
};

// The filter is parented to qApp; QPointer becomes null once it is deleted, so
// EnsureWindowEventFilter would install a new one.
QPointer<WindowEventFilter> g_filter;

}  // namespace

void EnsureWindowEventFilter()
{
    // Does nothing without an application or when a filter is already installed.
    if (g_filter || !qApp) return;
    g_filter = new WindowEventFilter(qApp);
    qApp->installEventFilter(g_filter);
}

}  // namespace platform
