// The folder scan: which entries of a folder are found, their order by local last-write time,
// the time stamps, and the add-folder command on the real main window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>

#include "app/folder_scan.h"
#include "job_window_session.h"

using namespace session;

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
constexpr std::time_t kMay2022 = 1651363200;  // 2022-05-01 00:00:00 UTC

// Makes an empty file (or folder) with the given last-write time.
void MakeEntry(const fs::path& path, std::time_t seconds, long nanoseconds = 0, bool folder = false)
{
    // Parent folders are made first, so a nested entry such as sub/inner.pdf needs no separate
    // setup.
    fs::create_directories(path.parent_path());
    if (folder)
        fs::create_directory(path);
    else
        std::ofstream(path).put('%');
    // The access time comes first and the last-write time second, and both are set alike. Flags of
    // zero follow a symbolic link at the path. The nanosecond part lets two files differ by a
    // millisecond while sharing the same second.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // An ASSERT in a void helper ends only this helper, so the calling test carries on with a file
    // whose time may be wrong. The message names the path.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Seeds the result with `before` and lets ListFolderDocuments append to it. Every entry comes back
// as UTF-8, so a test sees both what was added and that earlier entries stay in front. As the
// tests below expect, order 0 gives oldest first and order 1 newest first.
std::vector<std::string> Scan(const fs::path& folder, int order, const std::vector<std::string>& before = {})
{
    CStringArray result;
    for (const auto& item : before) result.Add(CString(QString::fromStdString(item).toStdU16String()));
    ListFolderDocuments(Wide(folder), result, order);
    std::vector<std::string> paths;
    for (int i = 0; i < result.GetSize(); ++i) paths.push_back(Utf8(result[i]));
    return paths;
}

std::string Stamp(const fs::path& file)
{
    // The buffer is zero-filled, so the string read back ends at the first null, whatever length
    // GetFileTimeStamp writes.
    std::vector<char> buffer(kTimeStampSize, '\0');
    GetFileTimeStamp(buffer.data(), Wide(file));
    return buffer.data();
}

TEST(FolderScan, OrdersByLocalLastWriteTimeWithEqualTimesInListingOrder)
{
    // The POSIX rule for eight hours ahead of UTC, with no summer time, so local order matches UTC
    // order here.
    TimeZoneScope zone("CST-8");
    ScratchFolder dir;
    const fs::path d = dir.path();
    MakeEntry(d / "x.pdf", kMay2022);
    MakeEntry(d / "y.xps", kMay2022);  // the same time to the millisecond as x.pdf
    // One million nanoseconds puts w.xps one millisecond after x.pdf and y.xps, so it sorts
    // strictly after them.
    MakeEntry(d / "w.xps", kMay2022, 1000000);
    MakeEntry(d / "a.pdf", kMay2022 + kDay);
    MakeEntry(d / "b.xps", kMay2022 + 2 * kDay);
    MakeEntry(d / "c.pdf", kMay2022 + 3 * kDay);

    // A full path as the scan returns it: the folder, one separator, then the name.
    const auto p = [&](const char* name) { return (d / name).string(); };
    // Oldest first. x.pdf and y.xps tie and come in listing order, x.pdf first; the newest-first
    // scan below keeps that same tie order rather than reversing it.
    EXPECT_EQ(Scan(d, 0), (std::vector<std::string>{p("x.pdf"), p("y.xps"), p("w.xps"), p("a.pdf"), p("b.xps"), p("c.pdf")}));
    // Newest first, but equal times keep the PDF search's entries first; what the result
    // already held stays in front.
    EXPECT_EQ(Scan(d, 1, {"kept"}),
              (std::vector<std::string>{"kept", p("c.pdf"), p("b.xps"), p("a.pdf"), p("w.xps"), p("x.pdf"), p("y.xps")}));
}

TEST(FolderScan, TakesBothExtensionsInAnyCaseHiddenFilesAndMatchingFoldersButEntersNoFolder)
{
    ScratchFolder dir;
    const fs::path d = dir.path();
    // Each entry is one second newer than the one before, so oldest-first order is the order of
    // making.
    MakeEntry(d / "Report.PDF", kMay2022);
    MakeEntry(d / "slides.Xps", kMay2022 + 1);
    MakeEntry(d / ".hidden.pdf", kMay2022 + 2);
    // A folder whose name ends in .pdf, which the expected result lists like a file.
    MakeEntry(d / "old.pdf", kMay2022 + 3, 0, true);
    // A document one level down, which must not appear: the scan does not go into sub.
    MakeEntry(d / "sub" / "inner.pdf", kMay2022 + 4);
    MakeEntry(d / "notes.txt", kMay2022 + 5);
    // Neither a name that is only pdf nor one with .pdf in the middle counts as a document, and
    // notes.txt is left out too.
    MakeEntry(d / "pdf", kMay2022 + 6);
    MakeEntry(d / "a.pdf.bak", kMay2022 + 7);
    const std::vector<std::string> expected{(d / "Report.PDF").string(), (d / "slides.Xps").string(),
                                            (d / ".hidden.pdf").string(), (d / "old.pdf").string()};
    EXPECT_EQ(Scan(d, 0), expected);
    // A folder given with its separator (as the root is) still gives one separator per path.
    EXPECT_EQ(Scan(d.string() + "/", 0), expected);
    // A missing folder adds nothing and leaves what the result already held.
    EXPECT_EQ(Scan(d / "missing", 0, {"kept"}), std::vector<std::string>{"kept"});
}

TEST(FolderScan, ListsAndOrdersEveryFileOfALargeFolder)
{
    ScratchFolder dir;
    const fs::path d = dir.path();
    // 1005 entries, each one minute older than the one before.
    constexpr int kCount = 1005;
    std::vector<std::string> newestFirst;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        // Zero-padded names, from 0000.pdf to 1004.pdf.
        std::snprintf(name, sizeof name, "%04d.pdf", i);
        MakeEntry(d / name, kMay2022 - i * 60);  // higher numbers are older
        newestFirst.push_back((d / name).string());
    }
    // Newest first puts 0000.pdf, at kMay2022, first and 1004.pdf, 1004 minutes earlier, last,
    // which is the order of making.
    EXPECT_EQ(Scan(d, 1), newestFirst);
}

TEST(FileTimeStamp, IsTheLocalTimeToTheMillisecondAndZeroForAFileThatIsGone)
{
    ScratchFolder dir;
    const fs::path d = dir.path();
    // Each case gives a POSIX zone, a last-write time and the expected stamp: 17 digits of local
    // year, month, day, hour, minute, second and millisecond, then a newline. In the first case
    // 01:07:03 UTC reads 09:07:03, and 45678900 ns shows as 045, so the fraction is cut, not
    // rounded; 999999999 ns likewise gives 999.
    const struct {
        const char* tz;
        std::time_t seconds;
        long nanoseconds;
        const char* expected;
    } cases[] = {
        {"CST-8", 1614906423, 45678900, "20210305090703045\n"},              // 2021-03-05 01:07:03.0456789 UTC
        {"EST5EDT,M3.2.0,M11.1.0", 1636263000, 0, "20211107013000000\n"},  // 05:30 UTC: 01:30 summer time
        {"EST5EDT,M3.2.0,M11.1.0", 1636265400, 0, "20211107011000000\n"},  // 06:10 UTC: 01:10 winter time
        {"UTC0", 0, 999999999, "19700101000000999\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The zone is set before the file is made and restored at the end of each round.
        TimeZoneScope zone(c.tz);
        // The same file is rewritten for every case, so each stamp reads only that case's time.
        MakeEntry(d / "f.pdf", c.seconds, c.nanoseconds);
        EXPECT_EQ(Stamp(d / "f.pdf"), c.expected);
    }
    // A file that does not exist.
    const std::string gone = Stamp(d / "gone.pdf");
    // strtoll takes only the leading digits, so this checks that the number written out is zero,
    // whatever follows it.
    EXPECT_EQ(std::strtoll(gone.c_str(), nullptr, 10), 0) << gone;
}

// In the hour that repeats when summer time ends, the order is the local clock's, not the
// order of writing.
TEST(FolderScan, RepeatedHourIsOrderedByLocalClockTime)
{
    // Summer time ends on the first Sunday of November at 02:00, when the clock goes back to
    // 01:00.
    TimeZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
    ScratchFolder dir;
    const fs::path d = dir.path();
    MakeEntry(d / "first.pdf", 1636263000);   // 01:30 summer time
    MakeEntry(d / "second.pdf", 1636265400);  // 01:10 winter time, written 40 minutes later
    // Oldest first by local reading: second.pdf at 01:10 comes before first.pdf at 01:30, though
    // in UTC it was written 40 minutes later.
    EXPECT_EQ(Scan(d, 0), (std::vector<std::string>{(d / "second.pdf").string(), (d / "first.pdf").string()}));
}

// Replaces the folder browser for each test. Every call is recorded and answered with m_answer; an
// empty optional is what the cancel test uses for a cancelled browse.
class AddFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::testing::SetFolderBrowserHandler([this](const platform::testing::FolderBrowserCall& call) {
            m_calls.push_back(call);
            return m_answer;
        });
    }
    // Removes the handler, since it captures this fixture, which is destroyed after the test.
    void TearDown() override { platform::testing::SetFolderBrowserHandler(nullptr); }

    std::optional<std::u16string> m_answer;
    std::vector<platform::testing::FolderBrowserCall> m_calls;
    ScratchFolder m_dir;
};

TEST_F(AddFolderTest, PutsTheNewDocumentsOnTopOldestFirstAndLeavesListedOnesWhereTheyAre)
{
    const fs::path d = m_dir.path() / "docs";
    MakeEntry(d / "a.pdf", kMay2022);
    MakeEntry(d / "b.xps", kMay2022 + kDay);
    MakeEntry(d / "c.pdf", kMay2022 + 2 * kDay);
    MakeEntry(d / "notes.txt", kMay2022);
    const std::string other = (m_dir.path() / "z.pdf").string();
    m_answer = U16(d);
    MessageBoxes boxes;
    RunMainWindow([&](CFolivantDlg& dlg) {
        // Each dropped file lands on top, so the list then reads A.pdf, b.xps, other.
        DropOnList(dlg, {other, d / "b.xps", d / "A.pdf"});
        // The browser answers with docs. a.pdf and c.pdf go on top, oldest first; b.xps is already
        // listed and keeps its row; notes.txt is left out. A.pdf differs from a.pdf only in case
        // and does not stop a.pdf being added.
        Click(dlg, IDC_BTN_ADD_FOLDER);
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].owner, dlg.GetSafeHwnd()) << "modal to the main window";
        EXPECT_EQ(Utf8(m_calls[0].title), "请选择路径: ");
        // Only file-system folders can be chosen.
        EXPECT_EQ(m_calls[0].flags, static_cast<UINT>(BIF_RETURNONLYFSDIRS));
        EXPECT_EQ(RowsOf(dlg), (Rows{{(d / "a.pdf").string(), "待处理"},
                                     {(d / "c.pdf").string(), "待处理"},
                                     {(d / "A.pdf").string(), "待处理"},
                                     {(d / "b.xps").string(), "待处理"},
                                     {other, "待处理"}}));
    });
    // Adding a folder shows no message box.
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(AddFolderTest, CancelOrAFolderWithoutDocumentsChangesNothing)
{
    const fs::path empty = m_dir.path() / "empty";
    // A folder whose only file is not a document.
    MakeEntry(empty / "notes.txt", kMay2022);
    // Only a path: the list takes it without the file existing.
    const fs::path listed = m_dir.path() / "listed.pdf";
    MessageBoxes boxes;
    RunMainWindow([&](CFolivantDlg& dlg) {
        DropOnList(dlg, {listed});
        // First a cancelled browse (the empty optional), then a folder with no documents; after
        // each one the list is as before.
        for (const std::optional<std::u16string>& answer : {std::optional<std::u16string>(), std::optional(U16(empty))}) {
            m_answer = answer;
            Click(dlg, IDC_BTN_ADD_FOLDER);
            EXPECT_EQ(RowsOf(dlg), (Rows{{listed.string(), "待处理"}}));
        }
        // The browser opened once per click.
        EXPECT_EQ(m_calls.size(), 2u);
    });
    EXPECT_TRUE(boxes.calls.empty());
}

}  // namespace
