// Thread priorities: the class library's threads are started above this.
#pragma once

namespace platform {

// Gives the calling thread one of the THREAD_PRIORITY_ values.
void SetCurrentThreadPriority(int priority);

}  // namespace platform
