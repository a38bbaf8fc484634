// Our UTF-16 text and Qt's: QString holds UTF-16 too, so both ways are plain copies.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString ToQString(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

inline std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace platform
