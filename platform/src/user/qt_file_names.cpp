/*
 * Converts file names between Qt's text and the byte names the file system holds. Addresses go
 * through their percent-encoded bytes. Dialog paths that Qt has already decoded are rebuilt part
 * by part, from the folder entry that Qt shows under the same text.
 */
#include "user/qt_file_names.h"

#include <dirent.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include "kernel/unicode.h"
#include "user/qt_text.h"

namespace platform {
namespace {

// The one entry of the folder that Qt shows as `shown`; none when there are none or several.
std::optional<std::string> EntryShownAs(const std::string& folder, const QString& shown)
{
    // A failed open gives no match, so the caller gives up on the whole path.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (QFile::decodeName(entry->d_name) != shown) continue;
        found = entry->d_name;
        ++matches;
    }
    ::closedir(dir);
    // Two entries that decode to the same text are refused rather than chosen between.
    return matches == 1 ? found : std::nullopt;
}

}  // namespace

std::u16string FileNameFromUrl(const QUrl& url)
{
    if (!url.isLocalFile() || !url.host().isEmpty()) return FromQString(url.toLocalFile());
    // FullyEncoded keeps the percent escapes, so decoding them here gives back the exact bytes,
    // including those that are not UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return Utf8ToUtf16(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QUrl UrlFromFileName(const std::string& bytes)
{
    const QByteArray path = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/");
    return QUrl::fromEncoded("file://" + path, QUrl::StrictMode);
}

std::optional<std::u16string> FileNameFromQt(const QString& path)
{
    if (!path.contains(QChar(0xFFFD))) return FromQString(path);
    const QStringList parts = path.split(u'/');
    std::string bytes;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) bytes += '/';
        const QString& part = parts[i];
        if (!part.contains(QChar(0xFFFD))) {
            bytes += part.toStdString();
            continue;
        }
        // bytes is the folder built so far, ending in '/': for "/a/x", x is looked up in "/a/".
        const std::optional<std::string> entry = EntryShownAs(bytes.empty() ? std::string(".") : bytes, part);
        if (!entry) return std::nullopt;
        bytes += *entry;
    }
    return Utf8ToUtf16(bytes);
}

}  // namespace platform
