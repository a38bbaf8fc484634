/*
 * Puts CFileDialog on top of a Qt file dialog. DoModal packs the OPENFILENAMEW fields into a
 * FileDialogCall and runs either a test handler or the Qt dialog on the user-interface thread. It
 * writes the chosen paths back into the caller's buffer in the Windows layout and keeps them for
 * GetStartPosition and GetNextPathName. Filter strings arrive '|'-separated in the constructor,
 * become zero-separated lists, and are parsed into names and patterns.
 */
#include "platform/common_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/testing.h"
#include "platform/windows.h"
#include "user/qt_file_names.h"
#include "user/qt_text.h"
#include "user/ui_thread.h"
#include "user/window_internal.h"

namespace platform {
namespace {

// Guards g_handler, which SetFileDialogHandler writes and DoModal reads.
std::mutex g_handlerMutex;
testing::FileDialogHandler g_handler;

// A filter list is pairs of zero-terminated strings, the name shown and its patterns,
// ended by an empty string.
std::vector<testing::FileDialogFilter> ParseFilters(LPCWSTR list)
{
    std::vector<testing::FileDialogFilter> filters;
    if (!list) return filters;
    // For example, "PDF\0*.pdf; *.xps\0\0" gives one filter "PDF" with the patterns "*.pdf" and
    // "*.xps". A name with no patterns after it ends the list and is dropped.
    for (;;) {
        const std::u16string name = list;
        if (name.empty()) break;
        list += name.size() + 1;
        const std::u16string patterns = list;
        if (patterns.empty()) break;
        list += patterns.size() + 1;
        testing::FileDialogFilter filter{name, {}};
        // Looping up to and including size handles the piece after the last ';'. A trailing ';' or
        // a doubled one gives empty pieces, which are skipped.
        for (std::size_t start = 0; start <= patterns.size();) {
            std::size_t end = patterns.find(u';', start);
            if (end == std::u16string::npos) end = patterns.size();
            std::u16string pattern = patterns.substr(start, end - start);
            while (!pattern.empty() && pattern.front() == u' ') pattern.erase(0, 1);
            while (!pattern.empty() && pattern.back() == u' ') pattern.pop_back();
            if (!pattern.empty()) filter.patterns.push_back(std::move(pattern));
            start = end + 1;
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

HWND MainWindowHandle()
{
    CWinThread* thread = AfxGetThread();
    // When the caller has no thread object, the application object's main window is used; the
    // result is null when neither has one.
    if (!thread) thread = AfxGetApp();
    CWnd* mainWnd = thread ? thread->GetMainWnd() : nullptr;
    return mainWnd ? mainWnd->GetSafeHwnd() : nullptr;
}

std::optional<std::vector<std::u16string>> ShowQtDialog(const testing::FileDialogCall& call, DWORD filterIndex)
{
    QWidget* parent = nullptr;
    {
        // The owner's widget is used only if the handle is still a live window while the window
        // lock is held, so a closed owner gives a parentless dialog.
        std::lock_guard lock(WindowLock());
        if (IsLiveWindowLocked(call.owner)) parent = call.owner->widget;
    }
    QFileDialog dialog(parent);
    // Qt's own dialog behaves the same on every desktop, and tests can drive it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);  // show "File(*.pdf;*.xps)" as given
    if (call.open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // OFN_ALLOWMULTISELECT switches to picking several existing files; without it the open
        // dialog accepts one existing file.
        dialog.setFileMode(call.flags & OFN_ALLOWMULTISELECT ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Overwrite is confirmed only when the caller asked for OFN_OVERWRITEPROMPT.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(call.flags & OFN_OVERWRITEPROMPT));
    }
    dialog.setSizeGripEnabled(call.flags & OFN_ENABLESIZING);
    QStringList names;
    for (const testing::FileDialogFilter& filter : call.filters) {
        QStringList patterns;
        for (const std::u16string& pattern : filter.patterns) patterns << ToQString(pattern);
        // Qt reads the patterns from inside the parentheses, separated by spaces, as in "PDF
        // (*.pdf *.xps)".
        names << ToQString(filter.name) + " (" + patterns.join(' ') + ")";
    }
    if (!names.isEmpty()) {
        dialog.setNameFilters(names);
        // filterIndex counts from 1, like nFilterIndex. A value of 0, or one past the last filter,
        // leaves Qt's own choice.
        if (filterIndex >= 1 && filterIndex <= static_cast<DWORD>(names.size())) dialog.selectNameFilter(names[filterIndex - 1]);
    }
    // "*.pdf" lists Report.PDF too, as the Windows dialog does.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // Without a folder of its own the dialog opens where the last file dialog left off, at
    // first in the current directory; Qt's shared memory of visited folders would also take
    // the folder browser's.
    static QString lastFolder;
    if (!call.initialDirectory.empty())
        dialog.setDirectory(ToQString(call.initialDirectory));
    else
        dialog.setDirectory(lastFolder.isEmpty() ? QDir::currentPath() : lastFolder);
    if (!call.initialFile.empty()) dialog.selectFile(ToQString(call.initialFile));
    if (!call.defaultExtension.empty()) dialog.setDefaultSuffix(ToQString(call.defaultExtension));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The folder is remembered only after an accepted dialog. This static is touched only here,
    // inside the call that DoModal runs on the user-interface thread.
    lastFolder = dialog.directory().absolutePath();
    std::vector<std::u16string> chosen;
    for (const QString& file : dialog.selectedFiles()) {
        // A name whose bytes Qt has lost is taken only where it cannot be another file's.
        if (std::optional<std::u16string> name = FileNameFromQt(file))
            chosen.push_back(std::move(*name));
        else
            std::fprintf(stderr, "cannot open %s: its name is not valid UTF-8 and cannot be told from another\n",
                         qUtf8Printable(file));
    }
    // If every selected name was refused, the dialog counts as cancelled.
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

// Leaves the result in the caller's buffer as the Windows dialog lays it out (one full path;
// or the folder, then each name), but only when all of it fits: never a cut name.
void WriteToBuffer(const OPENFILENAMEW& ofn, const std::vector<std::u16string>& chosen)
{
    // With no buffer or no room, the caller's data is left untouched.
    if (!ofn.lpstrFile || ofn.nMaxFile == 0) return;
    std::u16string text;
    if (chosen.size() == 1) {
        text = chosen.front() + u'\0';
    } else if (!chosen.empty()) {
        // For example, "/home/a/x.pdf" and "/home/a/y.pdf" give "/home/a\0x.pdf\0y.pdf\0", plus
        // the closing zero written below. A file in the root gives slash 0, so the folder is "/"
        // and the prefix is "/" without a doubled separator.
        const std::size_t slash = chosen.front().rfind(u'/');
        const std::u16string folder = chosen.front().substr(0, slash == 0 ? 1 : slash);
        const std::u16string prefix = folder == u"/" ? folder : folder + u'/';
        text = folder + u'\0';
        for (const std::u16string& path : chosen) {
            // A path outside the first file's folder, or inside a subfolder of it, cannot be
            // expressed in this layout, so the buffer is left empty.
            if (path.compare(0, prefix.size(), prefix) != 0 || path.find(u'/', prefix.size()) != std::u16string::npos) {
                text.clear();
                break;
            }
            text += path.substr(prefix.size()) + u'\0';
        }
    }
    // The +1 counts the final zero that ends the list. If the whole text does not fit, an empty
    // string is written instead of a partial list.
    if (text.size() + 1 > ofn.nMaxFile) text.clear();
    std::copy(text.begin(), text.end(), ofn.lpstrFile);
    ofn.lpstrFile[text.size()] = u'\0';
}

// The caller's buffer may hold an initial name; nothing beyond its size is read.
std::u16string InitialFile(const OPENFILENAMEW& ofn)
{
    if (!ofn.lpstrFile) return {};
    const WCHAR* begin = ofn.lpstrFile;
    // With no zero within nMaxFile characters, the whole buffer is taken as the name.
    const WCHAR* end = std::find(begin, begin + ofn.nMaxFile, u'\0');
    return std::u16string(begin, end);
}

// A position is the index plus one, because a null POSITION marks the end of iteration; index 0
// becomes 1.
POSITION ToPosition(std::size_t index) { return reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(index + 1)); }
std::size_t FromPosition(POSITION pos) { return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pos)) - 1; }

}  // namespace

void testing::SetFileDialogHandler(FileDialogHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

}  // namespace platform

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags, LPCWSTR lpszFilter,
                         CWnd* pParentWnd, DWORD /*dwSize*/, BOOL /*bVistaStyle*/)
    : m_open(bOpenFileDialog), m_parent(pParentWnd)
{
    // The buffer holds at least MAX_PATH characters and always one more than the initial name, so
    // it stays zero-terminated.
    const std::u16string fileName = lpszFileName ? lpszFileName : u"";
    m_fileBuffer.assign(std::max(MAX_PATH, fileName.size() + 1), u'\0');
    std::copy(fileName.begin(), fileName.end(), m_fileBuffer.begin());
    if (lpszFilter) {
        m_filter = lpszFilter;
        // MFC separates filter entries with '|'. Turning each one into a zero gives the list
        // ParseFilters reads, and the trailing "||" becomes the empty string that ends it.
        for (WCHAR& ch : m_filter)
            if (ch == u'|') ch = u'\0';
    }
    m_ofn.lStructSize = sizeof m_ofn;
    // lpstrFilter points into m_filter, so it stays valid only while m_filter is not changed.
    m_ofn.lpstrFilter = lpszFilter ? m_filter.c_str() : nullptr;
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
    m_ofn.Flags = dwFlags;
    m_ofn.lpstrDefExt = lpszDefExt;
}

INT_PTR CFileDialog::DoModal()
{
    // The list is cleared first, so after a cancel GetStartPosition reports no files.
    m_chosen.clear();
    m_ofn.hwndOwner = m_parent ? m_parent->GetSafeHwnd() : platform::MainWindowHandle();
    // The call is built from m_ofn on the caller's thread at the time DoModal runs; only the
    // dialog itself moves to the user-interface thread.
    platform::testing::FileDialogCall call{m_ofn.hwndOwner,
                                           m_open != FALSE,
                                           m_ofn.Flags,
                                           platform::ParseFilters(m_ofn.lpstrFilter),
                                           m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : u"",
                                           platform::InitialFile(m_ofn),
                                           m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : u""};
    std::optional<std::vector<std::u16string>> chosen;
    platform::RunOnUiThread([&] {
        platform::testing::FileDialogHandler handler;
        {
            std::lock_guard lock(platform::g_handlerMutex);
            // The handler is copied under the lock and called outside it, so a handler may itself
            // call SetFileDialogHandler without deadlocking on the non-recursive mutex.
            handler = platform::g_handler;
        }
        chosen = handler ? handler(call) : platform::ShowQtDialog(call, m_ofn.nFilterIndex);
    });
    if (!chosen) return IDCANCEL;
    m_chosen = std::move(*chosen);
    platform::WriteToBuffer(m_ofn, m_chosen);
    return IDOK;
}

POSITION CFileDialog::GetStartPosition() const { return m_chosen.empty() ? nullptr : platform::ToPosition(0); }

CString CFileDialog::GetNextPathName(POSITION& pos) const
{
    const std::size_t index = platform::FromPosition(pos);
    // A null position, or one past the end, ends iteration and returns an empty string.
    if (!pos || index >= m_chosen.size()) {
        pos = nullptr;
        return {};
    }
    // Returns the current path and moves pos to the next one, or to null after the last.
    pos = index + 1 < m_chosen.size() ? platform::ToPosition(index + 1) : nullptr;
    return CString(m_chosen[index]);
}
