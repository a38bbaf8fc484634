// Finding top-level windows by caption.
//
// The search covers this process and the user's other running programs built on this
// platform on the same display (the same desktop session). What ShowWindow,
// SetForegroundWindow and FlashWindow do to another program's window is carried out by that
// program.
#pragma once

#include "platform/types.h"

// The first top-level window whose caption is exactly windowName (any caption when null),
// this process's windows first; null when there is none. Windows have no class names here,
// so a class name other than null finds nothing.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// Any thread; a null or stale window changes nothing and gives FALSE.
BOOL SetForegroundWindow(HWND hwnd);
// Draws attention to the window once (invert TRUE), as the desktop marks a window that asks for it.
BOOL FlashWindow(HWND hwnd, BOOL invert);
