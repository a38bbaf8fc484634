// Wide path <-> file-system byte path. File names on this system are bytes, mostly UTF-8;
// other bytes travel escaped (unicode.h).
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// Empty for a name that can name no file (unicode.h), which every call then fails to find.
std::string FileSystemPath(LPCWSTR path);
// Sets the thread's last error from errno after a failed file call.
void SetLastErrorFromErrno(int error);

}  // namespace platform
