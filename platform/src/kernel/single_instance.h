// The per-user directory behind the single-instance rule: the named mutexes' lock files and
// the window finder's sockets live there.
#pragma once

#include <string>

namespace platform {

// $XDG_RUNTIME_DIR/folivant, else /tmp/folivant-<uid>; made on first use, private to the
// user. Empty when it cannot be made or is not safely ours.
std::string SingleInstanceDir();

}  // namespace platform
