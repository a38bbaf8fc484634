// Test seams of the platform layer: off unless a test or harness turns them on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

class QWidget;

namespace platform::testing {

// Makes the calling thread the user-interface thread for the object's lifetime (starts the
// Qt application if none runs; tests run it on the offscreen platform).
class UiScope {
public:
    UiScope();
    ~UiScope();
    UiScope(const UiScope&) = delete;
    UiScope& operator=(const UiScope&) = delete;

private:
    bool m_ownsApplication = false;
};

// Dispatches messages on the user-interface thread until done() holds or the time is up.
// Returns done().
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 30000);

struct MessageBoxCall {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// Answers every message box instead of showing it. The handler runs on the user-interface
// thread, as a box would, while a caller on another thread waits. An empty handler
// restores real boxes.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Windows. The widget behind a window: a dialog's top-level widget, a control's widget;
// null for a message-only window or a stale handle.
QWidget* WidgetOf(HWND hwnd);

// The innermost dialog that DoModal is running, or null.
HWND ActiveModalDialog();

// Queues an action for the next modal dialog: once it is shown and its modal loop runs,
// action(dialog) is called on the user-interface thread. Each queued action serves one dialog,
// in order, so nested dialogs can be driven one after the other.
void OnNextDialogShown(std::function<void(HWND dialog)> action);
// Drops the queued actions that no dialog has taken.
void ClearDialogActions();

// Presses and releases a key (VK_*) on the window's focused control (or the window itself),
// through the same path as the keyboard.
constexpr UINT kKeyShift = 1;
constexpr UINT kKeyControl = 2;
constexpr UINT kKeyAlt = 4;
void PressKey(HWND window, UINT vk, UINT modifiers = 0);

// Drops files on a window or one of its controls, as a file manager's drag would: a drag
// entering at its centre, then the drop. Returns whether the drop was accepted.
bool DropFiles(HWND target, const std::vector<std::u16string>& paths);

// The dialog base units (average character width and height of the dialog's font), in pixels.
SIZE DialogBaseUnits(HWND dialog);

}  // namespace platform::testing

// ---- Common dialogs, shell and window requests from other processes ----
#include <optional>

namespace platform::testing {

struct FileDialogFilter {
    std::u16string name;                   // as shown, "File(*.pdf;*.xps)"
    std::vector<std::u16string> patterns;  // "*.pdf", "*.xps"
};

struct FileDialogCall {
    HWND owner;
    bool open;    // an open dialog; else a save dialog
    DWORD flags;  // OFN_*
    std::vector<FileDialogFilter> filters;
    std::u16string initialDirectory;
    std::u16string initialFile;
    std::u16string defaultExtension;
};

// Answers every file dialog instead of showing it: the chosen full paths, in order, or
// nullopt for Cancel. Runs on the user-interface thread. An empty handler restores real dialogs.
using FileDialogHandler = std::function<std::optional<std::vector<std::u16string>>(const FileDialogCall&)>;
void SetFileDialogHandler(FileDialogHandler handler);

struct FolderBrowserCall {
    HWND owner;
    std::u16string title;
    UINT flags;  // BIF_*
};

// Answers every folder browser: the chosen folder's path, or nullopt for Cancel.
using FolderBrowserHandler = std::function<std::optional<std::u16string>(const FolderBrowserCall&)>;
void SetFolderBrowserHandler(FolderBrowserHandler handler);

struct ShellExecuteCall {
    HWND owner;
    std::u16string verb;  // "open" when none was given
    std::u16string file;
    std::u16string parameters;
    std::u16string directory;
    int showCommand;
    std::u16string url;  // what the desktop's default handler would be given
};

// Takes the place of the desktop's default handler for ShellExecuteW, which still checks the
// verb and the file first; the handler returns whether the launch succeeded.
using ShellExecuteHandler = std::function<bool(const ShellExecuteCall&)>;
void SetShellExecuteHandler(ShellExecuteHandler handler);

// What another process asked of one of this process's windows, after it was carried out.
struct WindowRequest {
    enum Kind { Show, Foreground, Flash };
    HWND window;
    Kind kind;
    int argument;  // the show command; for Flash, 1 when inverting
};

// Called on the user-interface thread for each such request.
using WindowRequestObserver = std::function<void(const WindowRequest&)>;
void SetWindowRequestObserver(WindowRequestObserver observer);

}  // namespace platform::testing
