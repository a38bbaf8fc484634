#include "kernel/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/types.h"

namespace platform {

// Idle priority is the lowest ordinary one, nice 19 for this thread alone: it yields to
// everything else yet still progresses on a busy machine, as Windows lifts starved idle threads
// now and then. SCHED_IDLE starved a job under full load.
void SetCurrentThreadPriority(int priority)
{
    if (priority == THREAD_PRIORITY_IDLE) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

}  // namespace platform
