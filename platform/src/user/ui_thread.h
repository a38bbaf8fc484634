// The user-interface thread: where windows live and messages are dispatched.
#pragma once

#include <functional>

#include "platform/types.h"

namespace platform {

// Starts the Qt application on the calling thread, which becomes the user-interface thread.
// Returns false if one already runs (then nothing changes).
bool StartUi(int& argc, char** argv);
// Registers a service that starts with every user-interface thread, on it, while the
// user-interface state is locked (the shell's window finder); call it before StartUi.
void AtUiStart(void (*start)());
// Ends it: pending calls from other threads are cancelled, pending messages dropped.
void StopUi();
bool UiRunning();
bool IsUiThread();

// Runs fn on the user-interface thread and waits for it. Returns false, without running fn,
// when there is no user-interface thread or it stops before fn could run.
bool RunOnUiThread(const std::function<void()>& fn);

// From now on calls from other threads are not run: those waiting and those to come return
// false at once. For the end of the session, when the user-interface thread runs no more.
void ReleaseUiCallers();

// When the user-interface thread is inside AfxPumpMessagesUntil (a closing program waiting for
// its workers), waits for the same condition without dispatching anything and returns true;
// false at once otherwise. For the end of the session, which must not cut that wait short.
bool FinishPumpedWait();

// Queues a window message for the user-interface thread; false if it cannot be queued.
bool QueueMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
