// The document renderer: one document into page files, with MuPDF.
#pragma once

#include "platform/types.h"

// Renders every page of the document at the given scale into the folder (which ends in a
// separator and must exist), as the page index followed by imageExt. Returns true when every
// page file was written; failures are written to the standard error stream.
bool ConvertDocumentToImages(LPCWSTR documentPath, LPCWSTR folder, int sizeLevel, const char* imageExt);

// The UTF-8 form of a wide string, newly allocated; the caller frees it with delete[].
char* WideToUtf8(LPCWSTR text);
