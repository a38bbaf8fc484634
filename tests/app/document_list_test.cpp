// The document list: new rows on top, no path twice, the drop filter, removing and clearing.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "main_window_driver.h"

namespace {

using namespace apptest;

// top is taken by value and returned with below appended, which mirrors new rows going above the
// earlier ones.
std::vector<Row> Concat(std::vector<Row> top, const std::vector<Row>& below)
{
    top.insert(top.end(), below.begin(), below.end());
    return top;
}

// The path is well over 260 characters, which shows that names are not cut at that length.
const std::u16string kLongName = u"/tmp/" + std::u16string(300, u'长') + u".pdf";

// Steps run in one window and build on each other. Paths that differ only in case both stay, and a
// cancelled dialog adds nothing. Each click opens one dialog, so six steps give six file dialogs.
TEST_F(MainWindowTest, ChosenFilesGoOnTopInReverseOrderAndNoPathTwice)
{
    const struct Step {
        const char* name;
        std::optional<std::vector<std::u16string>> chosen;
        std::vector<std::u16string> added;  // the new rows, from the top
    } steps[] = {
        {"three files", std::vector<std::u16string>{u"/d/one.pdf", u"/d/two.pdf", u"/d/three.pdf"},
         {u"/d/three.pdf", u"/d/two.pdf", u"/d/one.pdf"}},
        {"a listed path and one chosen twice", std::vector<std::u16string>{u"/d/four.xps", u"/d/two.pdf", u"/d/four.xps"},
         {u"/d/four.xps"}},
        {"paths that differ in case only", std::vector<std::u16string>{u"/d/One.pdf", u"/D/one.pdf"},
         {u"/D/one.pdf", u"/d/One.pdf"}},
        {"an upper-case ending", std::vector<std::u16string>{u"/d/REPORT.PDF"}, {u"/d/REPORT.PDF"}},
        {"a name longer than 260 characters", std::vector<std::u16string>{kLongName}, {kLongName}},
        {"cancelled", std::nullopt, {}},
    };
    Run([&](HWND window) {
        std::vector<Row> expected;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            chosenFiles = step.chosen;
            Click(window, IDC_BTN_ADD_FILES);
            // Each step's new rows go above every row from the steps before.
            expected = Concat(Pending(step.added), expected);
            EXPECT_EQ(Rows(window), expected);
        }
    });
    EXPECT_EQ(fileDialogs.size(), std::size(steps));
    EXPECT_TRUE(boxes.empty());
}

// Only the name's ending counts, so a folder called x.pdf is listed. In the fifth step a.pdf is
// skipped as already listed, and the other two go on top in reverse order.
TEST_F(MainWindowTest, DroppedNamesNeedALowerCasePdfOrXpsEnding)
{
    const ScratchFolder scratch;
    const std::u16string folderName = scratch.Make("x.pdf").u16string();
    const struct Step {
        const char* name;
        std::vector<std::u16string> dropped;
        std::vector<std::u16string> added;  // the new rows, from the top
    } steps[] = {
        {"a.pdf, b.txt, c.xps", {u"/d/a.pdf", u"/d/b.txt", u"/d/c.xps"}, {u"/d/c.xps", u"/d/a.pdf"}},
        {"upper-case endings", {u"/d/REPORT.PDF", u"/d/Plan.Xps"}, {}},
        {"other endings", {u"/d/c.xps.txt", u"/d/notes.pdfx", u"/d/a.pd"}, {}},
        {"a folder named x.pdf", {folderName}, {folderName}},
        {"the second of three already listed", {u"/d/e.pdf", u"/d/a.pdf", u"/d/f.xps"}, {u"/d/f.xps", u"/d/e.pdf"}},
        {"a name longer than 260 characters", {kLongName}, {kLongName}},
    };
    Run([&](HWND window) {
        std::vector<Row> expected;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            Drop(window, step.dropped);
            expected = Concat(Pending(step.added), expected);
            EXPECT_EQ(Rows(window), expected);
        }
    });
    EXPECT_TRUE(boxes.empty());
}

// Row by row, so that a fault shows its first wrong row rather than ten thousand.
void ExpectRows(HWND window, const std::vector<Row>& expected)
{
    const std::vector<Row> rows = Rows(window);
    // The sizes are asserted first, so std::mismatch never runs past the end of expected.
    ASSERT_EQ(rows.size(), expected.size());
    const auto wrong = std::mismatch(rows.begin(), rows.end(), expected.begin()).first;
    // gtest streams the message only when the check fails, so wrong is then a real row.
    EXPECT_TRUE(wrong == rows.end()) << "row " << (wrong - rows.begin()) << ": "
                                     << QString::fromStdU16String(wrong->path).toStdString();
}

// A folder of ten thousand documents, each a second newer than the one before, is listed
// whole; the folder added again and all its names dropped again add only what is new.
TEST_F(MainWindowTest, TenThousandDocumentsAreListedOnceEachInOrder)
{
    constexpr int kCount = 10000;
    constexpr std::time_t kMay2022 = 1651363200;
    const ScratchFolder scratch;
    const std::filesystem::path folder = scratch.Make("docs");
    std::vector<std::u16string> oldestFirst;
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.pdf", i);
        const std::filesystem::path file = folder / name;
        std::ofstream{file};
        // Access and modification times are set to the base plus i seconds, so file i is i seconds
        // newer than file i minus 1.
        const timespec times[2] = {{kMay2022 + i, 0}, {kMay2022 + i, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
        oldestFirst.push_back(file.u16string());
    }
    // The same file name under a folder name that differs only in case. It is not in the scan, yet
    // it is added, because paths are compared exactly.
    const std::u16string otherCase = (folder.parent_path() / "DOCS" / "00000.pdf").u16string();
    const std::u16string newName = (folder / "new.pdf").u16string();
    // Dropped newest first, then the two new names. Only those two are added, each on top, so
    // newName ends above otherCase.
    std::vector<std::u16string> dropped(oldestFirst.rbegin(), oldestFirst.rend());
    dropped.push_back(otherCase);
    dropped.push_back(newName);

    Run([&](HWND window) {
        // Newest first from the scan, each on top: the oldest ends on top.
        chosenFolder = folder.u16string();
        Click(window, IDC_BTN_ADD_FOLDER);
        ExpectRows(window, Pending(oldestFirst));
        // A second scan of the same folder adds nothing.
        Click(window, IDC_BTN_ADD_FOLDER);
        ExpectRows(window, Pending(oldestFirst));
        Drop(window, dropped);
        ExpectRows(window, Concat(Pending({newName, otherCase}), Pending(oldestFirst)));
    });
    EXPECT_EQ(folderBrowsers.size(), 2u);
    EXPECT_TRUE(boxes.empty());
}

// Each case gets a fresh window. The boxes are checked in order for text, type, the window as
// owner and the caption. With rows 2 and 5 selected, only row 2 is expected to go.
TEST_F(MainWindowTest, RemoveAndClearAskFirstAndSayWhatTheyDid)
{
    const std::vector<std::u16string> seven = {u"/d/0.pdf", u"/d/1.pdf", u"/d/2.pdf", u"/d/3.pdf",
                                               u"/d/4.pdf", u"/d/5.pdf", u"/d/6.pdf"};
    std::vector<std::u16string> withoutRow2 = seven;
    withoutRow2.erase(withoutRow2.begin() + 2);
    struct Expected {
        std::u16string text;
        UINT type;
    };
    const struct Case {
        const char* name;
        std::vector<std::u16string> rows;  // from the top
        std::vector<int> selected;
        int button;
        std::deque<int> answers;
        std::vector<Expected> boxes;
        std::vector<std::u16string> rowsAfter;
    } cases[] = {
        {"remove with rows 2 and 5 selected", seven, {2, 5}, IDC_BTN_REMOVE, {IDOK},
         {{u"确定删除吗", MB_OKCANCEL}, {u"删除成功", MB_OK}}, withoutRow2},
        {"remove cancelled", seven, {3}, IDC_BTN_REMOVE, {IDCANCEL}, {{u"确定删除吗", MB_OKCANCEL}}, seven},
        {"remove with nothing selected", seven, {}, IDC_BTN_REMOVE, {}, {{u"请选择一项", MB_OK}}, seven},
        {"remove on an empty list", {}, {}, IDC_BTN_REMOVE, {}, {{u"请选择一项", MB_OK}}, {}},
        {"clear", seven, {1}, IDC_BTN_CLEAR, {IDOK}, {{u"确定清空列表吗", MB_OKCANCEL}, {u"删除成功", MB_OK}}, {}},
        {"clear cancelled", seven, {}, IDC_BTN_CLEAR, {IDCANCEL}, {{u"确定清空列表吗", MB_OKCANCEL}}, seven},
        {"clear on an empty list", {}, {}, IDC_BTN_CLEAR, {IDOK}, {{u"无可清理文件", MB_OK}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        HWND seen = nullptr;
        Run([&](HWND window) {
            seen = window;
            // Chosen files land on top in reverse order, so the reversed list leaves c.rows in
            // order from the top.
            if (!c.rows.empty()) AddThroughDialog(window, std::vector<std::u16string>(c.rows.rbegin(), c.rows.rend()));
            ASSERT_EQ(Rows(window), Pending(c.rows));
            SelectRows(window, c.selected);
            answers = c.answers;
            Click(window, c.button);
            EXPECT_EQ(Rows(window), Pending(c.rowsAfter));
        });
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text, c.boxes[i].text) << i;
            EXPECT_EQ(boxes[i].type, c.boxes[i].type) << i;
            // seen keeps the window handle so each box's owner can be checked after Run returns.
            EXPECT_EQ(boxes[i].owner, seen) << i;
            EXPECT_EQ(boxes[i].caption, u"Folivant") << i;
        }
    }
}

}  // namespace
