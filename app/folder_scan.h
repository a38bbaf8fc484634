// The folder scan: the PDF and XPS files directly in one folder, ordered by last-write time.
#pragma once

#include <cstddef>

#include "platform/strings.h"

// Appends the full paths of the folder's *.pdf and then *.xps entries (any letter case, hidden
// ones and matching subfolders included, subfolders not entered) to result, ordered by their
// local last-write time: oldest first for order 0, newest first for order 1. Entries with equal
// times keep their listing order.
void ListFolderDocuments(const CString& folder, CStringArray& result, int& order);

// Writes the file's local last-write time as "%d%02d%02d%02d%02d%02d%03d\n" (year to
// millisecond) into buffer, which holds kTimeStampSize bytes; "0\n" for a file that is gone.
constexpr std::size_t kTimeStampSize = 1000;
void GetFileTimeStamp(char* buffer, LPCWSTR path);
