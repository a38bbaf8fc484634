// The process as a whole.
#pragma once

#include "platform/types.h"

// Ends the process at once with exitCode: threads still running end with it, and no static
// destructor runs. What must be undone all the same is registered with std::at_quick_exit.
[[noreturn]] void ExitProcess(UINT exitCode);

namespace platform {

// Any of descriptors 0, 1 and 2 that the process was started without is opened onto
// /dev/null; the others stay as they are. Called first thing in main, before anything opens a
// file: else the next file opened (the display's connection) takes the number, and a diagnostic
// line written to the standard error stream goes into it.
void OpenMissingStandardStreams();

// From now on a reader that went away (the standard error stream in a pipeline that has ended)
// does not end the process: the write fails instead, and a failed diagnostic line is dropped.
// Programs started later get the usual default.
void SurviveBrokenPipes();

}  // namespace platform
