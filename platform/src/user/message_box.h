// Message boxes, shown on the user-interface thread.
#pragma once

#include "platform/testing.h"

namespace platform {

// Shows the box (or hands it to the test seam) on the user-interface thread. Returns the
// button pressed, 0 when no box could be shown.
int ShowMessageBox(const testing::MessageBoxCall& call);

}  // namespace platform
