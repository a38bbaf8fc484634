// The job worker: the thread that converts the job's documents one after another.
#pragma once

#include "platform/types.h"

// The worker thread's procedure. The parameter is not used; the result is always 0. A stop
// (engine/job_stop.h) ends it early.
UINT ConvertThreadProc(LPVOID param);
