// UTF-8 <-> UTF-16 for the platform's own use (file names, Qt strings, code pages).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Unpaired surrogates and malformed bytes become U+FFFD, as Windows converts them.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace platform
