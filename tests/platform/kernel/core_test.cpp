// Strings, code pages and files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace {

// Each row builds its string in an immediately invoked lambda, so Format runs once per row while
// the array is made and the loop below only compares. The rows cover zero padding, a wide %s, the
// 64-bit %I64d, right and left alignment by width, %hs taking a narrow char string, and %% giving
// one percent sign.
TEST(CStringFormat, FollowsPrintf)
{
    const struct {
        CString got;
        const char16_t* expected;
    } cases[] = {
        {[] { CString s; s.Format(u"%d", -12); return s; }(), u"-12"},
        {[] { CString s; s.Format(u"%02d:%03d", 7, 45); return s; }(), u"07:045"},
        {[] { CString s; s.Format(u"%s (%d)", u"报告_pdf", 2); return s; }(), u"报告_pdf (2)"},
        {[] { CString s; s.Format(u"%I64d", 20260305090703045LL); return s; }(), u"20260305090703045"},
        {[] { CString s; s.Format(u"[%5s|%-3d]", u"ab", 1); return s; }(), u"[   ab|1  ]"},
        {[] { CString s; s.Format(u"%hs%%", "utf8 é"); return s; }(), u"utf8 é%"},
    };
    // str() gives the contents as a std::u16string, so a failing row prints both sides in full.
    for (const auto& c : cases) EXPECT_EQ(c.got.str(), std::u16string(c.expected));
}

TEST(CodePages, ConvertLikeWindows)
{
    // UTF-8: the terminator counts with -1; a size query comes first; a short buffer fails.
    const WCHAR* text = u"Отчёт";
    // With length -1 the terminator is converted and counted: each of the five letters takes two
    // UTF-8 bytes, 10, plus 1 gives 11. With the explicit length 5 it is left out, giving 10.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 11);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 5, nullptr, 0, nullptr, nullptr), 10);
    char small[4];
    // A 4-byte buffer cannot hold the 11 bytes, so the call returns 0 and the reason is read from
    // GetLastError on the next line, before any other call can replace it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, small, sizeof small, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    WCHAR wide[8] = {};
    // 0xFF is not UTF-8, yet it still yields exactly one unit, 0xDC00 + 0xFF = U+DCFF, so the
    // count stays 3 and the "b" after it is kept.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 3), u"a\xDCFF" "b");

    // The thread's ANSI code page is the locale's: ASCII passes unchanged in any of them.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_CTYPE, locale);
        char bytes[8] = {};
        // The result 5 is the four ASCII bytes plus the terminator, the same in both locales.
        ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u".jpg", -1, bytes, sizeof bytes, nullptr, nullptr), 5);
        EXPECT_STREQ(bytes, ".jpg");
    }
    std::setlocale(LC_CTYPE, "C");
    char bytes[8] = {};
    BOOL usedDefault = FALSE;
    // In the "C" locale "é" has no byte of its own, so it becomes the default '?' and usedDefault
    // is set, while "1" passes unchanged.
    WideCharToMultiByte(CP_THREAD_ACP, 0, u"é1", -1, bytes, sizeof bytes, nullptr, &usedDefault);
    EXPECT_STREQ(bytes, "?1");
    EXPECT_TRUE(usedDefault);
    std::setlocale(LC_CTYPE, saved.c_str());
}

// The first call, with a null buffer and size 0, only returns the count n. The string is then
// sized to exactly n and filled by the second call. The explicit length converts embedded zero
// bytes and adds no terminator.
std::u16string ToWide(const std::string& bytes)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return wide;
}

// The same two-call pattern in the other direction, so ToBytes(ToWide(x)) can be compared byte for
// byte with x.
std::string ToBytes(const std::u16string& wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// Bytes that are not UTF-8 travel as U+DC80..U+DCFF, one for each byte, and come back whole.
TEST(CodePages, Utf8BytesComeBackWholeThroughUtf16)
{
    const struct {
        const char* what;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"ASCII", "report.pdf", u"report.pdf"},
        {"two, three and four bytes", "\xC3\xA9\xE6\x8A\xA5\xF0\x9F\x98\x80", u"\u00E9\u62A5\U0001F600"},
        {"U+FFFD itself", "x\xEF\xBF\xBD.pdf", u"x\uFFFD.pdf"},
        {"GBK bytes of 报告", "\xB1\xA8\xB8\xE6.pdf", u"\xDCB1\xDCA8\xDCB8\xDCE6.pdf"},
        {"lone continuation", "\x80" "a\xBF", u"\xDC80" "a\xDCBF"},
        {"truncated at the end", "a\xE6\x8A", u"a\xDCE6\xDC8A"},
        {"truncated before ASCII", "\xF0\x9F\x98" "b", u"\xDCF0\xDC9F\xDC98" "b"},
        {"overlong", "\xC0\x80\xE0\x80\xAF\xC1\xBF", u"\xDCC0\xDC80\xDCE0\xDC80\xDCAF\xDCC1\xDCBF"},
        {"encoded surrogates", "\xED\xA0\x80\xED\xB2\x80", u"\xDCED\xDCA0\xDC80\xDCED\xDCB2\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80\xF5", u"\xDCF4\xDC90\xDC80\xDC80\xDCF5"},
        {"zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // Each row is checked both ways: bytes to UTF-16 and the UTF-16 back to the same bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToWide(c.bytes), c.wide);
        EXPECT_EQ(ToBytes(c.wide), c.bytes);
    }
    // Every byte 0x80..0xFF on its own is an incomplete sequence. For example 0x80 must become
    // U+DC80 and 0xFF must become U+DCFF, and each must come back as that same single byte.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string alone(1, static_cast<char>(byte));
        EXPECT_EQ(ToWide(alone), std::u16string(1, static_cast<char16_t>(0xDC00 + byte))) << byte;
        EXPECT_EQ(ToBytes(ToWide(alone)), alone) << byte;
    }
}

// A lone U+DC80..U+DCFF from anywhere is a byte; any other unpaired surrogate cannot be one:
// text gets U+FFFD for it, as on Windows, and a file name with one names no file.
TEST(CodePages, UnpairedSurrogatesFromTheInterface)
{
    // U+DC80 lies in the byte range, so it turns back into the raw byte 0x80. U+D800, U+DC7F (one
    // below the range) and U+DBFF have no partner and each becomes U+FFFD's three bytes.
    EXPECT_EQ(ToBytes(u"a\xDC80"), "a\x80");
    EXPECT_EQ(ToBytes(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(ToBytes(u"a\xDC7F"), "a\xEF\xBF\xBD");
    EXPECT_EQ(ToBytes(u"\xDBFF"), "\xEF\xBF\xBD");

    // The folder is named per process id and cleared first, so leftovers from an earlier process
    // with the same id cannot change the entry count checked below.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("folivant-surrogate-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // This is the file a name would reach if its unpaired U+D800 were turned into U+FFFD. The
    // three calls below must fail rather than act on it.
    std::ofstream(root / "x\xEF\xBF\xBD.pdf") << "twin";
    const std::u16string unpaired = ToWide(root.string()) + u"/x\xD800.pdf";
    EXPECT_FALSE(CreateDirectoryW((ToWide(root.string()) + u"/d\xD800").c_str(), nullptr));
    EXPECT_FALSE(DeleteFileW(unpaired.c_str()));
    WIN32_FIND_DATAW data{};
    EXPECT_EQ(FindFirstFileW(unpaired.c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(std::filesystem::exists(root / "x\xEF\xBF\xBD.pdf"));
    // The twin survived and no folder "d…" was created, so the root still holds exactly one entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
    std::filesystem::remove_all(root);
}

// A folder and a file named with the byte 0xFF, each beside its U+FFFD twin: every file call
// reaches the one it names.
TEST(Files, NamesThatAreNotUtf8ReachTheirOwnFile)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("folivant-bytes-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path folder = root / "d\xFF";
    // At first only the U+FFFD twin folder exists, so PathIsDirectoryW on the 0xFF name must be
    // false. If the name were resolved through U+FFFD, it would see the twin instead.
    std::filesystem::create_directories(root / "d\xEF\xBF\xBD");
    // ToWide turns the byte 0xFF into U+DCFF, so wideFolder ends in "d" followed by U+DCFF.
    const std::u16string wideFolder = ToWide(folder.string());
    EXPECT_FALSE(PathIsDirectoryW(wideFolder.c_str()));
    // ASSERT, because the two files below are written inside this folder.
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(PathIsDirectoryW(wideFolder.c_str()));
    std::ofstream(folder / "x\xFF.pdf") << "byte";
    std::ofstream(folder / "x\xEF\xBF\xBD.pdf") << "twin";

    // The current directory and a folder scan give the names with their bytes.
    const std::filesystem::path saved = std::filesystem::current_path();
    // The working directory is moved into the byte-named folder so that GetCurrentDirectoryW must
    // report its U+DCFF form. It is restored at once, before the folder is removed.
    std::filesystem::current_path(folder);
    WCHAR cwd[512] = {};
    EXPECT_GT(GetCurrentDirectoryW(512, cwd), 0u);
    EXPECT_EQ(std::u16string(cwd), wideFolder);
    std::filesystem::current_path(saved);

    CFileFind find;
    std::set<std::u16string> found;
    // FindFile only starts the search. Each FindNextFile moves to the next match, and its result
    // says whether another follows, so the current name is read after each step and the loop ends
    // after the last one.
    for (BOOL more = find.FindFile((wideFolder + u"/*.pdf").c_str()); more;) {
        more = find.FindNextFile();
        found.insert(find.GetFilePath().GetString());
    }
    // Both files must be listed as two distinct paths: the byte file with U+DCFF and the twin with
    // U+FFFD.
    EXPECT_EQ(found, (std::set<std::u16string>{wideFolder + u"/x\xDCFF.pdf", wideFolder + u"/x\uFFFD.pdf"}));

    // Deleting the byte's file leaves its twin.
    EXPECT_TRUE(DeleteFileW((wideFolder + u"/x\xDCFF.pdf").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "x\xFF.pdf"));
    EXPECT_TRUE(std::filesystem::exists(folder / "x\xEF\xBF\xBD.pdf"));
    // The twin folder is still empty, so no call above was sent into it.
    EXPECT_TRUE(std::filesystem::is_empty(root / "d\xEF\xBF\xBD"));
    std::filesystem::remove_all(root);
}

TEST(Files, FoldersAndFiles)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("folivant-files-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // The folder name is non-ASCII, so every wide call below has to carry characters beyond ASCII.
    const std::u16string folder = root.u16string() + u"/新文件夹";
    std::filesystem::create_directories(root);

    EXPECT_FALSE(PathIsDirectoryW(folder.c_str()));
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(PathIsDirectoryW(folder.c_str()));
    EXPECT_TRUE(PathIsDirectoryW((root.u16string() + u"//新文件夹").c_str()));  // a doubled separator reads as one
    // A second create on an existing path fails, and the reason is read right after.
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW((root.u16string() + u"/missing/child").c_str(), nullptr));  // one level only

    const std::u16string file = folder + u"/0.png";
    std::ofstream(std::filesystem::path(file)) << "x";
    EXPECT_FALSE(PathIsDirectoryW(file.c_str()));
    EXPECT_FALSE(DeleteFileW(folder.c_str()));  // a folder is not a file
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    // Deleting again fails, and the error tells a missing file from other failures.
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::filesystem::remove_all(root);
}

// A process that ends in the middle of writing leaves none of the files it was still making,
// by whole path or within a folder; what it finished stays.
TEST(Files, AnEndMidwayRemovesTheUnfinishedFiles)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("folivant-unfinished-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // make writes a small file under root and returns its full path in UTF-16 for UnfinishedFile.
    const auto make = [&](const char* name) {
        std::ofstream(root / name) << "part";
        return root.u16string() + u"/" + std::filesystem::path(name).u16string();
    };
    // The block runs in a child process. finished's scope closes first. page and temporary are
    // still alive when ExitProcess(0) ends the child, so their removal must come from the exit
    // itself. temporary is named relative to an O_PATH descriptor of root, and the comma
    // expression creates the file before passing only its name. The empty pattern places no
    // requirement on the child's stderr.
    EXPECT_EXIT(
        {
            {
                const platform::UnfinishedFile finished(make("0.png").c_str());
            }
            const platform::UnfinishedFile page(make("1.png").c_str());
            const int folder = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const platform::UnfinishedFile temporary(folder, (make(".~img1.tmp"), ".~img1.tmp"));
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent lists root after the child has ended. Only names are compared, so the expected
    // set holds just the finished file.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"0.png"});
    std::filesystem::remove_all(root);
}

}  // namespace
