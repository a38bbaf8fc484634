// What stands behind a window handle.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

class CWnd;
class QWidget;

namespace platform {
// A top-level window of another process on this platform, found by FindWindowW. What is done
// to it is carried out by the process that owns it.
class RemoteWindow {
public:
    virtual ~RemoteWindow() = default;
    virtual void Show(int command) = 0;
    virtual void SetForeground() = 0;
    virtual void Flash(bool invert) = 0;
};

struct WindowData;  // window_data.h: what the window layer keeps for windows it made
}  // namespace platform

struct HWND__ {
    CWnd* wnd = nullptr;      // the window object that handles its messages
    QWidget* widget = nullptr; // null for a message-only window
    HWND parent = nullptr;    // null for a top-level window
    platform::RemoteWindow* remote = nullptr;  // another process's window: a registered handle with no data
    std::u16string text;      // a top-level window's caption (controls keep their own text)
    DWORD style = 0;          // WS_* and the class's own style bits, as the template gave them
    DWORD exStyle = 0;
    WORD id = 0;              // a control's id in its dialog
    platform::WindowData* data = nullptr;  // null for windows the window layer did not make
};

namespace platform {

// Live handles. PostMessageW checks a handle under the lock, so a window destroyed on the
// user-interface thread is never touched by a late post from another thread.
std::mutex& WindowLock();
bool IsLiveWindowLocked(HWND hwnd);
void RegisterWindow(HWND hwnd);
void UnregisterWindow(HWND hwnd);
// The live top-level windows (no parent, a widget) of this process.
std::vector<HWND> TopLevelWindows();

// The controls of a dialog in template order (z-order and tab order). User-interface thread.
std::vector<HWND> ChildWindows(HWND window);

// The default handling of a message, as DefWindowProc gives it for our windows: controls go
// to ControlWindowProc, top-level windows get the dialog manager's defaults.
LRESULT DefaultWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
