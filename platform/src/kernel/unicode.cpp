/*
 * Converts between UTF-8 and UTF-16 with a byte escape. Decoding turns each byte that starts no
 * well-formed sequence into U+DC00 plus that byte, and encoding turns such a unit back into the
 * same byte. Surrogate pairs become four-byte sequences. Utf16ToUtf8 writes U+FFFD for any other
 * lone surrogate, while FileNameBytes refuses the whole string.
 */
#include "kernel/unicode.h"

namespace platform {
namespace {

constexpr char16_t kByteEscape = 0xDC00;

// Bytes below 0x80 always decode as single-byte characters, so only 0x80 to 0xFF ever need an
// escape.
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

void AppendUtf8(std::string& out, char32_t cp)
{
    // For example, U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Writes text as UTF-8 into out; false at the first unpaired surrogate that is not an escaped
// byte when strict, else U+FFFD for it.
bool ToUtf8(std::u16string_view text, bool strict, std::string& out)
{
    // Each UTF-16 unit yields at most three bytes; a pair yields four bytes for two units, so this
    // is an upper bound.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The pair test comes first, so a high surrogate followed by U+DC80..U+DCFF is read as one
        // character, not as an escaped byte. For example, D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsEscapedByte(text[i])) {
            out.push_back(static_cast<char>(text[i] - kByteEscape));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return true;
}

// The length of the well-formed UTF-8 sequence at s[0..n), or 0 when there is none.
std::size_t SequenceLength(const unsigned char* s, std::size_t n)
{
    const unsigned char b = s[0];
    if (b < 0x80) return 1;
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of input, or a second byte out of range, gives 0. For example,
    // E0 80 80 is refused because 0x80 is below 0xA0. The lead bytes C0, C1 and F5..FF fall into
    // the else branch above and are never accepted.
    if (n < need + 1 || s[1] < low || s[1] > high) return 0;
    for (std::size_t k = 2; k <= need; ++k)
        if ((s[k] & 0xC0) != 0x80) return 0;
    return need + 1;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // With strict false, ToUtf8 cannot fail, so its result is not checked.
    ToUtf8(text, false, out);
    return out;
}

std::optional<std::string> FileNameBytes(std::u16string_view text)
{
    std::string out;
    if (!ToUtf8(text, true, out)) return std::nullopt;
    return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes)
{
    std::u16string out;
    // No UTF-8 sequence gives more UTF-16 units than it has bytes, so this reserve is an upper
    // bound.
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = SequenceLength(s + i, n - i);
        if (len == 0) {
            out.push_back(static_cast<char16_t>(kByteEscape + s[i]));  // a byte of no character
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For example, C3 A9 gives (3 << 6) | 0x29 = U+00E9.
        char32_t cp = len == 1 ? s[i] : s[i] & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        // Only four-byte sequences decode above U+FFFF; they split into a high and a low
        // surrogate.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

}  // namespace platform
