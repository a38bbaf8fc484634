// The job folder: every job writes into a folder of its own inside the output folder.
#pragma once

#include "platform/strings.h"
#include "platform/time.h"

// The job folder's name for a job started at the given time: "转换结果" and the local time.
CString MakeResultFolderName(const CTime& time);

// Creates the job folder: the output folder, "/" and the name, or, where that is taken (by an
// earlier job, or by one of another process started in the same second), the first free of
// "name (2)", "name (3)", ... The creation itself decides, so no two jobs ever share a folder.
// Returns the folder's path, or an empty string when the output folder is empty, is no folder,
// or cannot take a new one.
CString CreateJobFolder(const CString& outputFolder, const CString& name);
