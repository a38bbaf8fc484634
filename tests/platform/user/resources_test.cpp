// Resources: our resource compiler on small scripts, and the program's own script as the
// program sees it once built (templates, strings, logo and icon).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>

#include "compiler.h"
#include "platform/resources.h"
#include "resource.h"

namespace fs = std::filesystem;

namespace {

// Every script compiles under the name test.rc, which is why the error cases expect messages that
// start with test.rc and the line number.
rc::Script Compile(std::string_view text) { return rc::CompileScriptText(text, "test.rc"); }

// Wraps control statements in a 100 by 100 DIALOGEX with id 1, so each case yields
// script.dialogs[0].
std::string DialogWith(std::string_view controls)
{
    return "1 DIALOGEX 0, 0, 100, 100\nBEGIN\n    " + std::string(controls) + "\nEND\n";
}

// Keyed by id, so scripts compare as maps whatever their entry order; the compiler itself rejects
// a repeated id.
std::map<int, std::u16string> StringsOf(const rc::Script& script)
{
    std::map<int, std::u16string> out;
    for (const rc::StringEntry& entry : script.strings)
        out[entry.id] = entry.text;
    return out;
}

// Little-endian reads. The top byte is widened to uint32 before the 24-bit shift, since p[3] would
// otherwise promote to int, and a value of 0x80 or more shifted that far does not fit in an int.
std::uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A 1x1 24-bit BMP file.
std::string TinyBmp()
{
    // A 14-byte file header, a 40-byte info header, then one 3-byte pixel padded to a 4-byte row:
    // 14 + 40 + 4 = 58.
    std::string bmp(58, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Same offsets the logo test reads: file size at 2, pixel offset 54 at 10, header size 40 at
    // 14, width and height 1 at 18 and 22, one plane at 26 and 24 bits per pixel at 28.
    put32(2, 58);
    put32(10, 54);
    put32(14, 40);
    put32(18, 1);
    put32(22, 1);
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

// Gives each test a scratch directory named after the test and clears it before and after, so
// files from an earlier run or another test never show up.
class ResourceScriptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("folivant-rc-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void Write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any compile reads the file.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }

    // Placing the script's name inside m_dir makes quoted includes, bitmaps and icons resolve
    // against that directory.
    rc::Script CompileHere(std::string_view text) { return rc::CompileScriptText(text, m_dir / "test.rc"); }

    fs::path m_dir;
};

}  // namespace

TEST(ResourceCompilerTest, ControlStatementsHaveTheDefaultStylesOfRc)
{
    struct Case {
        const char* statement;
        std::u16string_view className;
        std::uint32_t style;
    };
    // NOT rows, worked: DEFPUSHBUTTON starts at 0x50010001; NOT WS_VISIBLE clears 0x10000000 and
    // WS_GROUP adds 0x00020000, giving 0x40030001. The lowercase control and the numeric class
    // 0x82 show that keywords ignore case and that this class comes out as STATIC.
    const Case cases[] = {
        {R"(PUSHBUTTON "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010000},
        {R"(DEFPUSHBUTTON "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010001},
        {R"(PUSHBOX "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x5001000A},
        {R"(CHECKBOX "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010002},
        {R"(AUTOCHECKBOX "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010003},
        {R"(STATE3 "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010005},
        {R"(AUTO3STATE "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010006},
        {R"(RADIOBUTTON "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010004},
        {R"(AUTORADIOBUTTON "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50010009},
        {R"(GROUPBOX "t", 1, 0, 0, 10, 10)", u"BUTTON", 0x50000007},
        {R"(LTEXT "t", 1, 0, 0, 10, 10)", u"STATIC", 0x50020000},
        {R"(CTEXT "t", 1, 0, 0, 10, 10)", u"STATIC", 0x50020001},
        {R"(RTEXT "t", 1, 0, 0, 10, 10)", u"STATIC", 0x50020002},
        {R"(EDITTEXT 1, 0, 0, 10, 10)", u"EDIT", 0x50810000},
        {R"(COMBOBOX 1, 0, 0, 10, 10)", u"COMBOBOX", 0x50010001},
        {R"(LISTBOX 1, 0, 0, 10, 10)", u"LISTBOX", 0x50800001},
        {R"(SCROLLBAR 1, 0, 0, 10, 10)", u"SCROLLBAR", 0x50000000},
        {R"(CONTROL "t", 1, "SysListView32", 0, 0, 0, 10, 10)", u"SysListView32", 0x50000000},
        {R"(CONTROL "t", 1, "Button", BS_AUTORADIOBUTTON, 0, 0, 10, 10)", u"BUTTON", 0x50000009},
        {R"(control "t", 1, 0x82, 0, 0, 0, 10, 10)", u"STATIC", 0x50000000},
        // A style adds to the statement's default; NOT takes bits away, wherever it stands.
        {R"(PUSHBUTTON "t", 1, 0, 0, 10, 10, WS_GROUP)", u"BUTTON", 0x50030000},
        {R"(DEFPUSHBUTTON "t", 1, 0, 0, 10, 10, NOT WS_VISIBLE | WS_GROUP)", u"BUTTON", 0x40030001},
        {R"(LTEXT "t", 1, 0, 0, 10, 10, SS_NOPREFIX | NOT WS_GROUP)", u"STATIC", 0x50000080},
        {R"(EDITTEXT 1, 0, 0, 10, 10, ES_READONLY | NOT (WS_TABSTOP | WS_BORDER))", u"EDIT", 0x50000800},
        {R"(CONTROL "t", 1, "Static", NOT WS_VISIBLE, 0, 0, 10, 10)", u"STATIC", 0x40000000},
    };
    // Each statement goes alone into its own dialog, and SCOPED_TRACE names it on failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const rc::Script script = Compile(DialogWith(c.statement));
        ASSERT_EQ(script.dialogs.size(), 1u);
        ASSERT_EQ(script.dialogs[0].controls.size(), 1u);
        const rc::Control& control = script.dialogs[0].controls[0];
        EXPECT_TRUE(control.className == c.className);
        // Printed in hex so a wrong bit stands out against the table.
        EXPECT_EQ(control.style, c.style) << std::hex << "got 0x" << control.style;
    }
}

TEST(ResourceCompilerTest, ControlFieldsInOrderWithExtendedStyle)
{
    // EDITTEXT -1 checks that a negative id keeps its 16-bit pattern, 0xFFFF, the same value 65535
    // gives; the trailing 99 on the first control is its help id.
    const rc::Script script = Compile(DialogWith(R"(PUSHBUTTON "a", 7, 1, 2, 3, 4, WS_GROUP, WS_EX_CLIENTEDGE, 99
    EDITTEXT -1, -5, 6, 70, 80
    CONTROL "b", 65535, "x", 0, 9, 10, 11, 12, 0x20)"));
    const std::vector<rc::Control>& controls = script.dialogs.at(0).controls;
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].id, 7);
    EXPECT_EQ(controls[0].exStyle, 0x200u);
    EXPECT_EQ(controls[0].helpId, 99u);
    EXPECT_EQ((std::array{controls[0].x, controls[0].y, controls[0].cx, controls[0].cy}),
              (std::array<std::int16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(controls[1].id, 0xFFFF);
    EXPECT_EQ(controls[1].x, -5);
    EXPECT_EQ(controls[2].id, 65535);
    EXPECT_EQ(controls[2].exStyle, 0x20u);
    EXPECT_TRUE(controls[2].text == u"b");
}

TEST(ResourceCompilerTest, DialogHeader)
{
    struct Case {
        const char* header;
        std::uint32_t style;
    };
    // An empty header gets the default style, and CAPTION and FONT add to it; STYLE replaces the
    // default but still gains the bits of a CAPTION or FONT after it, as the last case shows.
    const Case cases[] = {
        {"", 0x80880000},                                       // WS_POPUP | WS_BORDER | WS_SYSMENU
        {"CAPTION \"c\"\nFONT 9, \"f\"", 0x80C80040},            // + WS_CAPTION, DS_SETFONT
        {"STYLE WS_CHILD | DS_CONTROL", 0x40000400},             // STYLE replaces the default
        {"STYLE WS_POPUP\nFONT 8, \"f\"\nCAPTION \"c\"", 0x80C00040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const rc::Script script = Compile("1 DIALOGEX 0, 0, 10, 10\n" + std::string(c.header) + "\nBEGIN\nEND\n");
        EXPECT_EQ(script.dialogs.at(0).style, c.style) << std::hex << "got 0x" << script.dialogs[0].style;
    }

    // Three dialogs: the first comes before any LANGUAGE statement, the second after a top-level
    // LANGUAGE that applies to what follows, and the third has LANGUAGE inside its own header and
    // braces in place of BEGIN and END.
    const rc::Script script = Compile(R"(
        5 DIALOGEX 1, 2, 300, 200
        EXSTYLE = WS_EX_APPWINDOW
        CAPTION "Caption"
        FONT 9, "MS Shell Dlg"
        BEGIN
        END
        LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED
        6 DIALOG 0, 0, 10, 10
        FONT 8, "Face"
        BEGIN
        END
        7 DIALOGEX 0, 0, 10, 10
        LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_UK
        FONT 12, "Bold" "Face", FW_BOLD, TRUE, GB2312_CHARSET
        { }
    )");
    ASSERT_EQ(script.dialogs.size(), 3u);
    const rc::Dialog& first = script.dialogs[0];
    EXPECT_EQ(first.language, 0x0409);  // rc's language before any LANGUAGE statement
    EXPECT_EQ(first.exStyle, 0x00040000u);
    EXPECT_EQ((std::array{first.x, first.y, first.cx, first.cy}), (std::array<std::int16_t, 4>{1, 2, 300, 200}));
    EXPECT_TRUE(first.caption == u"Caption");
    EXPECT_TRUE(first.fontFace == u"MS Shell Dlg");
    EXPECT_EQ(first.pointSize, 9);
    EXPECT_EQ(first.weight, 0);
    EXPECT_EQ(first.italic, 0);
    EXPECT_EQ(first.charset, 1);  // DEFAULT_CHARSET
    // DIALOG rather than DIALOGEX leaves the extended flag false.
    EXPECT_FALSE(script.dialogs[1].extended);
    EXPECT_EQ(script.dialogs[1].language, 0x0804);
    const rc::Dialog& third = script.dialogs[2];
    EXPECT_EQ(third.language, 0x0809);
    // Adjacent literals in the FONT face are joined, as in string tables.
    EXPECT_TRUE(third.fontFace == u"BoldFace");
    EXPECT_EQ(third.weight, 700);
    EXPECT_EQ(third.italic, 1);
    // Weight, italic and charset come from the optional FONT fields; the first dialog, which omits
    // them, got 0, 0 and 1.
    EXPECT_EQ(third.charset, 134);
}

TEST(ResourceCompilerTest, StringLiterals)
{
    const rc::Script script = Compile(R"(#pragma code_page(65001)
STRINGTABLE
BEGIN
    1 "say ""hi"""
    2, "a\tb\r\nc\\d\"e"
    3 "\x41\101\0z"
    4 L"\x4E2D\x6587!"
    5 "图片尺寸："
    6 "ab" "cd"
    7 "\q"
    8 ""
    9 "𝄞"
END
)");
    const std::map<int, std::u16string> strings = StringsOf(script);
    EXPECT_TRUE(strings.at(1) == u"say \"hi\"");
    EXPECT_TRUE(strings.at(2) == u"a\tb\r\nc\\d\"e");
    // \x41 and octal \101 are both A, and \0 is an embedded NUL that is kept, so the expected
    // value is built with an explicit length of 4.
    EXPECT_TRUE(strings.at(3) == std::u16string(u"AA\0z", 4));
    // In an L string each \x escape takes up to four hex digits and becomes one UTF-16 unit.
    EXPECT_TRUE(strings.at(4) == u"中文!");
    EXPECT_TRUE(strings.at(5) == u"图片尺寸：");
    EXPECT_TRUE(strings.at(6) == u"abcd");
    EXPECT_TRUE(strings.at(7) == u"\\q");  // not an escape: kept as written
    EXPECT_TRUE(strings.at(8).empty());
    // A character beyond 16 bits comes through as its surrogate pair.
    EXPECT_TRUE(strings.at(9) == u"𝄞");

    // A byte-order mark declares UTF-8 as well.
    EXPECT_TRUE(StringsOf(Compile("\xEF\xBB\xBFSTRINGTABLE\nBEGIN\n  1 \"中\"\nEND\n")).at(1) == u"中");
}

TEST(ResourceCompilerTest, NumbersDefinesAndConditions)
{
    // The APSTUDIO_INVOKED block holds text that is not valid script, so the compile fails if a
    // skipped branch is parsed; the #if line mixes defined(X), defined X, ! and comparisons on
    // macros.
    const rc::Script script = Compile(R"(
#define BASE 1000
#define NEXT (BASE + 2)
#define MASK 0x0F
#ifdef APSTUDIO_INVOKED
    anything at all, never read
#endif
#if defined(BASE) && NEXT == 1002 && !defined NOWHERE
#  define PICKED 7
#elif 1
#  define PICKED 8
#else
#  define PICKED 9
#endif
#ifndef PICKED
#error PICKED is missing
#endif
/* a comment
   over two lines */ STRINGTABLE // and one to the end of the line
BEGIN
    NEXT "next"
    BASE - 1 "minus"
    PICKED "picked"
    -(-5) "negated"
    0x10 | 1 "or"
    0xFFL & ~0xF0 "and not"
    MASK + 0x10 | 0x40 "sum or"
    2 + 3 & 6 "and after sum"
END
#undef BASE
#ifdef BASE
#error BASE is still defined
#endif
)");
    // Worked values: 0xFFL & ~0xF0 is 0x0F = 15; MASK + 0x10 | 0x40 is (0x0F + 0x10) | 0x40 =
    // 0x5F; 2 + 3 & 6 is 5 & 6 = 4, so + binds tighter than & and |.
    const std::map<int, std::u16string> expected = {
        {1002, u"next"}, {999, u"minus"}, {7, u"picked"}, {5, u"negated"}, {17, u"or"},
        {15, u"and not"}, {0x5F, u"sum or"}, {4, u"and after sum"},
    };
    EXPECT_TRUE(StringsOf(script) == expected);
}

TEST(ResourceCompilerTest, ErrorsNameTheirLine)
{
    struct Case {
        const char* script;
        int line;
        const char* message;
    };
    // Each case gives the line the error must report: a missing END is reported on the last
    // statement's line, and a duplicate is reported at its second definition, with the first one's
    // place in the message.
    const Case cases[] = {
        {"1 DIALOGEX 0, 0, 10\nBEGIN\nEND", 2, "expected ',' after the dialog's width, found 'BEGIN'"},
        {"STRINGTABLE\nBEGIN\n  1 \"open\nEND", 3, "string literal is not closed on its line"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  PUSHBUTTON \"a\", IDC_NOWHERE, 0,0,1,1\nEND", 3, "'IDC_NOWHERE' is not defined"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  BUTTON \"a\", 1, 0,0,1,1\nEND", 3, "expected a control statement or END, found 'BUTTON'"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  EDITTEXT 1, 0,0,1,1\n", 3, "END is missing"},
        {"1 DIALOGEX 0,0,10,10\nBEGIN\n  LTEXT \"a\" 1, 0,0,1,1\nEND", 3, "expected ',' after the text of LTEXT"},
        {"STRINGTABLE\nBEGIN\n1 \"a\"\n1 \"b\"\nEND", 4, "string 1 is defined twice (first at test.rc:3)"},
        {"1 DIALOGEX 0,0,10,10\nSTYLE WS_POPUP\nEXSTYLE NOT WS_EX_TOPMOST\nBEGIN\nEND", 3, "NOT is only allowed in a style"},
        {"\n#if 1\n1 DIALOGEX 0,0,1,1 BEGIN END", 2, "#if without #endif"},
        {"#endif", 1, "#endif without #if"},
        {"STRINGTABLE\nBEGIN\n1 \"中\"\nEND", 3, "needs #pragma code_page(65001)"},
        {"#pragma code_page(1252)", 1, "code page 1252 is not supported"},
        {"\n/* never closed\n", 2, "comment is not closed"},
        {"1 MENU\nBEGIN\nEND", 1, "resource type MENU is not supported"},
        {"\nVS_VERSION_INFO VERSIONINFO\nBEGIN\nEND", 2, "resource type VERSIONINFO is not supported"},
        {"IDD_NOWHERE DIALOGEX 0,0,1,1\nBEGIN\nEND", 1, "'IDD_NOWHERE' is not defined"},
        {"#define A 1\n#define A 2", 2, "'A' is defined again with another value (first at test.rc:1)"},
        {"#define F(x) x\nSTRINGTABLE BEGIN F(1) \"a\" END", 2, "function-like macro 'F' is not supported"},
        {"\n#include \"missing.h\"", 2, "cannot find include file 'missing.h'"},
        {"1 DIALOGEX 0,0,70000,10\nBEGIN\nEND", 1, "the dialog's width 70000 is out of range"},
        {"1 DIALOGEX 0,0,1,1\nBEGIN\n  PUSHBUTTON \"a\", 0x10000, 0,0,1,1\nEND", 3, "does not fit in 16 bits"},
        {"1 DIALOGEX 0,0,1,1\nBEGIN\nEND\n1 DIALOGEX 0,0,1,1\nBEGIN\nEND", 4, "dialog 1 is defined twice"},
        {"1 BITMAP \"nowhere.bmp\"", 1, "cannot open bitmap file"},
        {"#error stop here", 1, "#error stop here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            Compile(c.script);
            // Reached only when Compile returns instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const rc::ScriptError& error) {
            EXPECT_EQ(error.where().line, c.line) << error.what();
            EXPECT_NE(error.message().find(c.message), std::string::npos) << error.what();
            // rfind from position 0 can match only at the start, so what() must begin with the
            // file, the line and the error tag.
            EXPECT_EQ(std::string(error.what()).rfind("test.rc:" + std::to_string(c.line) + ": error: ", 0), 0u)
                << error.what();
        }
    }
}

TEST_F(ResourceScriptFiles, IncludesBitmapsAndIconsAreReadBesideTheScript)
{
    Write("ids.h", "#pragma once\n#define IDD_ONE 42\n#define IDB_ONE 7\n"
                   "namespace ids { constexpr int unused = 1; }  // C++ text: not read\n");
    Write("pic.bmp", TinyBmp());
    std::string icon(6 + 16 + 4, '\0');  // one image of four bytes
    // The directory holds type 1 and one image at offsets 2 and 4; the entry gives an image size
    // of 4 at its offset 8 and image data at byte 22, right after the 6 + 16 header bytes.
    icon[2] = 1;
    icon[4] = 1;
    icon[6 + 8] = 4;
    icon[6 + 12] = 22;
    Write("app.ico", icon);

    const rc::Script script = CompileHere(R"(#include "ids.h"
#include "ids.h"
#include <windows.h>
#include "winres.h"
IDD_ONE DIALOGEX 0, 0, 10, 10
BEGIN
END
IDB_ONE BITMAP DISCARDABLE "pic.bmp"
3 ICON "app.ico"
)");
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].id, 42);
    ASSERT_EQ(script.bitmaps.size(), 1u);
    EXPECT_EQ(script.bitmaps[0].id, 7);
    EXPECT_EQ(script.bitmaps[0].bytes.size(), 58u);
    ASSERT_EQ(script.icons.size(), 1u);
    EXPECT_EQ(script.icons[0].bytes.size(), icon.size());
    const std::vector<std::string> inputs = {(m_dir / "test.rc").string(), (m_dir / "ids.h").string(),
                                             (m_dir / "pic.bmp").string(), (m_dir / "app.ico").string()};
    // Each file read appears once, in reading order: ids.h appears only once despite two includes,
    // and the system headers do not appear.
    EXPECT_EQ(script.inputs, inputs);

    // A file that starts with a GIF signature is rejected for its content, whatever its name.
    Write("not.bmp", "GIF89a");
    try {
        CompileHere("\n1 BITMAP \"not.bmp\"");
        ADD_FAILURE() << "no error";
    } catch (const rc::ScriptError& error) {
        EXPECT_EQ(error.where().line, 2);
        EXPECT_NE(error.message().find("is not a BMP file"), std::string::npos) << error.what();
    }
}

TEST(ResourceCompilerTest, GeneratedSourceSpellsEveryCharacter)
{
    const rc::Script script = Compile(R"(#pragma code_page(65001)
STRINGTABLE
BEGIN
    1 "q""b\\s\r\n中\x7F\0017𝄞"
END
)");
    const std::string source = rc::WriteResourceSource(script, "test.rc");
    EXPECT_NE(source.find(R"({1, u"q\"b\\s\015\012\u4E2D\177\0017\U0001D11E"sv},)"), std::string::npos) << source;
    EXPECT_NE(source.find("platform::RegisterResourceModule(&kModule)"), std::string::npos);
}

// The program's own script, as registered by the source that the build generated from it.

namespace {

// One row per control, in script order; the short coordinates match the template's fields, so the
// two arrays compare directly.
struct ExpectedControl {
    WORD id;
    std::u16string_view className;
    std::u16string_view text;
    DWORD style;
    short x, y, cx, cy;
};

void ExpectControls(const platform::DialogTemplate& dialog, std::span<const ExpectedControl> expected)
{
    // ASSERT on the count first: a mismatch stops the helper before items[i] could be read past
    // the end.
    ASSERT_EQ(dialog.itemCount, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const platform::DialogItemTemplate& item = dialog.items[i];
        const ExpectedControl& e = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
        EXPECT_EQ(item.id, e.id);
        EXPECT_TRUE(item.className == e.className);
        EXPECT_TRUE(item.text == e.text);
        EXPECT_EQ(item.style, e.style) << std::hex << "got 0x" << item.style;
        // None of the program's controls carries an extended style.
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ((std::array{item.x, item.y, item.cx, item.cy}), (std::array{e.x, e.y, e.cx, e.cy}));
    }
}

}  // namespace

TEST(ProgramResourcesTest, MainWindowTemplate)
{
    const platform::DialogTemplate* dialog = platform::FindDialogTemplate(IDD_FOLIVANT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->id, 102);
    EXPECT_EQ(dialog->language, 0x0804);
    EXPECT_EQ(dialog->style, 0x90CA00C8u);
    EXPECT_EQ(dialog->exStyle, 0x00040010u);
    EXPECT_EQ((std::array{dialog->x, dialog->y, dialog->cx, dialog->cy}), (std::array<short, 4>{0, 0, 351, 330}));
    EXPECT_TRUE(dialog->caption == u"Folivant");
    EXPECT_TRUE(dialog->fontFace == u"MS Shell Dlg");
    EXPECT_EQ(dialog->pointSize, 9);
    EXPECT_EQ(dialog->weight, 0);
    EXPECT_EQ(dialog->italic, 0);
    EXPECT_EQ(dialog->charset, 1);

    // Rows follow the script's order, not id order (1018 comes before 1009), because
    // ExpectControls compares item by item.
    const ExpectedControl expected[] = {
        {1, u"BUTTON", u"确定", 0x40010001, 273, 271, 50, 14},
        {2, u"BUTTON", u"取消", 0x40010000, 212, 272, 50, 14},
        {1000, u"BUTTON", u"添加文件", 0x50010000, 278, 67, 50, 21},
        {1002, u"SysListView32", u"", 0x50810801, 7, 64, 251, 201},
        {1003, u"BUTTON", u"移除文件", 0x50010000, 278, 121, 50, 21},
        {1004, u"BUTTON", u"清空列表", 0x50010000, 278, 148, 50, 21},
        {1005, u"BUTTON", u"开始转换", 0x50010000, 278, 175, 50, 21},
        {1006, u"BUTTON", u"关于我们", 0x50010000, 278, 202, 50, 21},
        {1008, u"BUTTON", u"修改目录", 0x50010000, 221, 290, 50, 14},
        {1018, u"STATIC", u"图片尺寸：", 0x50020000, 8, 274, 35, 8},
        {1009, u"BUTTON", u"大", 0x50000009, 45, 273, 23, 10},
        {1010, u"BUTTON", u"中", 0x50000009, 74, 273, 23, 10},
        {1011, u"BUTTON", u"小", 0x50000009, 103, 273, 23, 10},
        {1020, u"STATIC", u"输出目录：", 0x50020000, 7, 294, 35, 8},
        {1012, u"EDIT", u"", 0x50810880, 44, 292, 160, 14},
        {1013, u"BUTTON", u"打开目录", 0x50010000, 278, 290, 50, 14},
        {1014, u"BUTTON", u"访问官网", 0x50010000, 278, 309, 50, 14},
        {1017, u"COMBOBOX", u"", 0x50210103, 162, 272, 30, 30},
        {1019, u"STATIC", u"图片格式：", 0x50020000, 126, 274, 35, 8},
        {1022, u"BUTTON", u"添加目录", 0x50010000, 278, 94, 50, 21},
    };
    ExpectControls(*dialog, expected);
}

TEST(ProgramResourcesTest, AboutBoxTemplate)
{
    const platform::DialogTemplate* dialog = platform::FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->language, 0x0804);
    EXPECT_EQ(dialog->style, 0x80C800C8u);  // no WS_VISIBLE
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_EQ((std::array{dialog->x, dialog->y, dialog->cx, dialog->cy}), (std::array<short, 4>{0, 0, 235, 136}));
    EXPECT_TRUE(dialog->caption == u"关于 Folivant");
    EXPECT_TRUE(dialog->fontFace == u"MS Shell Dlg");
    EXPECT_EQ(dialog->pointSize, 9);
    EXPECT_EQ(dialog->charset, 1);

    const ExpectedControl expected[] = {
        {1, u"BUTTON", u"确定", 0x40030001, 178, 7, 50, 14},
        {IDC_BTN_ABOUT_WEBSITE, u"BUTTON", u"访问官网", 0x50010000, 94, 108, 62, 14},
        {IDC_BTN_SHOP, u"BUTTON", u"访问官方淘宝店", 0x50010000, 164, 108, 62, 14},
    };
    ExpectControls(*dialog, expected);
    EXPECT_EQ(IDC_BTN_ABOUT_WEBSITE, 1000);
    EXPECT_EQ(IDC_BTN_SHOP, 1003);
    // No template has id 101, so the lookup gives nullptr rather than some other dialog.
    EXPECT_EQ(platform::FindDialogTemplate(101), nullptr);
}

TEST(ProgramResourcesTest, LoadStringCopiesAndTruncates)
{
    const std::u16string_view about = u"关于 Folivant(&A)...";
    WCHAR buffer[64];
    // Full copy: the result is the length without the terminator.
    EXPECT_EQ(LoadStringW(AfxGetResourceHandle(), IDS_ABOUTBOX, buffer, 64), static_cast<int>(about.size()));
    EXPECT_TRUE(std::u16string_view(buffer) == about);

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Size 5 leaves room for 4 characters and the terminator, so 关于 F comes back and buffer[5] is
    // left as it was.
    EXPECT_EQ(LoadStringW(AfxGetInstanceHandle(), IDS_ABOUTBOX, buffer, 5), 4);
    EXPECT_TRUE(std::u16string_view(buffer) == u"关于 F");
    EXPECT_EQ(buffer[5], u'#');
    // Size 1 holds only the terminator, so nothing is copied and 0 is returned.
    EXPECT_EQ(LoadStringW(nullptr, IDS_ABOUTBOX, buffer, 1), 0);
    EXPECT_EQ(buffer[0], u'\0');

    buffer[0] = u'#';
    // An unknown id returns 0 and still writes an empty string.
    EXPECT_EQ(LoadStringW(AfxGetResourceHandle(), 9999, buffer, 64), 0);
    EXPECT_EQ(buffer[0], u'\0');

    const WCHAR* inPlace = nullptr;  // size 0: a pointer to the text itself
    // With size 0 the buffer argument receives a pointer to the stored text, which is read with
    // the returned length rather than up to a terminator.
    EXPECT_EQ(LoadStringW(AfxGetResourceHandle(), IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&inPlace), 0),
              static_cast<int>(about.size()));
    ASSERT_NE(inPlace, nullptr);
    EXPECT_TRUE(std::u16string_view(inPlace, about.size()) == about);
    EXPECT_NE(AfxGetResourceHandle(), nullptr);
}

TEST(ProgramResourcesTest, LogoIsA64By64UncompressedBmpOnTheBandsIndigo)
{
    const platform::BinaryResource* logo = platform::FindBitmapResource(IDB_LOGO);
    ASSERT_NE(logo, nullptr);
    // 54 header bytes plus 64 rows of 192 bytes; 192 is a multiple of 4, so the rows need no
    // padding: 12342 bytes in all.
    ASSERT_EQ(logo->size, 54u + 64 * 64 * 3);
    const unsigned char* p = logo->data;
    EXPECT_EQ(std::memcmp(p, "BM", 2), 0);
    EXPECT_EQ(U32(p + 2), logo->size);
    EXPECT_EQ(U32(p + 10), 54u);     // pixels right after the headers
    EXPECT_EQ(U32(p + 14), 40u);     // BITMAPINFOHEADER
    EXPECT_EQ(U32(p + 18), 64u);     // width
    EXPECT_EQ(U32(p + 22), 64u);     // height, bottom-up
    EXPECT_EQ(U16(p + 26), 1);       // planes
    EXPECT_EQ(U16(p + 28), 24);      // bits per pixel
    EXPECT_EQ(U32(p + 30), 0u);      // BI_RGB

    // Decoding through Qt checks that the bytes form a BMP Qt accepts, beyond the header fields.
    const QImage image = QImage::fromData(QByteArray(reinterpret_cast<const char*>(p), static_cast<int>(logo->size)), "BMP");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 64));
    // All four corners are the indigo 75, 0, 130.
    for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)})
        EXPECT_EQ(image.pixelColor(corner), QColor(75, 0, 130)) << corner.x() << "," << corner.y();
    // Lookups are per type: the icon's id finds no bitmap, and the logo's id finds no icon.
    EXPECT_EQ(platform::FindBitmapResource(IDR_MAINFRAME), nullptr);
}

TEST(ProgramResourcesTest, IconIsOne64By64ImageOf24Bits)
{
    const platform::BinaryResource* icon = platform::FindIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    // At least the 6-byte directory, one 16-byte entry and a 40-byte info header.
    ASSERT_GE(icon->size, 22u + 40u);
    const unsigned char* p = icon->data;
    EXPECT_EQ(U16(p + 0), 0);  // reserved
    EXPECT_EQ(U16(p + 2), 1);  // icon
    EXPECT_EQ(U16(p + 4), 1);  // one image
    EXPECT_EQ(p[6], 64);
    EXPECT_EQ(p[7], 64);
    EXPECT_EQ(U16(p + 12), 24);
    const std::uint32_t imageSize = U32(p + 14);
    const std::uint32_t offset = U32(p + 18);
    EXPECT_EQ(imageSize, 40u + 64 * 64 * 3 + 64 * 8);  // header, colours, transparency mask
    // The single image ends exactly at the end of the resource.
    EXPECT_EQ(offset + imageSize, icon->size);
    const unsigned char* header = p + offset;
    EXPECT_EQ(U32(header), 40u);
    EXPECT_EQ(U32(header + 4), 64u);
    EXPECT_EQ(U32(header + 8), 128u);  // colours and mask, stacked
    EXPECT_EQ(U16(header + 14), 24);
    // Compression 0, as for the logo.
    EXPECT_EQ(U32(header + 16), 0u);

    const QImage image = QImage::fromData(QByteArray(reinterpret_cast<const char*>(p), static_cast<int>(icon->size)), "ICO");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 64));
    // The tile fills the square: Qt does not apply the mask of a 24-bit icon, so a masked
    // corner would show black in the task bar.
    for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)}) {
        const QRgb pixel = image.pixel(corner);
        EXPECT_EQ(qAlpha(pixel), 255);
        EXPECT_GT(qBlue(pixel), 100) << corner.x() << "," << corner.y();  // indigo, not black
    }
    EXPECT_EQ(platform::FindIconResource(IDB_LOGO), nullptr);
}
