// The page-image writer: a rendered page's temporary PNG into the page file, drawn on white.
#pragma once

#include "platform/strings.h"

// Loads the temporary PNG, draws it onto a white surface and saves that under the page file's
// name, in the format its extension names. A failed save is shown to the user as
// "Image save failed!". Returns whether the page file was written.
bool SavePageImage(const CString& temporaryName, const CString& pageFileName);

// Whether a page of width × height pixels can become a page file of this name: no more pixels
// than the image class holds, and no side longer than the name's encoder writes. Asked before a
// page is rendered, so that a page too large costs no memory at all.
bool PageImageFits(long long width, long long height, const CString& pageFileName);
