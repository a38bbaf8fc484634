// Named mutexes, as the single-instance rule uses them.
//
// A named mutex is per user and display (each desktop session has its own) and exists while
// some process holds a handle to it; a process's handles go with it when it ends, even when it
// is killed. Ownership (waiting, releasing) is not modelled: only the mutex's existence counts.
#pragma once

#include "platform/types.h"

// Creates the mutex, or opens it when it exists already; then GetLastError() is
// ERROR_ALREADY_EXISTS, whether the holder is another process or this one. A null or empty
// name makes a mutex of the caller's own. Returns null, with the last error set, when the
// per-user directory behind the names cannot be used.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);

// Closes a handle from CreateMutexW. FALSE with ERROR_INVALID_HANDLE for anything else.
BOOL CloseHandle(HANDLE handle);
