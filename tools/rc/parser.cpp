/*
 * Turns the preprocessed token stream into a Script through a recursive-descent Parser that walks
 * m_tokens with a single cursor, m_pos. Parse dispatches each top-level statement. LANGUAGE
 * updates m_language, which later dialogs, string tables and file resources take as their default.
 * STRINGTABLE adds string entries, and anything else must be a numbered DIALOG, DIALOGEX, BITMAP
 * or ICON. Number arguments go through a C-like expression grammar, and styles go through Style,
 * which adds NOT. Errors throw ScriptError at the offending token, or at m_end once tokens run
 * out.
 */
#include "parser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "preprocessor.h"
#include "script_error.h"

namespace rc {
namespace {

// Win32 window and dialog style bits, used to build rc's default styles for dialogs and controls.
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t DS_SETFONT = 0x0040;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint16_t kDefaultLanguage = 0x0409;  // rc's, until a LANGUAGE statement

// A control statement and what rc gives its control without being asked: every control is
// WS_CHILD | WS_VISIBLE, plus the statement's own default; a style in the script adds to that
// and NOT takes bits away.
struct ControlKind {
    std::string_view keyword;
    std::u16string_view className;  // empty: CONTROL names its class
    std::uint32_t defaultStyle;
    bool hasText;
};

// Control looks up the statement's keyword in this table; CONTROL alone has an empty class.
// PUSHBUTTON, for example, starts from WS_CHILD | WS_VISIBLE | WS_TABSTOP = 0x50010000.
constexpr ControlKind kControlKinds[] = {
    {"CONTROL", u"", 0, true},
    {"PUSHBUTTON", u"BUTTON", 0x0 | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", u"BUTTON", 0x1 | WS_TABSTOP, true},
    {"PUSHBOX", u"BUTTON", 0xA | WS_TABSTOP, true},
    {"CHECKBOX", u"BUTTON", 0x2 | WS_TABSTOP, true},
    {"AUTOCHECKBOX", u"BUTTON", 0x3 | WS_TABSTOP, true},
    {"STATE3", u"BUTTON", 0x5 | WS_TABSTOP, true},
    {"AUTO3STATE", u"BUTTON", 0x6 | WS_TABSTOP, true},
    {"RADIOBUTTON", u"BUTTON", 0x4 | WS_TABSTOP, true},
    {"AUTORADIOBUTTON", u"BUTTON", 0x9 | WS_TABSTOP, true},
    {"GROUPBOX", u"BUTTON", 0x7, true},
    {"LTEXT", u"STATIC", 0x0 | WS_GROUP, true},
    {"CTEXT", u"STATIC", 0x1 | WS_GROUP, true},
    {"RTEXT", u"STATIC", 0x2 | WS_GROUP, true},
    {"EDITTEXT", u"EDIT", 0x0 | WS_BORDER | WS_TABSTOP, false},
    {"COMBOBOX", u"COMBOBOX", 0x1 | WS_TABSTOP, false},
    {"LISTBOX", u"LISTBOX", 0x1 | WS_BORDER, false},
    {"SCROLLBAR", u"SCROLLBAR", 0x0, false},
};

// The window classes rc knows by name or by number; CONTROL may name them in any letter case.
constexpr std::u16string_view kPredefinedClasses[] = {u"BUTTON", u"EDIT", u"STATIC", u"LISTBOX", u"SCROLLBAR", u"COMBOBOX"};

// Memory options from older scripts are accepted and ignored wherever SkipMemoryOptions runs.
constexpr std::string_view kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE",
                                               "PURE", "IMPURE", "SHARED", "NONSHARED", "NONDISCARDABLE"};

// Types that are recognised only so they can be rejected with a clear message, rather than
// reported as a bad resource type.
constexpr std::string_view kUnsupportedTypes[] = {"MENU", "MENUEX", "ACCELERATORS", "VERSIONINFO", "RCDATA",
                                                  "CURSOR", "FONT", "MESSAGETABLE", "HTML", "TEXTINCLUDE",
                                                  "DLGINIT", "TOOLBAR", "AFX_DIALOG_LAYOUT", "DESIGNINFO",
                                                  "PLUGPLAY", "VXD", "ANICURSOR", "ANIICON", "DLGINCLUDE"};

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::u16string UpperAscii(std::u16string_view s)
{
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

std::string Describe(const Token& token)
{
    return token.kind == TokenKind::String ? "string " + token.text : "'" + token.text + "'";
}

// Little-endian: the bytes 28 00 00 00 read as 40. The caller must make sure that at + 4 is within
// bytes.
std::uint32_t ReadU32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t ReadU16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Needs the BM signature, an info-header size from the known list, that header lying inside the
// file, and a pixel offset (at byte 10) no further than the end. 26 bytes is the 14-byte file
// header plus the smallest 12-byte info header.
bool IsBmpFile(const std::string& bytes)
{
    if (bytes.size() < 26 || bytes.compare(0, 2, "BM") != 0)
        return false;
    const std::uint32_t headerSize = ReadU32(bytes, 14);
    const bool knownHeader = headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                             headerSize == 108 || headerSize == 124;
    return knownHeader && 14 + headerSize <= bytes.size() && ReadU32(bytes, 10) <= bytes.size();
}

// The header must have reserved 0, type 1 and at least one entry. Each 16-byte directory entry
// carries a size at +8 and an offset at +12, which must lie inside the file. Two entries, for
// example, need 6 + 32 = 38 bytes.
bool IsIconFile(const std::string& bytes)
{
    if (bytes.size() < 6 || ReadU16(bytes, 0) != 0 || ReadU16(bytes, 2) != 1)
        return false;
    const std::size_t count = ReadU16(bytes, 4);
    if (count == 0 || bytes.size() < 6 + 16 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t size = ReadU32(bytes, 6 + 16 * i + 8);
        // Held in 64 bits, so offset + size cannot wrap around and pass the bounds check.
        const std::uint64_t offset = ReadU32(bytes, 6 + 16 * i + 12);
        if (size == 0 || offset + size > bytes.size())
            return false;
    }
    return true;
}

class Parser {
public:
    // Only a reference to the tokens is kept, so they must outlive the parser, as they do in
    // ParseScript.
    Parser(const std::vector<Token>& tokens, const Location& end) : m_tokens(tokens), m_end(end) {}

    Script Parse()
    {
        while (!AtEnd()) {
            const Token& token = Peek();
            if (IsKeyword(token, "LANGUAGE")) {
                ++m_pos;
                m_language = Language();
            } else if (IsKeyword(token, "STRINGTABLE")) {
                ++m_pos;
                StringTable();
            } else {
                Resource();
            }
        }
        // Strings end up ordered by id whatever order the tables listed them in. Ids are unique,
        // because StringTable rejects duplicates.
        std::sort(m_script.strings.begin(), m_script.strings.end(),
                  [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
        return std::move(m_script);
    }

private:
    // Tokens

    bool AtEnd() const { return m_pos >= m_tokens.size(); }
    const Token& Peek() const { return m_tokens[m_pos]; }

    // Every read goes through here once tokens may have run out, so the error names what was
    // expected and points to the end of the script.
    const Token& Next(const std::string& expected)
    {
        if (AtEnd())
            throw ScriptError(m_end, "the script ends where " + expected + " should follow");
        return m_tokens[m_pos++];
    }

    [[noreturn]] void Unexpected(const Token& token, const std::string& expected) const
    {
        throw ScriptError(token.where, "expected " + expected + ", found " + Describe(token));
    }

    // Keywords match in any letter case: begin, Begin and BEGIN are the same.
    static bool IsKeyword(const Token& token, std::string_view keyword)
    {
        return token.kind == TokenKind::Identifier && Upper(token.text) == keyword;
    }

    bool AcceptKeyword(std::string_view keyword)
    {
        if (AtEnd() || !IsKeyword(Peek(), keyword))
            return false;
        ++m_pos;
        return true;
    }

    bool Accept(std::string_view punct)
    {
        if (AtEnd() || !Peek().Is(punct))
            return false;
        ++m_pos;
        return true;
    }

    void Expect(std::string_view punct, const std::string& after)
    {
        const Token& token = Next("'" + std::string(punct) + "' after " + after);
        if (!token.Is(punct))
            Unexpected(token, "'" + std::string(punct) + "' after " + after);
    }

    // BEGIN and END are interchangeable with braces, and the two may be mixed.
    bool AcceptBegin() { return AcceptKeyword("BEGIN") || Accept("{"); }
    bool AcceptEnd() { return AcceptKeyword("END") || Accept("}"); }

    void ExpectBegin(const std::string& of)
    {
        if (AtEnd())
            throw ScriptError(m_end, "the script ends where BEGIN of " + of + " should follow");
        if (!AcceptBegin())
            Unexpected(Peek(), "BEGIN of " + of);
    }

    void SkipMemoryOptions()
    {
        while (!AtEnd() && std::any_of(std::begin(kMemoryOptions), std::end(kMemoryOptions),
                                       [&](std::string_view option) { return IsKeyword(Peek(), option); }))
            ++m_pos;
    }

    // Numbers: | below & below + and - below the unary operators, as in C.

    std::uint32_t Expression(const std::string& what)
    {
        // Arithmetic wraps modulo 2^32. 1 | 2 & 3 is 1 | (2 & 3) = 3, and 0 - 1 gives 0xFFFFFFFF.
        std::uint32_t value = AndExpression(what);
        while (Accept("|"))
            value |= AndExpression(what);
        return value;
    }

    std::uint32_t AndExpression(const std::string& what)
    {
        std::uint32_t value = AddExpression(what);
        while (Accept("&"))
            value &= AddExpression(what);
        return value;
    }

    std::uint32_t AddExpression(const std::string& what)
    {
        std::uint32_t value = Unary(what);
        for (;;) {
            if (Accept("+"))
                value += Unary(what);
            else if (Accept("-"))
                value -= Unary(what);
            else
                return value;
        }
    }

    std::uint32_t Unary(const std::string& what)
    {
        const Token& token = Next(what);
        if (token.Is("-"))
            return 0u - Unary(what);
        if (token.Is("~"))
            return ~Unary(what);
        if (token.Is("+"))
            return Unary(what);
        if (token.Is("(")) {
            const std::uint32_t value = Expression(what);
            Expect(")", what);
            return value;
        }
        if (token.kind == TokenKind::Number)
            return token.value;
        if (IsKeyword(token, "NOT"))
            throw ScriptError(token.where, "NOT is only allowed in a style");
        // Names reach this point only if the preprocessor did not replace them with a number.
        if (token.kind == TokenKind::Identifier)
            throw ScriptError(token.where, "'" + token.text + "' is not defined");
        // Unexpected always throws, so control never falls off the end of this function.
        Unexpected(token, what);
    }

    // A style: the terms joined by | set their bits on top of initial, a term NOT x clears x's.
    std::uint32_t Style(std::uint32_t initial, const std::string& what)
    {
        // Starting from PUSHBUTTON's 0x50010000, NOT 0x10000 | 0x1 gives 0x50000001. NOT binds to
        // a single Unary, so NOT 1 | 2 clears bit 1 and sets bit 2.
        std::uint32_t value = initial;
        do {
            if (AcceptKeyword("NOT"))
                value &= ~Unary(what);
            else
                value |= AndExpression(what);
        } while (Accept("|"));
        return value;
    }

    std::uint16_t Id(const std::string& what)
    {
        const Location where = AtEnd() ? m_end : Peek().where;
        const std::uint32_t value = Expression(what);
        const auto asSigned = static_cast<std::int32_t>(value);
        // Values from 0 to 0xFFFF pass, and so do negatives down to -32768, which wrap: -1 becomes
        // 0xFFFF. Both 70000 and -32769 are rejected.
        if (value > 0xFFFF && (asSigned >= 0 || asSigned < -32768))
            throw ScriptError(where, what + " " + std::to_string(static_cast<std::int32_t>(value)) +
                                         " does not fit in 16 bits");
        return static_cast<std::uint16_t>(value);
    }

    std::int16_t Coordinate(const std::string& what)
    {
        const Location where = AtEnd() ? m_end : Peek().where;
        // Coordinates must fit a signed 16-bit value, so -5 passes and 40000 is rejected.
        const auto value = static_cast<std::int32_t>(Expression(what));
        if (value < -32768 || value > 32767)
            throw ScriptError(where, what + " " + std::to_string(value) + " is out of range");
        return static_cast<std::int16_t>(value);
    }

    std::u16string String(const std::string& what)
    {
        const Token& token = Next(what);
        if (token.kind != TokenKind::String)
            Unexpected(token, what);
        std::u16string text = token.string;
        // Adjacent literals join into one string, so "ab" "cd" gives abcd.
        while (!AtEnd() && Peek().kind == TokenKind::String)  // "abc" "def" is one string
            text += Next(what).string;
        return text;
    }

    std::uint16_t Language()
    {
        const Location where = AtEnd() ? m_end : Peek().where;
        const std::uint32_t primary = Expression("the language");
        Expect(",", "the language");
        const std::uint32_t sub = Expression("the sublanguage");
        // The primary language has 10 bits and the sublanguage 6. Primary 7 with sub 2 packs as (2
        // << 10) | 7 = 0x807.
        if (primary > 0x3FF || sub > 0x3F)
            throw ScriptError(where, "language " + std::to_string(primary) + ", " + std::to_string(sub) +
                                         " is out of range");
        return static_cast<std::uint16_t>((sub << 10) | primary);
    }

    // Statements

    static bool IsUnsupportedType(const Token& type)
    {
        return type.kind == TokenKind::Number ||
               std::any_of(std::begin(kUnsupportedTypes), std::end(kUnsupportedTypes),
                           [&](std::string_view t) { return IsKeyword(type, t); });
    }

    void Resource()
    {
        const Token& first = Peek();
        // Looks one token ahead to give a clearer error. An identifier followed by a type means
        // the name was never defined as a number, unless the type is one that is rejected anyway.
        // NOT is left for the expression grammar.
        if (first.kind == TokenKind::Identifier && m_pos + 1 < m_tokens.size() && !IsKeyword(first, "NOT")) {
            const Token& type = m_tokens[m_pos + 1];
            if (IsUnsupportedType(type))
                throw ScriptError(type.where, "resource type " + type.text + " is not supported");
            if (type.kind == TokenKind::Identifier)
                throw ScriptError(first.where, "'" + first.text + "' is not defined: name resources by number");
        }
        const Location where = first.where;
        // The id is a full expression, so 100+1 DIALOGEX works.
        const std::uint16_t id = Id("a resource id or a statement");
        const Token& type = Next("the resource type");
        if (IsKeyword(type, "DIALOGEX") || IsKeyword(type, "DIALOG")) {
            Dialog(id, IsKeyword(type, "DIALOGEX"), where);
        } else if (IsKeyword(type, "BITMAP")) {
            File(id, where, "bitmap file", m_script.bitmaps);
        } else if (IsKeyword(type, "ICON")) {
            File(id, where, "icon file", m_script.icons);
        } else if (IsUnsupportedType(type)) {
            throw ScriptError(type.where, "resource type " + type.text + " is not supported");
        } else {
            Unexpected(type, "a resource type (DIALOGEX, DIALOG, BITMAP, ICON)");
        }
    }

    // A linear search that reports the earlier definition's file and line in the error.
    template <class T>
    void CheckUnique(const std::vector<T>& existing, std::uint16_t id, const Location& where, const std::string& kind)
    {
        for (const T& other : existing) {
            if (other.id == id)
                throw ScriptError(where, kind + " " + std::to_string(id) + " is defined twice (first at " +
                                             other.where.file + ":" + std::to_string(other.where.line) + ")");
        }
    }

    void Dialog(std::uint16_t id, bool extended, const Location& where)
    {
        // Checked before anything is parsed, so a duplicate is reported at the start of the
        // statement.
        CheckUnique(m_script.dialogs, id, where, "dialog");
        rc::Dialog dialog;
        dialog.id = id;
        dialog.extended = extended;
        dialog.language = m_language;
        dialog.where = where;
        SkipMemoryOptions();
        dialog.x = Coordinate("the dialog's x");
        Expect(",", "the dialog's x");
        dialog.y = Coordinate("the dialog's y");
        Expect(",", "the dialog's y");
        dialog.cx = Coordinate("the dialog's width");
        Expect(",", "the dialog's width");
        dialog.cy = Coordinate("the dialog's height");
        // The help id is parsed and dropped, and only DIALOGEX accepts one.
        if (extended && Accept(","))
            Expression("the dialog's help id");

        bool hasStyle = false, hasFont = false, hasCaption = false;
        // Optional statements run until BEGIN or {, and each may appear more than once, with the
        // last one winning.
        while (!AtEnd() && !Peek().Is("{") && !IsKeyword(Peek(), "BEGIN")) {
            const Token& statement = Next("BEGIN");
            if (IsKeyword(statement, "STYLE")) {
                dialog.style = Style(0, "the dialog's style");
                hasStyle = true;
            } else if (IsKeyword(statement, "EXSTYLE")) {
                // EXSTYLE accepts an optional = before its value.
                Accept("=");
                dialog.exStyle = Expression("the dialog's extended style");
            } else if (IsKeyword(statement, "CAPTION")) {
                dialog.caption = String("the caption in quotes");
                hasCaption = true;
            } else if (IsKeyword(statement, "FONT")) {
                Font(dialog);
                hasFont = true;
            } else if (IsKeyword(statement, "LANGUAGE")) {
                dialog.language = Language();
            } else if (IsKeyword(statement, "VERSION") || IsKeyword(statement, "CHARACTERISTICS")) {
                // VERSION and CHARACTERISTICS are parsed so the syntax is checked, and their
                // values are discarded.
                Expression("a number");
            } else if (IsKeyword(statement, "MENU") || IsKeyword(statement, "CLASS")) {
                throw ScriptError(statement.where, "a dialog's " + Upper(statement.text) + " is not supported");
            } else {
                Unexpected(statement, "a dialog statement (STYLE, EXSTYLE, CAPTION, FONT, LANGUAGE) or BEGIN");
            }
        }
        // rc's dialog style: its default unless STYLE is given; FONT and CAPTION bring the
        // bits that make the template carry them.
        if (!hasStyle)
            dialog.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        if (hasFont)
            dialog.style |= DS_SETFONT;
        if (hasCaption)
            dialog.style |= WS_CAPTION;

        ExpectBegin("the dialog");
        // Controls are read until END. Running out of tokens instead names the line where the
        // dialog starts.
        while (!AcceptEnd()) {
            if (AtEnd())
                throw ScriptError(m_end, "the script ends inside the dialog that starts at line " +
                                             std::to_string(where.line) + ": END is missing");
            Control(dialog);
        }
        m_script.dialogs.push_back(std::move(dialog));
    }

    void Font(rc::Dialog& dialog)
    {
        const Location where = AtEnd() ? m_end : Peek().where;
        const std::uint32_t size = Expression("the font size");
        if (size > 0xFFFF)
            throw ScriptError(where, "font size " + std::to_string(size) + " is out of range");
        dialog.pointSize = static_cast<std::uint16_t>(size);
        Expect(",", "the font size");
        dialog.fontFace = String("the font's face name in quotes");
        // Weight, italic and charset are reset each time, so a non-extended dialog always has 0, 0
        // and DEFAULT_CHARSET, and a later FONT overrides an earlier one completely.
        dialog.weight = 0;
        dialog.italic = 0;
        dialog.charset = DEFAULT_CHARSET;
        if (!dialog.extended)
            return;
        if (Accept(",")) {
            dialog.weight = static_cast<std::uint16_t>(Expression("the font weight"));
            if (Accept(",")) {
                dialog.italic = static_cast<std::uint8_t>(Expression("the font's italic flag"));
                if (Accept(","))
                    dialog.charset = static_cast<std::uint8_t>(Expression("the font's character set"));
            }
        }
    }

    void Control(rc::Dialog& dialog)
    {
        const Token& keyword = Next("a control");
        const auto kind = std::find_if(std::begin(kControlKinds), std::end(kControlKinds),
                                       [&](const ControlKind& k) { return IsKeyword(keyword, k.keyword); });
        if (kind == std::end(kControlKinds)) {
            if (IsKeyword(keyword, "ICON"))
                throw ScriptError(keyword.where, "ICON controls are not supported");
            Unexpected(keyword, "a control statement or END");
        }
        const std::string name = Upper(keyword.text);
        rc::Control control;
        control.where = keyword.where;
        // Controls that carry text take the quoted text first, before the id.
        if (kind->hasText) {
            control.text = String("the text in quotes of " + name);
            Expect(",", "the text of " + name);
        }
        control.id = Id("the id of " + name);
        Expect(",", "the id of " + name);
        // For CONTROL the class and style come before the coordinates and are required. Other
        // kinds start from their table default and may add a style after the height.
        std::uint32_t style = WS_CHILD | WS_VISIBLE | kind->defaultStyle;
        if (kind->className.empty()) {
            control.className = ClassName();
            Expect(",", "the class of CONTROL");
            style = Style(style, "the style of CONTROL");
            Expect(",", "the style of CONTROL");
        } else {
            control.className = kind->className;
        }
        control.x = Coordinate("the x of " + name);
        Expect(",", "the x of " + name);
        control.y = Coordinate("the y of " + name);
        Expect(",", "the y of " + name);
        control.cx = Coordinate("the width of " + name);
        Expect(",", "the width of " + name);
        control.cy = Coordinate("the height of " + name);
        // The optional fields that follow are a style (for named kinds only), then an extended
        // style, then a help id. Each is present only if the comma before it is.
        bool more = Accept(",");
        if (more && !kind->className.empty()) {
            style = Style(style, "the style of " + name);
            more = Accept(",");
        }
        control.style = style;
        if (more) {
            control.exStyle = Expression("the extended style of " + name);
            if (Accept(",")) {
                if (!dialog.extended)
                    throw ScriptError(control.where, "a help id needs DIALOGEX");
                control.helpId = Expression("the help id of " + name);
            }
        }
        dialog.controls.push_back(std::move(control));
    }

    std::u16string ClassName()
    {
        const Token& token = Next("the class of CONTROL");
        // Class numbers 0x80 to 0x85 index kPredefinedClasses, so 0x82 gives STATIC.
        if (token.kind == TokenKind::Number) {
            if (token.value < 0x80 || token.value > 0x85)
                throw ScriptError(token.where, "class number " + token.text + " is not a predefined class");
            return std::u16string(kPredefinedClasses[token.value - 0x80]);
        }
        std::u16string name;
        if (token.kind == TokenKind::String)
            name = token.string;
        else if (token.kind == TokenKind::Identifier)
            name = std::u16string(token.text.begin(), token.text.end());
        else
            Unexpected(token, "the class of CONTROL");
        // Predefined class names come back in upper case, whatever case they were written in. Any
        // other class keeps its spelling but must be quoted.
        const std::u16string upper = UpperAscii(name);
        for (std::u16string_view predefined : kPredefinedClasses)
            if (upper == predefined)
                return upper;
        if (token.kind == TokenKind::Identifier)
            throw ScriptError(token.where, "class '" + token.text + "' must be written in quotes");
        return name;
    }

    void StringTable()
    {
        SkipMemoryOptions();
        // A LANGUAGE in the table's header applies only to this table and does not change
        // m_language.
        std::uint16_t language = m_language;
        while (!AtEnd() && !AcceptBegin()) {
            const Token& statement = Next("BEGIN");
            if (IsKeyword(statement, "LANGUAGE"))
                language = Language();
            else if (IsKeyword(statement, "VERSION") || IsKeyword(statement, "CHARACTERISTICS"))
                Expression("a number");
            else
                Unexpected(statement, "BEGIN of the string table");
        }
        // The token just consumed, BEGIN or {, gives the line cited when END is missing.
        const Location start = m_pos > 0 ? m_tokens[m_pos - 1].where : m_end;
        while (!AcceptEnd()) {
            if (AtEnd())
                throw ScriptError(m_end, "the script ends inside the string table that starts at line " +
                                             std::to_string(start.line) + ": END is missing");
            StringEntry entry;
            entry.where = Peek().where;
            entry.id = Id("a string id or END");
            // The comma between the id and the string is optional.
            Accept(",");
            entry.text = String("the string in quotes");
            entry.language = language;
            // Ids are checked across all string tables, whatever their language.
            CheckUnique(m_script.strings, entry.id, entry.where, "string");
            m_script.strings.push_back(std::move(entry));
        }
    }

    void File(std::uint16_t id, const Location& where, const std::string& what, std::vector<FileResource>& into)
    {
        CheckUnique(into, id, where, what == "bitmap file" ? "bitmap" : "icon");
        SkipMemoryOptions();
        const Token& nameToken = Next("the " + what + "'s name in quotes");
        if (nameToken.kind != TokenKind::String)
            Unexpected(nameToken, "the " + what + "'s name in quotes");
        std::string name = ToUtf8(nameToken.string);
        // Backslashes become slashes, and the name is resolved relative to the folder of the file
        // the statement sits in.
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::filesystem::path path = std::filesystem::path(where.file).parent_path() / name;
        const std::string bytes = ReadFileBytes(path, nameToken.where, what);
        const bool bitmap = what == "bitmap file";
        if (bitmap ? !IsBmpFile(bytes) : !IsIconFile(bytes))
            throw ScriptError(nameToken.where, "'" + path.string() + "' is not " + (bitmap ? "a BMP" : "an icon") + " file");
        FileResource resource;
        resource.id = id;
        // File resources take the language in force at the statement.
        resource.language = m_language;
        resource.path = path.string();
        resource.bytes.assign(bytes.begin(), bytes.end());
        resource.where = where;
        // The resolved path is recorded among the inputs, which CompileScriptText places after the
        // script and its includes.
        m_script.inputs.push_back(resource.path);
        into.push_back(std::move(resource));
    }

    const std::vector<Token>& m_tokens;
    Location m_end;
    std::size_t m_pos = 0;
    std::uint16_t m_language = kDefaultLanguage;
    Script m_script;
};

}  // namespace

// A temporary Parser per call. The tokens vector must stay alive until Parse returns.
Script ParseScript(const std::vector<Token>& tokens, const Location& end) { return Parser(tokens, end).Parse(); }

}  // namespace rc
