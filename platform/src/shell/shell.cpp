/*
 * Stands in for the Windows shell. SHBrowseForFolderW shows a Qt folder dialog or a test handler
 * and returns the chosen path as a malloc'd item list. SHGetPathFromIDListEx copies that path out,
 * and CoTaskMemFree or ILFree releases the block. ShellExecuteW resolves a file name by its bytes,
 * or takes an address as it stands, and opens it through QDesktopServices or a test handler.
 * Dialogs and launching both run on the user-interface thread, and the two handlers share one
 * mutex.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "kernel/unicode.h"
#include "user/qt_file_names.h"
#include "user/qt_text.h"
#include "user/ui_thread.h"
#include "user/window_internal.h"

// An item list here is a block from malloc: this header, then the path's characters and a
// zero. Being one plain block, it is freed with CoTaskMemFree like the shell's own.
struct ITEMIDLIST {
    // Number of characters in the path, not counting the terminating zero.
    std::size_t length;
};

namespace platform {
namespace {

// Guards both test handlers.
std::mutex g_handlerMutex;
testing::FolderBrowserHandler g_folderHandler;
testing::ShellExecuteHandler g_shellHandler;

// The path's characters start right after the header.
const char16_t* ItemPath(PCIDLIST_ABSOLUTE item) { return reinterpret_cast<const char16_t*>(item + 1); }

PIDLIST_ABSOLUTE NewItem(const std::u16string& path)
{
    // One block holds the header plus length + 1 characters; the result is null if malloc fails.
    void* block = std::malloc(sizeof(ITEMIDLIST) + (path.size() + 1) * sizeof(char16_t));
    if (!block) return nullptr;
    auto* item = static_cast<ITEMIDLIST*>(block);
    item->length = path.size();
    auto* chars = reinterpret_cast<char16_t*>(item + 1);
    std::copy(path.begin(), path.end(), chars);
    chars[path.size()] = u'\0';
    return item;
}

// The folder's name as the browser shows it: its last component; a root is "/".
std::u16string DisplayName(const std::u16string& path)
{
    // For example, "/home/u/docs/" drops its trailing slash and gives "docs", "/" stays "/", and a
    // name without any slash is returned as it is.
    const std::size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return path;
    if (slash + 1 == path.size()) return path.size() == 1 ? path : DisplayName(path.substr(0, slash));
    return path.substr(slash + 1);
}

QWidget* LiveWidget(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    return IsLiveWindowLocked(hwnd) ? hwnd->widget : nullptr;
}

std::optional<std::u16string> ShowQtBrowser(const testing::FolderBrowserCall& call)
{
    // The owner's widget is taken under the window lock; a handle that is no longer live gives no
    // parent.
    QWidget* owner = LiveWidget(call.owner);
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowTitle(ToQString(call.title));
    dialog.setDirectory(QDir::homePath());
    if (owner) {
        // With a live owner, the dialog blocks only its owner's window.
        dialog.setWindowModality(Qt::WindowModal);
        dialog.exec();
    } else {
        // No owner: the program's windows keep working, but the caller still waits for the
        // answer, as the shell's browser makes it wait.
        dialog.setWindowModality(Qt::NonModal);
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        dialog.show();
        // The nested loop ends when finished is emitted, on accept or reject alike.
        loop.exec(QEventLoop::DialogExec);
    }
    // A cancel, or an accepted dialog with no selection, yields nothing.
    if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // cleanPath drops trailing separators and "." parts, so "/home/u/docs/" becomes
    // "/home/u/docs".
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().first());
    // A folder whose bytes Qt has lost is taken only where it cannot be another folder.
    std::optional<std::u16string> folder = FileNameFromQt(chosen);
    if (!folder)
        std::fprintf(stderr, "cannot choose %s: its name is not valid UTF-8 and cannot be told from another\n",
                     qUtf8Printable(chosen));
    return folder;
}

std::optional<std::string> CurrentDirectoryBytes()
{
    // getcwd with a null buffer and size 0 allocates its own buffer, which unique_ptr frees here;
    // a failure gives nothing.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::optional<std::string>(cwd.get()) : std::nullopt;
}

// An absolute path without "." and ".." parts, doubled or trailing separators.
std::string CleanPath(const std::string& path)
{
    std::vector<std::string> parts;
    // Works only on the text, without looking at the disk. For example, "/a/./b//../c/" gives
    // "/a/c", and ".." at the top stays at "/". Every result starts with '/', even for a relative
    // input.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string clean;
    for (const std::string& part : parts) clean += "/" + part;
    return clean.empty() ? "/" : clean;
}

// ShellExecute reports its result through an HINSTANCE, so error codes are cast to one.
HINSTANCE ShellResult(std::intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

// A web address, mailto: and the like: a scheme of two characters or more, then a colon.
bool IsAddress(const QString& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 2 || !text[0].isLetter() || text[0].unicode() > 0x7F) return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = text[i];
        if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

}  // namespace

void testing::SetFolderBrowserHandler(FolderBrowserHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_folderHandler = std::move(handler);
}

void testing::SetShellExecuteHandler(ShellExecuteHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_shellHandler = std::move(handler);
}

}  // namespace platform

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi)
{
    if (!bi) return nullptr;
    // The call is built on the caller's thread; a null title becomes empty.
    const platform::testing::FolderBrowserCall call{bi->hwndOwner, bi->lpszTitle ? bi->lpszTitle : u"", bi->ulFlags};
    std::optional<std::u16string> chosen;
    platform::RunOnUiThread([&] {
        platform::testing::FolderBrowserHandler handler;
        {
            std::lock_guard lock(platform::g_handlerMutex);
            handler = platform::g_folderHandler;
        }
        // As with the other handlers, the handler is copied under the lock and called outside it.
        chosen = handler ? handler(call) : platform::ShowQtBrowser(call);
    });
    if (!chosen) return nullptr;
    if (bi->pszDisplayName) {
        // The name is cut to MAX_PATH - 1 characters, so with its zero it fits a MAX_PATH buffer.
        const std::u16string name = platform::DisplayName(*chosen).substr(0, MAX_PATH - 1);
        std::copy(name.begin(), name.end(), bi->pszDisplayName);
        bi->pszDisplayName[name.size()] = u'\0';
    }
    // The caller owns the block and frees it with CoTaskMemFree or ILFree. The result is also null
    // when the allocation fails.
    return platform::NewItem(*chosen);
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR path, DWORD size, int /*flags*/)
{
    if (!path || size == 0) return FALSE;
    // The buffer is cleared first, so every failure past this point leaves an empty string.
    path[0] = u'\0';
    if (!pidl || pidl->length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The path needs length + 1 characters: a 260-character path fails with size 260 and succeeds
    // with size 261.
    if (pidl->length >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);  // never a cut path
        return FALSE;
    }
    // Copies the terminating zero too.
    std::copy(platform::ItemPath(pidl), platform::ItemPath(pidl) + pidl->length + 1, path);
    return TRUE;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path)
{
    // The buffer is taken to hold MAX_PATH characters.
    return SHGetPathFromIDListEx(pidl, path, static_cast<DWORD>(MAX_PATH), 0);
}

void CoTaskMemFree(LPVOID memory) { std::free(memory); }

void ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int showCmd)
{
    std::u16string verb = operation && *operation ? operation : u"open";
    // Only ASCII letters are lowered, so "Open" and "OPEN" both match. A null or empty verb means
    // "open".
    std::transform(verb.begin(), verb.end(), verb.begin(), [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; });
    if (verb != u"open" && verb != u"explore") return platform::ShellResult(SE_ERR_NOASSOC);
    if (!file || !*file) return platform::ShellResult(ERROR_FILE_NOT_FOUND);

    const QString target = platform::ToQString(file);
    QUrl url;
    // Only "open" treats a scheme-prefixed name as an address; "explore" always needs a path.
    if (verb == u"open" && platform::IsAddress(target)) {
        url = QUrl(target);
    } else {
        // By the name's bytes: Qt's text would lose those that are not UTF-8.
        std::optional<std::string> path = platform::FileNameBytes(file);
        // A relative name is joined to the given directory, or to the current directory when none
        // is given. A name or directory that FileNameBytes refuses is reported as not found.
        if (path && path->front() != '/') {
            const std::optional<std::string> base = directory && *directory ? platform::FileNameBytes(directory) : platform::CurrentDirectoryBytes();
            path = base ? std::optional<std::string>(*base + "/" + *path) : std::nullopt;
        }
        struct stat info {};
        // The file must exist, and explore further needs it to be a directory.
        if (!path || ::stat(path->c_str(), &info) != 0) return platform::ShellResult(ERROR_FILE_NOT_FOUND);
        if (verb == u"explore" && !S_ISDIR(info.st_mode)) return platform::ShellResult(SE_ERR_NOASSOC);
        url = platform::UrlFromFileName(platform::CleanPath(*path));
    }

    // The handler sees the fully encoded URL as text, next to the raw arguments.
    const platform::testing::ShellExecuteCall call{hwnd,
                                                   verb,
                                                   file,
                                                   parameters ? parameters : u"",
                                                   directory ? directory : u"",
                                                   showCmd,
                                                   platform::FromQString(url.toString(QUrl::FullyEncoded))};
    bool launched = false;
    platform::RunOnUiThread([&] {
        platform::testing::ShellExecuteHandler handler;
        {
            std::lock_guard lock(platform::g_handlerMutex);
            handler = platform::g_shellHandler;
        }
        launched = handler ? handler(call) : QDesktopServices::openUrl(url);
    });
    // Callers of ShellExecute read any value above 32 as success. A failed launch is reported as
    // no association.
    return platform::ShellResult(launched ? 42 : SE_ERR_NOASSOC);
}
