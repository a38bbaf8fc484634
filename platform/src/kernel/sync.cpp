#include "platform/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "kernel/single_instance.h"
#include "kernel/unicode.h"

// Each named mutex is a lock file in the per-user, per-display directory. Every process with a
// handle to it holds a shared flock on the file; a creator that can take the lock exclusively
// knows no other process has the mutex open. The kernel drops a process's locks when it ends.
namespace {

struct MutexHandle {
    std::string name;  // UTF-8; empty for a mutex of the caller's own
};

struct NamedMutex {
    int fd = -1;
    int handles = 0;
    std::string path;
};

struct Registry {
    std::mutex lock;
    std::set<MutexHandle*> handles;
    std::map<std::string, NamedMutex> named;  // the names this process has open
};

Registry& TheRegistry()
{
    static auto* registry = new Registry;  // handles stay valid until the process ends
    return *registry;
}

// Names may hold any character; their lock files get names that are safe.
std::string LockFileName(const std::string& name) { return "mutex-" + platform::SafeFileName(name, 200) + ".lock"; }

int OpenLockFile(const std::string& path)
{
    // Close-on-exec: a program we start must not keep our mutex alive after we end.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Creators take turns, so that no one sees the moment between an exclusive test and a
// shared lock, when a lock file is not locked at all. The turn ends when the result is closed.
int TakeTurn(const std::string& dir)
{
    const int turn = OpenLockFile(dir + "/create.lock");
    if (turn >= 0)
        while (::flock(turn, LOCK_EX) != 0 && errno == EINTR) {
        }
    return turn;
}

// Opens the mutex's lock file and takes its shared lock. Sets *existed when another process
// has the mutex open. Returns the descriptor, or -1.
int OpenNamed(const std::string& path, bool* existed)
{
    const int turn = TakeTurn(path.substr(0, path.rfind('/')));
    if (turn < 0) return -1;
    const int fd = OpenLockFile(path);
    if (fd >= 0) {
        *existed = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::flock(fd, LOCK_SH | LOCK_NB);
    }
    ::close(turn);
    return fd;
}

// Closes our last handle; the lock file goes too when no other process holds it.
void CloseNamed(const NamedMutex& mutex)
{
    const int turn = TakeTurn(mutex.path.substr(0, mutex.path.rfind('/')));
    if (::flock(mutex.fd, LOCK_EX | LOCK_NB) == 0) ::unlink(mutex.path.c_str());
    ::close(mutex.fd);
    if (turn >= 0) ::close(turn);
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES /*security*/, BOOL /*initialOwner*/, LPCWSTR name)
{
    const std::string key = name ? platform::Utf16ToUtf8(name) : std::string();
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    bool existed = false;
    if (!key.empty()) {
        auto found = registry.named.find(key);
        if (found != registry.named.end()) {
            existed = true;
        } else {
            const std::string dir = platform::SingleInstanceDir();
            const std::string path = dir + "/" + LockFileName(key);
            const int fd = dir.empty() ? -1 : OpenNamed(path, &existed);
            if (fd < 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            found = registry.named.emplace(key, NamedMutex{fd, 0, path}).first;
        }
        ++found->second.handles;
    }
    auto* handle = new MutexHandle{key};
    registry.handles.insert(handle);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL CloseHandle(HANDLE handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    auto* mutex = static_cast<MutexHandle*>(handle);
    if (!registry.handles.erase(mutex)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->name.empty()) {
        auto named = registry.named.find(mutex->name);
        if (--named->second.handles == 0) {
            CloseNamed(named->second);
            registry.named.erase(named);
        }
    }
    delete mutex;
    return TRUE;
}
