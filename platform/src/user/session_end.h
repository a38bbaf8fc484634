// The end of the desktop session: the display is lost, or the process gets SIGTERM, SIGHUP or
// SIGINT. The application's main window gets WM_ENDSESSION, and the process then ends at once
// (ExitProcess): no destructor runs, none against a display that may be gone.
#pragma once

namespace platform {

// Watches for the session's end from now on. Called once by the program's entry, on the
// user-interface thread, after StartUi.
void WatchSessionEnd();

// Ends the session: releases the callers waiting on the user-interface thread, sends
// WM_ENDSESSION to the main window (or, without one, finishes the closing program's wait for
// its workers, AfxPumpMessagesUntil) and ends the process with `status` (ExitProcess).
[[noreturn]] void EndSession(int status);

}  // namespace platform
