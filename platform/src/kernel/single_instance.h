// The per-user, per-display directory behind the single-instance rule: the named mutexes' lock
// files and the window finder's sockets live there.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// $XDG_RUNTIME_DIR/folivant, else /tmp/folivant-<uid>, and in it the folder of the display this
// process runs on (DisplayFolderName of DISPLAY and WAYLAND_DISPLAY; none without a display);
// made on first use, private to the user. Empty when it cannot be made or is not safely ours.
std::string SingleInstanceDir();

// The folder of a desktop session's display: "x11-" and DISPLAY without its screen number
// (":0.0" and ":0" are one display), else "wayland-" and WAYLAND_DISPLAY; empty when neither is
// set. Safe as a file name.
std::string DisplayFolderName(const char* display, const char* waylandDisplay);

// text as a file name: letters, digits, '-', '_' and '.' as they are, the rest percent-encoded;
// "hash-" and a hash of text when that grows longer than limit.
std::string SafeFileName(const std::string& text, std::size_t limit);

}  // namespace platform
