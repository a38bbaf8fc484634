// CString, CStringArray and code-page conversion.
#include "platform/strings.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kernel/unicode.h"

namespace {

std::size_t WideLength(const WCHAR* text)
{
    return text ? std::char_traits<WCHAR>::length(text) : 0;
}

WCHAR FoldCase(WCHAR ch, bool upper)
{
    // Letter case of the characters the program deals with: ASCII, Latin-1, Greek, Cyrillic.
    if (upper) {
        // Lower and upper case sit a fixed offset apart in each block: in ASCII and Latin-1 it is
        // 0x20, so u'b' (0x62) becomes 0x42, and 0xF7 inside the range is left alone.
        if ((ch >= u'a' && ch <= u'z') || (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)) return ch - 0x20;
        // 0x3C2 and 0x3A2 are excluded in both directions, so neither maps onto the other.
        if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2) return ch - 0x20;
        if (ch >= 0x430 && ch <= 0x44F) return ch - 0x20;
        if (ch >= 0x450 && ch <= 0x45F) return ch - 0x50;
    } else {
        if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return ch + 0x20;
        if (ch >= 0x391 && ch <= 0x3A9 && ch != 0x3A2) return ch + 0x20;
        if (ch >= 0x410 && ch <= 0x42F) return ch + 0x20;
        if (ch >= 0x400 && ch <= 0x40F) return ch + 0x50;
    }
    // Any character outside these ranges comes back unchanged, so CompareNoCase folds only these.
    return ch;
}

// Expands one printf conversion of a wide format into out; returns false on an unknown one.
struct FormatSpec {
    // Flags, width and precision are kept as text to rebuild a narrow printf format; precision
    // keeps its leading '.', so "." alone means precision 0.
    std::string flags;
    std::string width;
    std::string precision;
    std::string length;
    char conversion = 0;
};

// A %c or %s cell padded with blanks to the conversion's width, on the left unless "-".
void PadToWidth(std::u16string& cell, const FormatSpec& spec)
{
    // Width "5" pads "ab" to "   ab", or to "ab   " with the '-' flag; a cell already that wide is
    // left as it is.
    const std::size_t width = spec.width.empty() ? 0 : std::stoul(spec.width);
    if (cell.size() >= width) return;
    const std::u16string pad(width - cell.size(), u' ');
    cell = spec.flags.find('-') != std::string::npos ? cell + pad : pad + cell;
}

void AppendAscii(std::u16string& out, const char* text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

// Walks the format once, copying literal units and turning "%%" into '%', and for each conversion
// parses flags, width, precision and length before reading its argument, after any '*' width or
// precision arguments.
void FormatV(std::u16string& out, const WCHAR* format, va_list args)
{
    if (!format) return;
    for (const WCHAR* p = format; *p;) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        FormatSpec spec;
        auto take = [&](std::string& field, auto accept) {
            while (*p && *p < 0x80 && accept(static_cast<char>(*p))) field.push_back(static_cast<char>(*p++));
        };
        take(spec.flags, [](char c) { return std::strchr("-+ #0", c) != nullptr; });
        if (*p == u'*') {
            // A '*' width is read from the argument list before the value itself, in printf's
            // order.
            spec.width = std::to_string(va_arg(args, int));
            ++p;
        } else {
            take(spec.width, [](char c) { return c >= '0' && c <= '9'; });
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                spec.precision = "." + std::to_string(va_arg(args, int));
                ++p;
            } else {
                spec.precision = ".";
                take(spec.precision, [](char c) { return c >= '0' && c <= '9'; });
            }
        }
        // "I64" is read as "ll"; the && stops at a terminator before reading past it.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            spec.length = "ll";
            p += 3;
        } else {
            take(spec.length, [](char c) { return c == 'h' || c == 'l' || c == 'z' || c == 'j' || c == 't'; });
        }
        // A format ending inside a conversion stops output there.
        if (!*p) break;
        spec.conversion = *p < 0x80 ? static_cast<char>(*p) : '?';
        ++p;

        const std::string head = "%" + spec.flags + spec.width + spec.precision;
        char buffer[512];
        int n = 0;
        switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // Every integer is printed with "ll", so the argument is widened first; unsigned ones
            // are zero-extended from their own width, so with a 32-bit int, %u with -1 prints
            // 4294967295.
            const std::string f = head + "ll" + spec.conversion;
            const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
            long long value = 0;
            if (spec.length == "ll" || spec.length == "j") {
                value = va_arg(args, long long);
            } else if (spec.length == "l" || spec.length == "z" || spec.length == "t") {
                long v = va_arg(args, long);
                value = isSigned ? v : static_cast<long long>(static_cast<unsigned long>(v));
            } else {
                int v = va_arg(args, int);
                // The "h" and "hh" lengths cut the promoted int back down: %hd with 70000 prints
                // 4464, and %hhu with 300 prints 44.
                if (spec.length == "h") v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
                if (spec.length == "hh") v = isSigned ? static_cast<signed char>(v) : static_cast<unsigned char>(v);
                value = isSigned ? v : static_cast<long long>(static_cast<unsigned int>(v));
            }
            n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
            break;
        }
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'e':
        case 'E':
            // Floating conversions always read a double, since no length prefix is passed on.
            n = std::snprintf(buffer, sizeof buffer, (head + spec.conversion).c_str(), va_arg(args, double));
            break;
        case 'p':
            n = std::snprintf(buffer, sizeof buffer, (head + 'p').c_str(), va_arg(args, void*));
            break;
        case 'c': {
            // The int-promoted argument is kept as one UTF-16 unit; continue skips the narrow
            // buffer below.
            const WCHAR ch = static_cast<WCHAR>(va_arg(args, int));
            std::u16string cell(1, ch);
            PadToWidth(cell, spec);
            out += cell;
            continue;
        }
        case 's': {
            std::u16string text;
            // "%hs" takes a UTF-8 narrow string and anything else a wide one; a null pointer
            // prints "(null)".
            if (spec.length == "h") {
                const char* s = va_arg(args, const char*);
                text = platform::Utf8ToUtf16(s ? std::string_view(s) : std::string_view("(null)"));
            } else {
                const WCHAR* s = va_arg(args, const WCHAR*);
                text = s ? std::u16string(s) : std::u16string(u"(null)");
            }
            if (!spec.precision.empty()) {
                // Precision counts UTF-16 units: ".3" keeps the first 3, and "." alone keeps none.
                const std::size_t limit = spec.precision.size() > 1 ? std::stoul(spec.precision.substr(1)) : 0;
                if (text.size() > limit) text.resize(limit);
            }
            PadToWidth(text, spec);
            out += text;
            continue;
        }
        default:
            continue;  // unknown conversion: dropped, as nothing sensible can be read for it
        }
        // snprintf's result may exceed the buffer, so at most 511 characters are taken; a negative
        // result appends nothing.
        if (n > 0) AppendAscii(out, buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    }
}

}  // namespace

// Null pointers act as the empty string in this and the other constructors and operators.
CString::CString(const WCHAR* text) : m_text(text ? text : u"") {}

// A non-null text must hold at least length units; a length of 0 or below gives an empty string.
CString::CString(const WCHAR* text, int length)
    : m_text(text && length > 0 ? std::u16string(text, static_cast<std::size_t>(length)) : std::u16string())
{
}

CString::CString(WCHAR ch, int repeat) : m_text(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, ch) {}

CString& CString::operator=(const WCHAR* text)
{
    m_text = text ? text : u"";
    return *this;
}

CString& CString::operator+=(const CString& text)
{
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(const WCHAR* text)
{
    if (text) m_text += text;
    return *this;
}

CString& CString::operator+=(WCHAR ch)
{
    m_text.push_back(ch);
    return *this;
}

CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
CString operator+(const CString& a, const WCHAR* b) { return CString(a.m_text + (b ? b : u"")); }
CString operator+(const WCHAR* a, const CString& b) { return CString((a ? a : u"") + b.m_text); }
CString operator+(const CString& a, WCHAR b) { return CString(a.m_text + b); }
bool operator==(const CString& a, const WCHAR* b) { return a.m_text == (b ? b : u""); }

// Orders by raw UTF-16 unit values and reduces the result to -1, 0 or 1.
int CString::Compare(const WCHAR* other) const
{
    const int c = m_text.compare(other ? other : u"");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Both sides are lowered copies, so "ABC" against "abd" gives -1; only FoldCase's ranges ignore
// case.
int CString::CompareNoCase(const WCHAR* other) const
{
    CString a(*this), b(other);
    return a.MakeLower().Compare(b.MakeLower());
}

int CString::Find(WCHAR ch, int start) const
{
    // A start at or past the end returns -1, unlike the substring search, which allows start equal
    // to the length.
    if (start < 0 || start >= GetLength()) return -1;
    const auto i = m_text.find(ch, static_cast<std::size_t>(start));
    return i == std::u16string::npos ? -1 : static_cast<int>(i);
}

int CString::Find(const WCHAR* sub, int start) const
{
    if (!sub || start < 0 || start > GetLength()) return -1;
    const auto i = m_text.find(sub, static_cast<std::size_t>(start));
    return i == std::u16string::npos ? -1 : static_cast<int>(i);
}

int CString::ReverseFind(WCHAR ch) const
{
    const auto i = m_text.rfind(ch);
    return i == std::u16string::npos ? -1 : static_cast<int>(i);
}

CString CString::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    // count is clamped to the string, so Left(-1) is empty and Left(100) is the whole text.
    return CString(m_text.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    // Right(3) of "hello" takes from index 5 - 3 = 2, giving "llo".
    return CString(m_text.substr(static_cast<std::size_t>(GetLength() - count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    // count is clamped to what follows first: Mid(3, 10) of "hello" gives "lo", and Mid(9, 1)
    // gives empty.
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString& CString::MakeLower()
{
    for (auto& ch : m_text) ch = FoldCase(ch, false);
    return *this;
}

CString& CString::MakeUpper()
{
    for (auto& ch : m_text) ch = FoldCase(ch, true);
    return *this;
}

void CString::Format(const WCHAR* format, ...)
{
    // The result is built apart and moved in, so m_text is untouched until formatting ends and may
    // itself be an argument.
    std::u16string out;
    va_list args;
    va_start(args, format);
    FormatV(out, format, args);
    va_end(args);
    m_text = std::move(out);
}

void CString::AppendFormat(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(m_text, format, args);
    va_end(args);
}

WCHAR* CString::GetBuffer(int minLength)
{
    // The buffer only grows, with new units zero; the pointer lasts until the text next changes,
    // and ReleaseBuffer sets the final length.
    if (minLength > GetLength()) m_text.resize(static_cast<std::size_t>(minLength));
    return m_text.data();
}

WCHAR* CString::GetBufferSetLength(int length)
{
    m_text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0) {
        // With a negative length the text ends at its first NUL: GetBuffer(260), writing "abc" and
        // its terminator, then ReleaseBuffer(-1) leaves length 3.
        newLength = static_cast<int>(WideLength(m_text.c_str()));
    }
    // A length beyond the current one is ignored, so releasing can only shorten the text.
    m_text.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
}


void CStringArray::InsertAt(int index, const CString& item)
{
    // An index past either end is clamped, so a large one appends and a negative one prepends.
    index = std::clamp(index, 0, GetSize());
    m_items.insert(m_items.begin() + index, item);
}

void CStringArray::RemoveAt(int index, int count)
{
    // An out-of-range index or non-positive count does nothing; count is cut to the items that
    // remain.
    if (index < 0 || count <= 0 || index >= GetSize()) return;
    count = std::min(count, GetSize() - index);
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
}

namespace {

bool LocaleIsUtf8()
{
    // The answer follows the locale set with setlocale; a program that never calls it runs in the
    // "C" locale.
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Converts through iconv between UTF-16 and the locale's character set. Characters the
// character set lacks become the default character, as Windows does without flags.
std::string Utf16ToLocale(std::u16string_view text, char defaultChar, bool* usedDefault)
{
    std::string out;
    iconv_t cd = iconv_open(nl_langinfo(CODESET), "UTF-16LE");
    // If iconv cannot open the locale's character set, ASCII passes through and every other unit
    // becomes the default character.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char16_t ch : text) {
            const bool ascii = ch < 0x80;
            out.push_back(ascii ? static_cast<char>(ch) : defaultChar);
            if (!ascii && usedDefault) *usedDefault = true;
        }
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        // One character is converted per call, a high surrogate with a following unit taking two
        // units, so an unconvertible character costs only itself.
        const std::size_t units = (i + 1 < text.size() && (text[i] & 0xFC00) == 0xD800) ? 2 : 1;
        char in[4];
        std::memcpy(in, &text[i], units * 2);
        char buffer[16];
        char* inPtr = in;
        std::size_t inLeft = units * 2;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            out.push_back(defaultChar);
            if (usedDefault) *usedDefault = true;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        }
        i += units;
    }
    iconv_close(cd);
    return out;
}

std::u16string LocaleToUtf16(std::string_view bytes)
{
    std::u16string out;
    iconv_t cd = iconv_open("UTF-16LE", nl_langinfo(CODESET));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char c : bytes) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : 0xFFFD);
        return out;
    }
    std::string in(bytes);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    // Output is drained 256 units at a time: E2BIG only means the buffer filled, so the loop runs
    // again after appending it.
    while (inLeft > 0) {
        char16_t buffer[256];
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(reinterpret_cast<char16_t*>(outPtr) - buffer));
        // Any other failure, such as an invalid or truncated sequence, replaces one byte with
        // U+FFFD and resumes after it.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.push_back(0xFFFD);  // skip one undecodable byte
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

template <typename Unit>
int CopyOut(const std::basic_string<Unit>& converted, Unit* dest, int destSize)
{
    const int needed = static_cast<int>(converted.size());
    // A destSize of 0 asks only for the size and writes nothing; no terminator is added beyond
    // what the source held.
    if (destSize == 0) return needed;
    if (!dest || destSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(converted.begin(), converted.end(), dest);
    return needed;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const WCHAR* source, int sourceLength, char* dest,
                        int destSize, const char* defaultChar, BOOL* usedDefaultChar)
{
    if (!source || sourceLength == 0 || sourceLength < -1 || destSize < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A length of -1 includes the terminator, so L"ab" yields 3 units and a 3-byte result ending
    // in NUL.
    const std::size_t n = sourceLength == -1 ? WideLength(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::u16string_view text(source, n);
    std::string converted;
    bool usedDefault = false;
    // The system code pages use plain UTF-8 in a UTF-8 locale and iconv otherwise; any code page
    // other than these and CP_UTF8 is rejected.
    if (codePage == CP_UTF8 || ((codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) && LocaleIsUtf8())) {
        converted = platform::Utf16ToUtf8(text);
    } else if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) {
        converted = Utf16ToLocale(text, defaultChar ? *defaultChar : '?', &usedDefault);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only the iconv path can set this; the UTF-8 path always reports FALSE.
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return CopyOut(converted, dest, destSize);
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* source, int sourceLength, WCHAR* dest,
                        int destSize)
{
    if (!source || sourceLength == 0 || sourceLength < -1 || destSize < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t n = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
    const std::string_view bytes(source, n);
    std::u16string converted;
    if (codePage == CP_UTF8 || ((codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) && LocaleIsUtf8())) {
        converted = platform::Utf8ToUtf16(bytes);
    } else if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) {
        converted = LocaleToUtf16(bytes);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(converted, dest, destSize);
}
