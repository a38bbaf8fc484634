// The threads the program itself started (AfxBeginThread).
#pragma once

#include <chrono>

namespace platform {

// Waits until every thread started with AfxBeginThread has returned from its procedure, or the
// limit has passed; returns whether they all have.
bool WaitForProgramThreads(std::chrono::milliseconds limit);

}  // namespace platform
