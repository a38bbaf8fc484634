// Wide path <-> file-system byte path. File names on this system are UTF-8.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

std::string FileSystemPath(LPCWSTR path);
// Sets the thread's last error from errno after a failed file call.
void SetLastErrorFromErrno(int error);

}  // namespace platform
