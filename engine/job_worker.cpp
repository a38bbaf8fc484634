#include "engine/job_worker.h"

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "engine/document_renderer.h"
#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/page_memory.h"
#include "engine/phase_timing.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

void PostProgress(WPARAM index, LPARAM failed)
{
    CWnd* mainWnd = AfxGetThread()->GetMainWnd();
    PostMessageW(mainWnd ? mainWnd->GetSafeHwnd() : nullptr, WM_CONVERT_PROGRESS, index, failed);
}

// Every document's result goes out through here, also of one given up before the renderer saw it.
void EndDocument(int index, bool failed)
{
    MarkConvertPhase(ConvertPhase::DocumentEnd);
    PostProgress(static_cast<WPARAM>(index), failed ? 1 : 0);
}

// The document's folder name: file name without its extension, "_", the extension as written.
CString DocumentFolderName(const CString& documentPath)
{
    const CString fileName = documentPath.Mid(documentPath.ReverseFind(u'/') + 1);
    const int dot = fileName.ReverseFind(u'.');
    if (dot < 0) return fileName + u"_";
    return fileName.Left(dot) + u"_" + fileName.Mid(dot + 1);
}

// A name that an earlier document of this job took gets " (2)", " (3)", ... so that no
// document's pages replace another's.
CString UniqueFolderName(const CString& name, std::set<CString>& taken)
{
    CString candidate = name;
    for (int k = 2; taken.count(candidate) != 0; ++k) candidate.Format(u"%s (%d)", name.GetString(), k);
    taken.insert(candidate);
    return candidate;
}

// Without its job folder (none could be made, or it has gone) a document is written nowhere
// else: an empty job folder would put its folder at the root of the file system.
bool JobFolderExists(const CString& documentPath)
{
    if (!g_outputDir.IsEmpty() && PathIsDirectoryW(g_outputDir)) return true;
    const std::unique_ptr<char[]> name(WideToUtf8(documentPath));
    std::fprintf(stderr, "cannot convert document: no job folder: %s\n", name.get());
    return false;
}

std::vector<char> ImageExtensionBytes(const CString& extension)
{
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, extension, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> bytes(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_THREAD_ACP, 0, extension, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace

UINT ConvertThreadProc(LPVOID /*param*/)
{
    RunningWorker running;
    if (ConvertStopRequested()) return 0;
    KeepPageBuffersInHeap();

    const int count = g_fileList.GetSize();
    std::set<CString> takenFolders;
    for (int i = 0; i < count; ++i) {
        if (ConvertStopRequested()) return 0;
        const CString documentPath = g_fileList[i];
        if (!JobFolderExists(documentPath)) {
            EndDocument(i, true);
            continue;
        }
        CString folder = g_outputDir + u"/" + UniqueFolderName(DocumentFolderName(documentPath), takenFolders);
        if (!PathIsDirectoryW(folder) && !CreateDirectoryW(folder, nullptr) &&
            GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
            // Said here, or MuPDF's line about the page file would name the wrong cause.
            const std::unique_ptr<char[]> name(WideToUtf8(folder));
            std::fprintf(stderr, "cannot create folder: name too long: %s\n", name.get());
            EndDocument(i, true);
            continue;
        }
        folder += u'/';
        const std::vector<char> extension = ImageExtensionBytes(g_imageExt);

        const bool converted = ConvertDocumentToImages(documentPath, folder, g_sizeLevel, extension.data());
        if (ConvertStopRequested()) return 0;
        EndDocument(i, !converted);
    }
    PostProgress(static_cast<WPARAM>(-1), 0);
    return 0;
}
