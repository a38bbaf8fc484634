#include "kernel/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

std::string UserDir()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string dir = std::string(runtime) + "/folivant";
        if (UsableDir(dir)) return dir;
    }
    const std::string dir = "/tmp/folivant-" + std::to_string(::getuid());
    return UsableDir(dir) ? dir : std::string();
}

}  // namespace

std::string SafeFileName(const std::string& text, std::size_t limit)
{
    std::string encoded;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    if (encoded.size() > limit) {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        encoded = std::string("hash-") + hex;
    }
    return encoded;
}

// Short enough that a socket's path in the folder stays within what an address can hold.
std::string DisplayFolderName(const char* display, const char* waylandDisplay)
{
    constexpr std::size_t kLimit = 40;
    if (display && *display) {
        std::string name = display;
        const std::size_t colon = name.rfind(':');
        if (const std::size_t dot = name.find('.', colon == std::string::npos ? name.size() : colon); dot != std::string::npos)
            name.erase(dot);
        return "x11-" + SafeFileName(name, kLimit);
    }
    if (waylandDisplay && *waylandDisplay) return "wayland-" + SafeFileName(waylandDisplay, kLimit);
    return {};
}

std::string SingleInstanceDir()
{
    const std::string dir = UserDir();
    const std::string display = DisplayFolderName(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (dir.empty() || display.empty()) return dir;
    const std::string displayDir = dir + "/" + display;
    return UsableDir(displayDir) ? displayDir : std::string();
}

}  // namespace platform
