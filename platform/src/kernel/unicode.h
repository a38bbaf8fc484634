// UTF-8 <-> UTF-16 for the platform's own use (file names, Qt strings, code pages).
//
// File names are bytes: a byte that is not part of well-formed UTF-8 travels in UTF-16 as the
// lone low surrogate U+DC00 + byte (U+DC80 to U+DCFF), and goes back out as that very byte, so
// every byte string comes back unchanged. A lone U+DC80 to U+DCFF is always taken for such a
// byte, wherever it came from. Any other unpaired surrogate cannot stand for a byte: text
// conversion writes U+FFFD for it, as Windows does, and a file name with one names no file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);
// The exact bytes of a file name; none when it holds an unpaired surrogate that is not a byte.
std::optional<std::string> FileNameBytes(std::u16string_view text);

}  // namespace platform
