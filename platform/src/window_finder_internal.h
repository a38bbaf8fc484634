// The window finder's server: each process with a user-interface thread answers the other
// processes' searches and carries out what they ask of its windows.
#pragma once

namespace platform {

// Starts the server on the user-interface thread, once; it lives as long as the Qt
// application. Safe to call while the user-interface state is locked.
void StartWindowFinder();
// Removes the server's socket file, for a process that ends without running destructors.
void RemoveWindowFinderSocket();

}  // namespace platform
