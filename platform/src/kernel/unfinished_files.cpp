/*
 * Keeps a process-wide list of files that are not yet complete, so that a quick exit deletes them.
 * Each UnfinishedFile adds an entry when it is constructed and removes it in its destructor. A
 * handler registered with at_quick_exit unlinks every entry still listed. Each entry is a folder
 * descriptor plus a name relative to it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/file_names.h"
#include "platform/files.h"

namespace platform {

struct UnfinishedFile::Entry {
    int folder;
    std::string name;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<UnfinishedFile::Entry*> entries;
};

// Never destroyed: the process may end while a given-up thread still holds an entry.
Registry& Unfinished()
{
    static Registry* registry = [] {
        auto* made = new Registry;
        // The handler is registered once, on the first use of the registry, and unlinks under the
        // same mutex that Register and the destructor take.
        std::at_quick_exit([] {
            Registry& r = Unfinished();
            std::lock_guard lock(r.mutex);
            for (const UnfinishedFile::Entry* entry : r.entries) ::unlinkat(entry->folder, entry->name.c_str(), 0);
        });
        return made;
    }();
    return *registry;
}

UnfinishedFile::Entry* Register(int folder, std::string name)
{
    auto* entry = new UnfinishedFile::Entry{folder, std::move(name)};
    Registry& registry = Unfinished();
    std::lock_guard lock(registry.mutex);
    registry.entries.push_back(entry);
    return entry;
}

}  // namespace

// With AT_FDCWD, a relative name is resolved against whatever the current directory is when
// unlinkat runs.
UnfinishedFile::UnfinishedFile(LPCWSTR path) : m_entry(Register(AT_FDCWD, FileSystemPath(path))) {}

UnfinishedFile::UnfinishedFile(int folder, const char* name) : m_entry(Register(folder, name)) {}

UnfinishedFile::~UnfinishedFile()
{
    {
        Registry& registry = Unfinished();
        std::lock_guard lock(registry.mutex);
        auto& entries = registry.entries;
        entries.erase(std::find(entries.begin(), entries.end(), m_entry));
    }
    delete m_entry;
}

}  // namespace platform
