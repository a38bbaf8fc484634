/*
 * Collects the PDF and XPS files lying directly in a chosen folder, sorts them by local last-write
 * time and adds them to the main window's list. GetFileTimeStamp turns each file's time into a
 * string of digits, and ListFolderDocuments reads that string back as one 64-bit number, so
 * comparing the numbers compares the times. OnBnClickedAddFolder asks for the folder, gets its
 * path and passes the sorted paths to AddDocument.
 */
#include "app/folder_scan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "app/folivant_dlg.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/time.h"

void GetFileTimeStamp(char* buffer, LPCWSTR path)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A file that cannot be found gets key 0, so it sorts as the oldest.
        std::snprintf(buffer, kTimeStampSize, "0\n");
        return;
    }
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&found.ftLastWriteTime, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    // The fixed-width fields after the year make digit order match time order: a four-digit year
    // plus 13 more digits gives 17 digits, which fits in a signed 64-bit number.
    std::snprintf(buffer, kTimeStampSize, "%d%02d%02d%02d%02d%02d%03d\n", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    FindClose(search);
}

void ListFolderDocuments(const CString& folder, CStringArray& result, int& order)
{
    CStringArray paths;
    for (const WCHAR* pattern : {u"/*.pdf", u"/*.xps"}) {
        CFileFind finder;
        BOOL more = finder.FindFile(folder + pattern);
        while (more) {
            // CFileFind needs FindNextFile before its first entry can be read; the last entry is
            // read after FindNextFile returns FALSE.
            more = finder.FindNextFile();
            paths.Add(finder.GetFilePath());
        }
    }
    const int count = paths.GetSize();
    if (count == 0) return;

    std::vector<std::int64_t> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<char[]> stamp(new char[kTimeStampSize]());
        GetFileTimeStamp(stamp.get(), paths[i]);
        std::int64_t key = 0;
        std::sscanf(stamp.get(), "%" SCNd64, &key);
        keys[static_cast<std::size_t>(i)] = key;
    }

    // Oldest or newest first; equal times keep the listing order (the PDF files first).
    std::vector<int> byTime(static_cast<std::size_t>(count));
    std::iota(byTime.begin(), byTime.end(), 0);
    std::stable_sort(byTime.begin(), byTime.end(), [&](int a, int b) {
        const auto ka = keys[static_cast<std::size_t>(a)], kb = keys[static_cast<std::size_t>(b)];
        // Order 1 sorts larger keys (later times) first; any other value sorts ascending.
        return order == 1 ? ka > kb : ka < kb;
    });
    for (int i : byTime) result.Add(paths[i]);
}

void CFolivantDlg::OnBnClickedAddFolder()
{
    BROWSEINFOW browse{};
    browse.hwndOwner = GetSafeHwnd();
    browse.pidlRoot = nullptr;
    browse.pszDisplayName = nullptr;
    browse.lpszTitle = u"请选择路径: ";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    browse.lpfn = nullptr;
    browse.lParam = 0;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    if (!item) return;
    CString folder;
    const bool hasPath = GetBrowsedFolderPath(item, folder);
    CoTaskMemFree(item);
    if (!hasPath) return;

    CStringArray documents;
    int newestFirst = 1;
    // The list is newest first, but AddDocument inserts each row at the top, so the oldest file
    // ends up topmost. Paths already in the list are skipped.
    ListFolderDocuments(folder, documents, newestFirst);
    for (int i = 0; i < documents.GetSize(); ++i) AddDocument(documents[i]);
}
