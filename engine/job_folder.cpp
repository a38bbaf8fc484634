#include "engine/job_folder.h"

#include "platform/files.h"

namespace {
// Far beyond any number of jobs started in one second; only a broken file system gets here.
constexpr int kMaxSuffix = 10000;
}  // namespace

CString MakeResultFolderName(const CTime& time) { return time.Format(u"转换结果%Y%m%d%H%M%S"); }

CString CreateJobFolder(const CString& outputFolder, const CString& name)
{
    // An empty field would put the job at the root of the file system.
    if (outputFolder.IsEmpty() || !PathIsDirectoryW(outputFolder)) return {};
    const CString base = outputFolder + u"/" + name;
    CString folder = base;
    for (int k = 2; k <= kMaxSuffix; ++k) {
        if (CreateDirectoryW(folder, nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
        folder.Format(u"%s (%d)", base.GetString(), k);
    }
    return {};
}
