#include "kernel/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// Makes dir if need be; true if it is a real directory of ours that no one else can enter
// (in a shared /tmp someone else may have made the name first).
bool UsableDir(const std::string& dir)
{
    ::mkdir(dir.c_str(), 0700);
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    return (info.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace

std::string SingleInstanceDir()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string dir = std::string(runtime) + "/folivant";
        if (UsableDir(dir)) return dir;
    }
    const std::string dir = "/tmp/folivant-" + std::to_string(::getuid());
    return UsableDir(dir) ? dir : std::string();
}

}  // namespace platform
