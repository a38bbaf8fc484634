// The job description: written by the main window before a job starts, only read by the worker.
#pragma once

#include "platform/strings.h"
#include "platform/windows.h"

extern CStringArray g_fileList;  // the documents' full paths, in list order at the start of the job
extern CString g_outputDir;      // the job folder, without a separator at its end
extern CString g_imageExt;       // ".jpg", ".png" or ".bmp"
extern int g_sizeLevel;          // 3, 2 or 1: the rendering scale (72 dpi times the level)

// Posted by the worker: wParam is the index of the finished document in g_fileList, or -1 at
// the end of the job; lParam is 0 when every page file of the document was written, 1 when not.
constexpr UINT WM_CONVERT_PROGRESS = WM_USER + 12;
