/*
 * Gives Windows-style file calls a POSIX implementation: wide paths become file-system bytes,
 * errno values become last-error codes, and stat results become attribute flags. StartSearch
 * collects a whole search up front into a FindSearch, whose entry list and next index are all the
 * state a search keeps. FindFirstFileW hands out the first entry and returns the FindSearch itself
 * as the handle, FindNextFileW hands out the rest in order, and FindClose deletes it. CFileFind
 * keeps the same list, and its FindNextFile must run before the accessors read the chosen entry.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/file_names.h"
#include "kernel/file_time.h"
#include "kernel/unicode.h"

namespace platform {

std::string FileSystemPath(LPCWSTR path)
{
    // A null path and a name FileNameBytes cannot convert both come back empty, which the callers
    // report as ERROR_FILE_NOT_FOUND.
    if (!path) return {};
    std::optional<std::string> bytes = FileNameBytes(path);
    return bytes ? std::move(*bytes) : std::string();
}

void SetLastErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
    case EACCES:
    case EPERM:
    case EROFS: SetLastError(ERROR_ACCESS_DENIED); break;
    case ENAMETOOLONG: SetLastError(ERROR_FILENAME_EXCED_RANGE); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); break;
    }
}

// Hidden is a name starting with a dot.
DWORD FileAttributes(const struct stat& info, const std::string& name)
{
    DWORD attributes = name[0] == '.' ? FILE_ATTRIBUTE_HIDDEN : 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    // With no flag set the result is FILE_ATTRIBUTE_NORMAL: a regular "notes.txt" gets NORMAL,
    // while ".profile" gets HIDDEN alone.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace platform

DWORD GetFileAttributesW(LPCWSTR path)
{
    const std::string name = platform::FileSystemPath(path);
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) != 0) {
        platform::SetLastErrorFromErrno(name.empty() ? ENOENT : errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Trailing slashes are skipped before the separator is sought: for "/home/u/.cache/" the
    // search starts at the final 'e' and finds the slash before ".cache", so the name ".cache/"
    // counts as hidden.
    const std::size_t slash = name.find_last_of('/', name.find_last_not_of('/'));
    return platform::FileAttributes(info, slash == std::string::npos ? name : name.substr(slash + 1));
}

BOOL PathIsDirectoryW(LPCWSTR path)
{
    struct stat info {};
    const std::string name = platform::FileSystemPath(path);
    return !name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*security*/)
{
    const std::string name = platform::FileSystemPath(path);
    if (name.empty() || ::mkdir(name.c_str(), 0777) != 0) {
        platform::SetLastErrorFromErrno(name.empty() ? ENOENT : errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    const std::string name = platform::FileSystemPath(path);
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link to a directory passes this test and
    // unlink removes the link, not the directory.
    if (!name.empty() && ::lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // folders are not files
        return FALSE;
    }
    if (name.empty() || ::unlink(name.c_str()) != 0) {
        platform::SetLastErrorFromErrno(name.empty() ? ENOENT : errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        platform::SetLastErrorFromErrno(errno);
        return 0;
    }
    const std::u16string wide = platform::Utf8ToUtf16(cwd.get());
    // On a null or short buffer the size including the terminator is returned: for "/home" (5
    // units) a length of 5 returns 6, while a length of 6 copies all 6 units and returns 5.
    if (!buffer || bufferLength <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
    std::char_traits<WCHAR>::copy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

namespace {

FILETIME ToFileTime(const timespec& time)
{
    // Seconds are moved to the FILETIME epoch by the offset and scaled to ticks, then nanoseconds
    // are added in 100-nanosecond units, so 250 ns adds 2 ticks.
    const std::int64_t ticks = (static_cast<std::int64_t>(time.tv_sec) + platform::kFileTimeEpochToUnixEpoch) *
                                   platform::kFileTimeTicksPerSecond +
                               time.tv_nsec / 100;
    return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
}

struct Entry {
    std::string name;  // UTF-8, as on disk
    struct stat info;
};

void Fill(const Entry& entry, WIN32_FIND_DATAW* data)
{
    *data = {};
    data->dwFileAttributes = platform::FileAttributes(entry.info, entry.name);
    data->ftCreationTime = ToFileTime(entry.info.st_ctim);
    data->ftLastAccessTime = ToFileTime(entry.info.st_atim);
    data->ftLastWriteTime = ToFileTime(entry.info.st_mtim);
    const auto size = static_cast<std::uint64_t>(entry.info.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    const std::u16string wide = platform::Utf8ToUtf16(entry.name);
    // Names longer than MAX_PATH - 1 UTF-16 units are cut there, leaving room for the terminator
    // written next.
    const std::size_t n = std::min(wide.size(), MAX_PATH - 1);
    std::char_traits<WCHAR>::copy(data->cFileName, wide.c_str(), n);
    data->cFileName[n] = u'\0';
}

}  // namespace

// A search's matches are listed when it starts, in the folder's order.
struct FindSearch {
    std::string folder;  // with its separator
    std::vector<Entry> entries;
    std::size_t next = 0;
};

static FindSearch* StartSearch(LPCWSTR pattern)
{
    const std::string path = platform::FileSystemPath(pattern);
    if (path.empty()) return nullptr;
    const std::size_t slash = path.rfind('/');
    auto* search = new FindSearch;
    search->folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool wildcard = mask.find_first_of("*?") != std::string::npos;
    // Without '*' or '?' the whole path is looked up directly and the entry takes the mask's
    // spelling; a pattern ending in '/' has an empty mask and finds nothing.
    if (!wildcard) {
        Entry entry{mask, {}};
        if (!mask.empty() && ::stat(path.c_str(), &entry.info) == 0) search->entries.push_back(entry);
    } else if (DIR* dir = ::opendir(search->folder.empty() ? "." : search->folder.c_str())) {
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) != 0) continue;
            Entry entry{name, {}};
            // Names whose stat fails, such as dangling symbolic links, are left out of the list.
            if (::stat((search->folder + name).c_str(), &entry.info) == 0) search->entries.push_back(entry);
        }
        ::closedir(dir);
    }
    // An unreadable folder and a pattern with no match both end here; an empty path returns
    // earlier without setting the last error.
    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return search;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    FindSearch* search = StartSearch(pattern);
    if (!search || !data) {
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    // The first entry is used up here, so next becomes 1 and FindNextFileW continues from the
    // second.
    Fill(search->entries[search->next++], data);
    return search;
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data)
{
    auto* search = static_cast<FindSearch*>(handle);
    if (!search || handle == INVALID_HANDLE_VALUE || !data || search->next >= search->entries.size()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    Fill(search->entries[search->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<FindSearch*>(handle);
    return TRUE;
}

struct CFileFind::Search : FindSearch {
    std::size_t current = 0;
};

CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(LPCWSTR pattern)
{
    Close();
    FindSearch* found = StartSearch(pattern);
    if (!found) return FALSE;
    // The found list is moved into a Search of CFileFind's own type and the emptied FindSearch is
    // freed.
    m_search = new Search{std::move(*found), 0};
    delete found;
    m_search->next = 0;
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    // Each call selects next and moves on, returning TRUE while more entries follow: with two
    // entries the first call selects 0 and returns TRUE, the second selects 1 and returns FALSE,
    // and entry 1 stays readable.
    if (!m_search || m_search->next >= m_search->entries.size()) return FALSE;
    m_search->current = m_search->next++;
    return m_search->next < m_search->entries.size() ? TRUE : FALSE;
}

void CFileFind::Close()
{
    delete m_search;
    m_search = nullptr;
}

CString CFileFind::GetFileName() const
{
    return m_search ? CString(platform::Utf8ToUtf16(m_search->entries[m_search->current].name)) : CString();
}

CString CFileFind::GetFilePath() const
{
    if (!m_search) return {};
    const std::string& folder = m_search->folder;
    // A doubled separator ("//" after a root folder) reads as one.
    std::string path = folder;
    while (path.size() >= 2 && path[path.size() - 1] == '/' && path[path.size() - 2] == '/') path.pop_back();
    return CString(platform::Utf8ToUtf16(path + m_search->entries[m_search->current].name));
}

BOOL CFileFind::IsDirectory() const
{
    // The stat result followed symbolic links, so a link to a directory reports TRUE.
    return m_search && S_ISDIR(m_search->entries[m_search->current].info.st_mode) ? TRUE : FALSE;
}
