// Files and folders. Paths are wide strings; '/' separates folders, and a doubled separator reads as one.
#pragma once

#include "platform/strings.h"
#include "platform/time.h"
#include "platform/types.h"

BOOL PathIsDirectoryW(LPCWSTR path);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileW(LPCWSTR path);

// The process's current directory. As on Windows: with a buffer too small (or none) returns the
// size needed including the zero; otherwise the length copied. 0 on failure.
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;  // neither a file nor a folder: a FIFO, device or socket
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The attributes of what the path names, links followed; INVALID_FILE_ATTRIBUTES (and the
// last error) when there is nothing.
DWORD GetFileAttributesW(LPCWSTR path);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    WCHAR cFileName[MAX_PATH];  // cut to fit; CFileFind gives names whole
};

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Searches a folder for names matching the last part of the pattern ('*' and '?', letter case
// not significant; hidden entries and folders included, "." and ".." not). A pattern without
// wildcards finds that one file or folder.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search; FALSE when nothing matches. Then FindNextFile moves to each match in
    // turn and returns FALSE when it has moved to the last one.
    BOOL FindFile(LPCWSTR pattern = u"*.*");
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;  // the pattern's folder, one separator, the name
    BOOL IsDirectory() const;

private:
    struct Search;
    Search* m_search = nullptr;
};

namespace platform {

// A file being written under a name of its own. Should the process end through ExitProcess
// while this lives (a worker given up in the middle of a page), the name is removed, so that
// nothing half-written stays.
class UnfinishedFile {
public:
    explicit UnfinishedFile(LPCWSTR path);
    // `name` within the folder open as `folder` (a descriptor that outlives this).
    UnfinishedFile(int folder, const char* name);
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    struct Entry;

private:
    Entry* m_entry;
};

}  // namespace platform
