// The threads the program itself started (AfxBeginThread).
#pragma once

namespace platform {

// Waits until every thread started with AfxBeginThread has returned from its procedure.
void WaitForProgramThreads();

}  // namespace platform
