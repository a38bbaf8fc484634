#include "kernel/threads.h"

#include <pthread.h>
#include <sched.h>

#include "platform/types.h"

namespace platform {

void SetCurrentThreadPriority(int priority)
{
    if (priority == THREAD_PRIORITY_IDLE) {
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    }
}

}  // namespace platform
