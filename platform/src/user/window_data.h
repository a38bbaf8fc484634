// What the window layer keeps for the windows it makes, and the pieces its sources share.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "gdi/gdi_internal.h"
#include "user/qt_text.h"
#include "user/window_internal.h"

class QTimer;

struct HMENU__ {
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::u16string text;
    };
    std::vector<Item> items;
};

namespace platform {

class WindowWidget;

struct WindowData {
    // A control: the object GetDlgItem gives while none is bound, and what the template says.
    std::unique_ptr<CWnd> wrapper;
    bool pushButton = false;     // BUTTON with BS_PUSHBUTTON or BS_DEFPUSHBUTTON
    bool defaultButton = false;  // BS_DEFPUSHBUTTON

    // A top-level window.
    bool isDialog = false;
    bool enabled = true;  // input reaches it (controls keep theirs in the widget)
    WindowWidget* window = nullptr;
    std::shared_ptr<gdi::Surface> surface;
    std::vector<HWND> children;  // template order
    SIZE baseUnits{};
    std::unique_ptr<HMENU__> systemMenu;
    CMenu systemMenuObject;
    HICON icons[2] = {};  // ICON_SMALL, ICON_BIG

    std::map<UINT_PTR, QTimer*> timers;
};

// The top-level widget of a window: its client area shows the window's surface, on which
// WM_ERASEBKGND, WM_PAINT and GetDC draw; the controls lie above it.
class WindowWidget final : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget* owner, Qt::WindowFlags flags);
    ~WindowWidget() override;

    HWND Handle() const { return m_hwnd; }
    // The handle is going away: no more messages, and drawing on the surface shows nothing.
    void Detach();

    std::shared_ptr<gdi::Surface> Surface() const { return m_surface; }
    QImage& Pixels();
    // Gives the surface the client area's size, keeping what it holds.
    void SyncSurfaceSize();

    // Marks an area (the whole client area if null) to be painted again with WM_PAINT, and
    // erased first with WM_ERASEBKGND if erase is set.
    void InvalidateArea(const QRect& area, bool erase);
    bool HasInvalidArea() const { return !m_invalid.isEmpty(); }
    // For BeginPaint: the area to paint now and whether it needs erasing; it counts as painted.
    QRect TakePaintArea(bool* erase);
    // Sends WM_ERASEBKGND with a context on the surface, limited to area; TRUE if erased.
    bool EraseBackground(HDC hdc);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SurfaceChanged(const QRect& rect);

    HWND m_hwnd;
    std::shared_ptr<gdi::Surface> m_surface;
    QRegion m_invalid;
    bool m_eraseInvalid = false;
    bool m_painting = false;
    QRect m_paintArea;
    bool m_paintErase = false;
    QRegion m_drawnWhilePainting;
};

// The window data of a live handle made by this layer, else null. User-interface thread.
WindowData* DataOf(HWND hwnd);
// The control (or the window itself) that holds `widget`, inside a window of ours; else null.
HWND HandleOfWidget(const QWidget* widget);
bool IsTopLevel(HWND hwnd);

// Ends a window: WM_DESTROY to it and its controls, then the handles go away and the objects
// are told (m_hWnd null, PostNcDestroy).
BOOL DestroyWindowHandle(HWND hwnd);

// The filter on the application that carries the keyboard rules of dialogs, file drops and
// the input of disabled windows. Installed with the first window.
void EnsureWindowEventFilter();

// Dialogs.
bool HandleDialogKey(HWND dialog, QWidget* focus, int key, Qt::KeyboardModifiers modifiers);
HWND InnermostModal();
// The test seam's action for a dialog just shown, if one is queued.
std::function<void(HWND)> TakeDialogAction();

// GetDC on windows: the surface provider of the GDI layer. Installed with the first window.
void EnsureSurfaceProvider();

// The system menu: made on first use, popped up at the window's top-left corner.
HMENU SystemMenuOf(HWND hwnd);
void ResetSystemMenu(HWND hwnd);
void ShowSystemMenu(HWND hwnd);
void ForgetMenu(HMENU menu);

// Icons.
QIcon IconOf(HICON icon);
QImage StandardIconImage(HICON icon);

// Fonts and metrics.
QString DesktopFontFamily();
QFont DialogFont(std::u16string_view face, int pointSize, int weight, bool italic);
SIZE BaseUnitsOf(const QFont& font);
int ScreenDpiY();
int MulDiv(int number, int numerator, int denominator);

// Drops: a new drop of these names, for WM_DROPFILES.
HDROP NewDrop(std::vector<std::u16string> names);

// Whether CWinApp::Run's message loop is running.
bool AppLoopRunning();

}  // namespace platform
