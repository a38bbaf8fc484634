// The job worker: the thread that converts the job's documents one after another.
#pragma once

#include "platform/types.h"

// The worker thread's procedure. The parameter is not used; the result is always 0.
UINT ConvertThreadProc(LPVOID param);

// Asks a running worker to stop: it finishes the page in progress and then writes no further
// page, reads no job setting and posts nothing. Workers started later stop at once, until
// ResumeConversion. Callable from any thread.
void RequestConvertStop();
// Whether a worker is running (started and not yet returned).
bool ConvertWorkerRunning();
// Blocks until no worker is running.
void WaitForConvertWorkers();
void ResumeConversion();
bool ConvertStopRequested();
