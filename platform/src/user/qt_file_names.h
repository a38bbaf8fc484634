// File names between Qt and the platform. Qt keeps file names as text and turns bytes that are
// not UTF-8 into U+FFFD; where Qt lets us reach the bytes, we take them whole (unicode.h).
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace platform {

// The local file a file: address names, from its percent-encoded bytes.
std::u16string FileNameFromUrl(const QUrl& url);
// A file: address for the exact bytes of an absolute path.
QUrl UrlFromFileName(const std::string& bytes);
// A path that Qt gave as text (its file dialogs), as the file system names it: each part that
// holds U+FFFD is looked up among the names of its folder that Qt shows the same way. None when
// that is not exactly one name, so that no other file is ever taken for it.
std::optional<std::u16string> FileNameFromQt(const QString& path);

}  // namespace platform
