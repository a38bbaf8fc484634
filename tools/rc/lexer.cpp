/*
 * Splits one logical line of a resource script into identifier, number, string and punctuation
 * tokens. SkipQuoted finds where a string literal ends. DecodeString then resolves its escapes and
 * doubled quotes and, only when utf8 is set, decodes UTF-8 through DecodeUtf8 and AppendCodePoint
 * into UTF-16. ParseNumber evaluates number spellings into 32-bit values, and ToUtf8 converts
 * decoded UTF-16 back to UTF-8. Every malformed input throws ScriptError at the line's location.
 */
#include "lexer.h"

#include <cctype>

#include "script_error.h"

namespace rc {
namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Code points above the BMP become a surrogate pair. For U+1F600, c - 0x10000 = 0xF600, so the
// high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Decodes the UTF-8 sequence at text[i], advancing i; throws on a malformed sequence.
char32_t DecodeUtf8(std::string_view text, std::size_t& i, const Location& where)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    char32_t c = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would exceed
    // U+10FFFF, so both fall to the error below, as do stray continuation bytes 0x80 to 0xBF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        throw ScriptError(where, "invalid UTF-8 in string literal");
    }
    // A sequence cut off by the end of the body is rejected before any continuation byte is read.
    if (i + length > text.size())
        throw ScriptError(where, "invalid UTF-8 in string literal");
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            throw ScriptError(where, "invalid UTF-8 in string literal");
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, this rejects overlong forms: E0 80 80 decodes to 0, which is
    // below 0x800. It also rejects surrogate code points and values above U+10FFFF.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        throw ScriptError(where, "invalid UTF-8 in string literal");
    i += length;
    return c;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Only called after IsHexDigit, so any non-digit here is a letter from a to f in either case.
int HexValue(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10; }

// The characters between the quotes of a string literal, with its escapes resolved. In a
// narrow literal \x takes up to two hex digits, in a wide (L"...") one up to four.
std::u16string DecodeString(std::string_view body, bool wide, const Location& where, bool utf8)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        // SkipQuoted only lets a quote inside the body as the first of a doubled pair, so both
        // characters are consumed for one quote.
        if (c == '"') {  // the first of a doubled quote
            out.push_back(u'"');
            i += 2;
        } else if (c == '\\' && i + 1 < body.size()) {
            const char e = body[i + 1];
            i += 2;
            switch (e) {
            case 'n': out.push_back(u'\n'); break;
            case 'r': out.push_back(u'\r'); break;
            case 't': out.push_back(u'\t'); break;
            case 'a': out.push_back(u'\b'); break;  // rc's menu right-alignment mark
            case '\\': out.push_back(u'\\'); break;
            case '"': out.push_back(u'"'); break;
            case 'x':
            case 'X': {
                const std::size_t maxDigits = wide ? 4 : 2;
                std::uint32_t value = 0;
                std::size_t digits = 0;
                // The digit limit stops the escape. In a narrow literal, \x414 gives A followed by
                // the character 4; in a wide one it takes all three digits, giving 0x414.
                while (digits < maxDigits && i < body.size() && IsHexDigit(body[i])) {
                    value = value * 16 + HexValue(body[i]);
                    ++i;
                    ++digits;
                }
                if (digits == 0)
                    throw ScriptError(where, "\\x without hex digits in string literal");
                out.push_back(static_cast<char16_t>(value));
                break;
            }
            default:
                // An octal escape takes up to three digits, so \101 is 65, which is A. A value as
                // large as \777 = 511 is stored whole in the UTF-16 unit.
                if (e >= '0' && e <= '7') {
                    std::uint32_t value = e - '0';
                    for (int digits = 1; digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++digits)
                        value = value * 8 + (body[i++] - '0');
                    out.push_back(static_cast<char16_t>(value));
                } else {  // not an escape: rc keeps both characters
                    out.push_back(u'\\');
                    // Stepping back one makes the character after the backslash be read again as
                    // plain text, so \q yields a backslash and then q.
                    --i;
                }
            }
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // Bytes of 0x80 and above are only accepted once the script has switched to UTF-8.
            // Without that, their meaning is not defined here.
            if (!utf8)
                throw ScriptError(where, "text outside ASCII needs #pragma code_page(65001) before it");
            AppendCodePoint(out, DecodeUtf8(body, i, where));
        } else {
            out.push_back(static_cast<char16_t>(c));
            ++i;
        }
    }
    return out;
}

std::uint32_t ParseNumber(const std::string& spelling, const Location& where)
{
    std::size_t i = 0;
    unsigned base = 10;
    // A leading 0x means hex. Any other leading 0 followed by more characters means octal, so 010
    // is 8 and 09 fails on digit 9. A lone 0 stays decimal.
    if (spelling.size() > 1 && spelling[0] == '0' && (spelling[1] == 'x' || spelling[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (spelling.size() > 1 && spelling[0] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    const std::size_t firstDigit = i;
    for (; i < spelling.size(); ++i) {
        const char c = spelling[i];
        unsigned digit = 0;
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = c - '0';
        else if (base == 16 && IsHexDigit(c))
            digit = HexValue(c);
        else
            break;
        if (digit >= base)
            throw ScriptError(where, "invalid number '" + spelling + "'");
        value = value * base + digit;
        // The 64-bit accumulator is checked after every digit, so 0x100000000 is rejected rather
        // than wrapping.
        if (value > 0xFFFFFFFFu)
            throw ScriptError(where, "number '" + spelling + "' does not fit in 32 bits");
    }
    // Catches spellings with no digits after the prefix, such as 0x or 0xL.
    if (i == firstDigit)
        throw ScriptError(where, "invalid number '" + spelling + "'");
    for (; i < spelling.size(); ++i) {  // suffixes: 1L, 0x10U, ...
        const char c = spelling[i];
        if (c != 'l' && c != 'L' && c != 'u' && c != 'U')
            throw ScriptError(where, "invalid number '" + spelling + "'");
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// A backslash always skips the character after it, so an escaped quote never ends the literal.
// Doubled quotes count only inside double quotes, not in character literals.
std::size_t SkipQuoted(std::string_view text, std::size_t start)
{
    const char quote = text[start];
    std::size_t i = start + 1;
    while (i < text.size()) {
        if (text[i] == '\\') {
            i += 2;
        } else if (text[i] == quote) {
            if (quote == '"' && i + 1 < text.size() && text[i + 1] == '"')
                i += 2;
            else
                return i + 1;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

std::vector<Token> Tokenize(std::string_view line, const Location& where, bool utf8)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // There is no newline among these, because the input is a single logical line.
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r') {
            ++i;
            continue;
        }
        Token token;
        token.where = where;
        // L or l followed directly by a quote starts a wide string. Otherwise the letter falls
        // through to the identifier branch.
        const bool wideString = (c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"';
        if (c == '"' || wideString) {
            const std::size_t open = wideString ? i + 1 : i;
            const std::size_t end = SkipQuoted(line, open);
            if (end == std::string_view::npos)
                throw ScriptError(where, "string literal is not closed on its line");
            token.kind = TokenKind::String;
            token.text = std::string(line.substr(i, end - i));
            // token.text keeps the full spelling, including any L and both quotes. The body passed
            // here is only what lies between the quotes: from open + 1 to end - 1, which is end -
            // open - 2 characters.
            token.string = DecodeString(line.substr(open + 1, end - open - 2), wideString, where, utf8);
            i = end;
        } else if (IsIdentifierStart(c)) {
            const std::size_t start = i;
            while (i < line.size() && IsIdentifierChar(line[i]))
                ++i;
            token.kind = TokenKind::Identifier;
            token.text = std::string(line.substr(start, i - start));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = i;
            // A number takes every identifier character, so suffixes and hex letters stay in one
            // token, and a spelling such as 12abc reaches ParseNumber and fails there.
            while (i < line.size() && IsIdentifierChar(line[i]))
                ++i;
            token.kind = TokenKind::Number;
            token.text = std::string(line.substr(start, i - start));
            token.value = ParseNumber(token.text, where);
        } else {
            static constexpr std::string_view twoCharacter[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
            static constexpr std::string_view oneCharacter = ",|&+-~(){}!*/%<>=^?:#";
            token.kind = TokenKind::Punct;
            // Two-character operators are tried first, so << is never read as two separate <
            // tokens.
            for (std::string_view op : twoCharacter) {
                if (line.substr(i, 2) == op) {
                    token.text = std::string(op);
                    break;
                }
            }
            if (token.text.empty()) {
                if (oneCharacter.find(c) == std::string_view::npos) {
                    // Non-ASCII bytes get their own message, because outside a string they are
                    // never allowed, even in UTF-8 scripts.
                    if (static_cast<unsigned char>(c) >= 0x80)
                        throw ScriptError(where, "text outside ASCII is only allowed in string literals");
                    throw ScriptError(where, std::string("unexpected character '") + c + "'");
                }
                token.text = std::string(1, c);
            }
            i += token.text.size();
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Only a high surrogate followed by a low one is combined. Any other unit, including an unpaired
// surrogate, is encoded on its own as a three-byte sequence.
std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace rc
