// Job control on the real main window: starting a job from the list, the rows' statuses, the
// job folder, the busy animation on the window's surface, and what a running job leaves alone.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include <ctime>
#include <fstream>
#include <regex>
#include <set>

#include "engine/job_folder.h"
#include "fixtures/documents.h"
#include "job_window_session.h"

using namespace session;

namespace {

// The background grey of the busy area, as NotGrey counts it.
constexpr COLORREF kGrey = RGB(240, 240, 240);
// Black marks the square of the present step and the busy text, while the other two squares are
// magenta.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Small pages, so that a job takes next to no time; they render at level × these sizes.
constexpr fixtures::PageSpec kSmallPage{100.0f, 60.0f};
// 150 by 40 points, so its page files differ in size from those of kSmallPage.
constexpr fixtures::PageSpec kWidePage{150.0f, 40.0f};

// The entry names directly inside folder, without going deeper. A set is used, so order plays no
// part.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Written as "r,g,b" so a failing comparison prints readable colours; kGrey gives "240,240,240".
std::string ColourText(COLORREF c)
{
    return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

// Page file i of a document folder: its format and pixel size.
std::pair<std::string, QSize> PageFile(const fs::path& file)
{
    // The format comes from QImageReader, which names JPEG files jpeg, not jpg.
    QImageReader reader(QString::fromStdString(file.string()));
    return {reader.format().toStdString(), reader.size()};
}

QSize Rendered(fixtures::PageSpec page, int level)
{
    // Points are cut to whole numbers and then multiplied by the level: kSmallPage at level 2 is
    // 200 by 120 pixels, and kWidePage at level 1 is 150 by 40.
    return QSize(static_cast<int>(page.width_pt) * level, static_cast<int>(page.height_pt) * level);
}

// Each test gets its own documents folder and an output folder holding only an empty out folder,
// in which the jobs make their job folders.
class JobControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // a.pdf has a small page then a wide one, so its page files 0 and 1 differ in size. b.xps
        // has one wide page and c.pdf one small page. broken.pdf is the document whose conversion
        // fails in the tests below.
        fixtures::WritePdf(m_docs.path() / "a.pdf", {kSmallPage, kWidePage});
        fixtures::WriteXps(m_docs.path() / "b.xps", {kWidePage});
        fixtures::WriteBrokenFile(m_docs.path() / "broken.pdf");
        fixtures::WritePdf(m_docs.path() / "c.pdf", {kSmallPage});
        // Made empty, so a test can check that nothing but job folders appears in it.
        fs::create_directory(m_out.path() / "out");
    }

    fs::path Doc(const char* name) const { return m_docs.path() / name; }
    fs::path Out() const { return m_out.path() / "out"; }

    ScratchFolder m_docs;
    ScratchFolder m_out;
};

TEST_F(JobControlTest, AnEmptyListOnlyShowsItsMessage)
{
    // Values as an earlier job might have left them; starting with an empty list must change none
    // of them.
    g_fileList.RemoveAll();
    g_fileList.Add(u"left by an earlier job");
    g_outputDir = u"earlier";
    g_imageExt = u".bmp";
    g_sizeLevel = 3;
    MessageBoxes boxes;
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        Click(dlg, IDC_BTN_START);
        // Exactly one box, with this text, owned by the main window and with an OK button only.
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"无可转换的文件"});
        EXPECT_EQ(boxes.calls[0].owner, dlg.GetSafeHwnd());
        EXPECT_EQ(boxes.calls[0].type, static_cast<UINT>(MB_OK));
        // No job started, so every job control is still enabled.
        for (int id : kJobControls) EXPECT_TRUE(Enabled(dlg, id)) << id;
        EXPECT_TRUE(RowsOf(dlg).empty());
    });
    ASSERT_EQ(g_fileList.GetSize(), 1);
    EXPECT_EQ(g_fileList[0], u"left by an earlier job");
    EXPECT_EQ(g_outputDir, u"earlier");
    EXPECT_EQ(g_imageExt, u".bmp");
    EXPECT_EQ(g_sizeLevel, 3);
    EXPECT_TRUE(fs::is_empty(Out())) << "no job folder";
}

TEST_F(JobControlTest, AJobHoldsTheControlsConvertsEveryRowAndMarksFailures)
{
    MessageBoxes boxes;
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        DropOnList(dlg, {Doc("a.pdf"), Doc("b.xps"), Doc("broken.pdf")});
        // Holds the worker at the first document's start, so the state right after the click can
        // be read before the worker reports anything.
        WorkerGate::Instance().Close();

        // The click's time lies between before and after, which bounds the job folder's name.
        const std::time_t before = std::time(nullptr);
        Click(dlg, IDC_BTN_START);
        const std::time_t after = std::time(nullptr);

        // The job state, before the worker has reported anything.
        for (int id : kJobControls) EXPECT_FALSE(Enabled(dlg, id)) << id;
        for (int id : kAlwaysEnabled) EXPECT_TRUE(Enabled(dlg, id)) << id;
        const Rows rows = RowsOf(dlg);
        ASSERT_EQ(rows.size(), 3u);
        for (const auto& row : rows) EXPECT_EQ(row.second, "待处理") << row.first;
        ASSERT_EQ(g_fileList.GetSize(), 3);
        // g_fileList holds the rows' paths in the order they are shown, top first.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Utf8(g_fileList[i]), rows[static_cast<std::size_t>(i)].first);
        // The window's options were not touched, so these are the values it starts with: level 2
        // and .jpg.
        EXPECT_EQ(g_sizeLevel, 2);
        EXPECT_EQ(g_imageExt, u".jpg");

        const std::string jobFolder = Utf8(g_outputDir);
        const std::string prefix = Out().string() + "/";
        // rfind at position 0 tests for a prefix: the job folder sits directly inside out, one
        // separator after it.
        ASSERT_EQ(jobFolder.rfind(prefix, 0), 0u) << jobFolder;
        const std::string name = jobFolder.substr(prefix.size());
        EXPECT_TRUE(std::regex_match(name, std::regex("转换结果[0-9]{14}"))) << name;
        // Both names share the prefix and a fixed 14 digits, so string order is time order, and
        // the job name's time must lie within the click's window.
        EXPECT_GE(name, Utf8(MakeResultFolderName(CTime(before))));
        EXPECT_LE(name, Utf8(MakeResultFolderName(CTime(after))));
        EXPECT_TRUE(fs::is_directory(jobFolder)) << "made before the worker starts";

        WorkerGate::Instance().Open();
        ASSERT_TRUE(WaitForJobEnd(dlg));
        for (int id : kJobControls) EXPECT_TRUE(Enabled(dlg, id)) << id;
        // Top to bottom, the rows are the reverse of the drop, since each dropped file lands on
        // top; only broken.pdf fails.
        EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("broken.pdf").string(), "失败"},
                                     {Doc("b.xps").string(), "完成"},
                                     {Doc("a.pdf").string(), "完成"}}));
    });
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{}) << "the end of a job shows nothing";

    const fs::path job(Utf8(g_outputDir));
    // The job made exactly one folder in out.
    EXPECT_EQ(Names(Out()), std::set<std::string>{job.filename().string()});
    // One folder per document, named from the file name with its dot replaced by an underscore.
    EXPECT_EQ(Names(job), (std::set<std::string>{"a_pdf", "b_xps", "broken_pdf"}));
    // Pages are numbered from 0, one file per page, with the chosen extension.
    EXPECT_EQ(Names(job / "a_pdf"), (std::set<std::string>{"0.jpg", "1.jpg"}));
    // Level 2 of the small page: 200 by 120 pixels.
    EXPECT_EQ(PageFile(job / "a_pdf" / "0.jpg"), std::make_pair(std::string("jpeg"), Rendered(kSmallPage, 2)));
    EXPECT_EQ(PageFile(job / "a_pdf" / "1.jpg"), std::make_pair(std::string("jpeg"), Rendered(kWidePage, 2)));
    EXPECT_EQ(Names(job / "b_xps"), std::set<std::string>{"0.jpg"});
    EXPECT_EQ(PageFile(job / "b_xps" / "0.jpg"), std::make_pair(std::string("jpeg"), Rendered(kWidePage, 2)));
    // The failed document keeps an empty folder.
    EXPECT_TRUE(fs::is_empty(job / "broken_pdf"));
}

// The second job takes the list as it stands at its own start, with the options of that
// moment, and an output folder ending in a separator (as the root folder does) still gives a
// job folder inside it.
TEST_F(JobControlTest, ASecondJobTakesExactlyTheRowsAndOptionsOfItsStart)
{
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        DropOnList(dlg, {Doc("a.pdf"), Doc("broken.pdf")});
        Click(dlg, IDC_BTN_START);
        ASSERT_TRUE(WaitForJobEnd(dlg));
        // The first job is done; the second will run over these rows again.
        ASSERT_EQ(RowsOf(dlg), (Rows{{Doc("broken.pdf").string(), "失败"}, {Doc("a.pdf").string(), "完成"}}));

        // Lands on top of the two finished rows.
        DropOnList(dlg, {Doc("c.pdf")});
        // The small option gives level 1, as checked below.
        Click(dlg, IDC_RADIO_SMALL);
        static_cast<CComboBox*>(dlg.GetDlgItem(IDC_COMBO_FORMAT))->SetCurSel(2);  // sorted: BMP, JPG, PNG
        // A trailing separator, as a root folder would have.
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()) + u"/");
        // Held so the new job's state can be read before any status changes.
        WorkerGate::Instance().Close();
        Click(dlg, IDC_BTN_START);

        const Rows expectedPaths{{Doc("c.pdf").string(), "待处理"},
                                 {Doc("broken.pdf").string(), "待处理"},
                                 {Doc("a.pdf").string(), "待处理"}};
        // All three rows are pending again: the new job takes every row, finished ones included.
        EXPECT_EQ(RowsOf(dlg), expectedPaths);
        ASSERT_EQ(g_fileList.GetSize(), 3) << "the first job's paths are gone";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Utf8(g_fileList[i]), expectedPaths[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(g_sizeLevel, 1);
        EXPECT_EQ(g_imageExt, u".png");
        const std::string jobFolder = Utf8(g_outputDir);
        // The typed separator is kept and one more is added, so the path holds a double slash yet
        // still names a folder inside out.
        EXPECT_EQ(jobFolder.rfind(Out().string() + "//转换结果", 0), 0u) << jobFolder;

        WorkerGate::Instance().Open();
        ASSERT_TRUE(WaitForJobEnd(dlg));
        EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("c.pdf").string(), "完成"},
                                     {Doc("broken.pdf").string(), "失败"},
                                     {Doc("a.pdf").string(), "完成"}}));
    });
    // Rebuilt from the folder name alone, so the double slash in g_outputDir plays no part.
    const fs::path job = Out() / fs::path(Utf8(g_outputDir)).filename();
    // Level 1 and PNG, the options chosen for this job.
    EXPECT_EQ(PageFile(job / "c_pdf" / "0.png"), std::make_pair(std::string("png"), Rendered(kSmallPage, 1)));
    EXPECT_EQ(PageFile(job / "a_pdf" / "1.png"), std::make_pair(std::string("png"), Rendered(kWidePage, 1)));
}

TEST_F(JobControlTest, FilesDroppedDuringAJobStayOutOfItAndEachStatusFindsItsRow)
{
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        DropOnList(dlg, {Doc("a.pdf"), Doc("b.xps")});
        WorkerGate::Instance().Close();
        // The job takes b.xps and then a.pdf, top to bottom, and is held before the first of them.
        Click(dlg, IDC_BTN_START);

        DropOnList(dlg, {Doc("c.pdf")});  // lands on top, above the job's rows
        // Lets exactly one more document start, which is b.xps; a.pdf then reaches its gate and is
        // held.
        WorkerGate::Instance().Allow(1);
        ASSERT_TRUE(WorkerGate::Instance().WaitArrived(2)) << "the first document is done, the second held";
        // Pumps until b.xps's status lands. b.xps is now at index 1, below c.pdf, so the status
        // has to reach the row that moved, not the one at its old index.
        ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return RowsOf(dlg)[1].second != "待处理"; }, 10000));
        EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("c.pdf").string(), "待处理"},
                                     {Doc("b.xps").string(), "完成"},
                                     {Doc("a.pdf").string(), "待处理"}}));

        WorkerGate::Instance().Open();
        ASSERT_TRUE(WaitForJobEnd(dlg));
        EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("c.pdf").string(), "待处理"},
                                     {Doc("b.xps").string(), "完成"},
                                     {Doc("a.pdf").string(), "完成"}}));
    });
    // The job's list keeps its two paths; c.pdf was never added.
    EXPECT_EQ(g_fileList.GetSize(), 2);
    // Only the job's two documents got folders.
    EXPECT_EQ(Names(Utf8(g_outputDir)), (std::set<std::string>{"a_pdf", "b_xps"}));
}

// Another job (another process, or the bench) that started in the same second holds the job
// folder's name: this job makes the next free name and leaves the other's folder alone.
TEST_F(JobControlTest, AJobFolderNameTakenInTheSameSecondIsLeftToItsJob)
{
    // Ten taken names, one for each second from now, so a job that starts within those ten seconds
    // finds its name already taken.
    const std::time_t now = std::time(nullptr);
    std::set<std::string> taken;
    for (std::time_t t = now; t < now + 10; ++t) {
        const fs::path other = Out() / Utf8(MakeResultFolderName(CTime(t)));
        fs::create_directories(other / "a_pdf");
        // A page of the other job, whose size is checked at the end.
        std::ofstream(other / "a_pdf" / "0.jpg") << "the other job's page";
        taken.insert(other.filename().string());
    }
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        DropOnList(dlg, {Doc("a.pdf")});
        Click(dlg, IDC_BTN_START);
        ASSERT_TRUE(WaitForJobEnd(dlg));
        EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("a.pdf").string(), "完成"}}));
    });
    const fs::path job(Utf8(g_outputDir));
    const std::string name = job.filename().string();
    ASSERT_GT(name.size(), 4u);
    // The next free name is the taken name with " (2)" appended.
    EXPECT_EQ(name.substr(name.size() - 4), " (2)");
    // The rest of the name is one of the taken names: that of the second the job started in.
    EXPECT_EQ(taken.count(name.substr(0, name.size() - 4)), 1u) << name;
    // a.pdf's second page is in this job's own folder, while the other folders hold only 0.jpg.
    EXPECT_EQ(PageFile(job / "a_pdf" / "1.jpg"), std::make_pair(std::string("jpeg"), Rendered(kWidePage, 2)));
    for (const std::string& other : taken) {
        // Each other job's folder still holds just its own page, at its original size in bytes.
        EXPECT_EQ(Names(Out() / other / "a_pdf"), std::set<std::string>{"0.jpg"}) << other;
        EXPECT_EQ(fs::file_size(Out() / other / "a_pdf" / "0.jpg"), std::string("the other job's page").size());
    }
}

// Started in a folder that has since been removed (the output field is then empty), or with an
// output folder that does not exist, a job writes nothing anywhere: every row fails, and the
// job still ends and gives the controls back.
TEST_F(JobControlTest, WithoutAnOutputFolderNothingIsWrittenAndEveryRowFails)
{
    // Names at the file system's root that start like job folders.
    const auto rootJobFolders = [] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator("/"))
            if (entry.path().filename().string().rfind("转换结果", 0) == 0) names.insert(entry.path().filename().string());
        return names;
    };
    // Taken before the jobs run, so folders already at the root do not count against this test.
    const std::set<std::string> rootBefore = rootJobFolders();
    const fs::path removed = m_out.path() / "removed";
    const fs::path missing = Out() / "missing";
    // The window opens inside a folder that is then removed, which leaves its output field empty.
    fs::create_directory(removed);
    const fs::path previous = fs::current_path();
    fs::current_path(removed);
    fs::remove(removed);

    MessageBoxes boxes;
    RunMainWindow([&](CFolivantDlg& dlg) {
        CString field;
        dlg.GetDlgItemText(IDC_EDIT_OUTPUT, field);
        EXPECT_TRUE(field.IsEmpty()) << "the start folder is gone";
        DropOnList(dlg, {Doc("a.pdf"), Doc("b.xps"), Doc("broken.pdf")});
        // First an empty output field, then a folder inside out that does not exist.
        for (const fs::path& output : {fs::path(), missing}) {
            SCOPED_TRACE("'" + output.string() + "'");
            dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(output));
            Click(dlg, IDC_BTN_START);
            ASSERT_TRUE(WaitForJobEnd(dlg));
            for (int id : kJobControls) EXPECT_TRUE(Enabled(dlg, id)) << id;
            EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("broken.pdf").string(), "失败"},
                                         {Doc("b.xps").string(), "失败"},
                                         {Doc("a.pdf").string(), "失败"}}));
        }
    });
    // Back to the folder the test ran from, so later tests have a current folder.
    fs::current_path(previous);

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    // No job folder was recorded.
    EXPECT_TRUE(g_outputDir.IsEmpty());
    EXPECT_EQ(rootJobFolders(), rootBefore) << "nothing at the root of the file system";
    // No document folders were written at the root either.
    for (const char* folder : {"/a_pdf", "/b_xps", "/broken_pdf"}) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::is_empty(Out()));
    // The documents folder holds only the four files made in SetUp.
    EXPECT_EQ(Names(m_docs.path()), (std::set<std::string>{"a.pdf", "b.xps", "broken.pdf", "c.pdf"}));
}

// The three squares of the animation, read back from the window's surface.
class BusyArea {
public:
    // The origin is taken once, from the client size at construction, so the window must keep its
    // size while the area is read.
    explicit BusyArea(CWnd& window) : m_window(window), m_origin(BusyOrigin(window)) {}

    // Each square's colour, or "mixed" when its pixels differ.
    std::vector<std::string> Squares() const
    {
        std::vector<std::string> squares;
        // Three 20-pixel squares with left edges at 5, 30 and 55, from row 10 down.
        for (int left : {5, 30, 55}) {
            const COLORREF first = At(left, 10);
            bool same = true;
            // A grid every 3 pixels covers offsets 0 to 18; the next line adds the far corner at
            // 19,19, which the grid misses.
            for (int dy = 0; dy < 20; dy += 3)
                for (int dx = 0; dx < 20; dx += 3) same = same && At(left + dx, 10 + dy) == first;
            same = same && At(left + 19, 29) == first;
            squares.push_back(same ? ColourText(first) : "mixed");
        }
        return squares;
    }
    // Pixels of the erased area that are not the background grey.
    int NotGrey() const
    {
        int count = 0;
        // The whole erased area: 160 by 45 pixels from the origin.
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 160; ++x) count += At(x, y) != kGrey;
        return count;
    }
    // Black pixels where the busy text goes.
    int BlackInText() const
    {
        int count = 0;
        // The part right of the squares, from x 80, where the text goes.
        for (int y = 10; y < 45; ++y)
            for (int x = 80; x < 160; ++x) count += At(x, y) == kBlack;
        return count;
    }
    // The background on either side of the squares stays as it was.
    std::string Gaps() const { return ColourText(At(27, 20)) + " " + ColourText(At(52, 20)) + " " + ColourText(At(40, 5)); }

private:
    // Offsets from the busy area's origin, read through the window's client device context.
    COLORREF At(int dx, int dy) const { return PixelAt(m_window, m_origin.x + dx, m_origin.y + dy); }

    CWnd& m_window;
    POINT m_origin;
};

// The colours as Squares returns them, for compact expected steps.
const std::string kB = ColourText(kBlack);
const std::string kM = ColourText(kMagenta);
const std::string kG = ColourText(kGrey);

TEST_F(JobControlTest, BusyAnimationStepsOnEachTickRestartsOnProgressAndIsErasedAtTheEnd)
{
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        DropOnList(dlg, {Doc("a.pdf"), Doc("c.pdf")});
        const HWND hwnd = dlg.GetSafeHwnd();
        WorkerGate::Instance().Close();
        Click(dlg, IDC_BTN_START);
        dlg.KillTimer(1);  // the ticks come from the test alone, as the timer would send them
        const BusyArea area(dlg);
        EXPECT_EQ(area.NotGrey(), 0) << "nothing is drawn before the first tick";

        // SendMessageW returns once the window has handled the tick, so the squares can be read at
        // once.
        const auto tick = [&] { ::SendMessageW(hwnd, WM_TIMER, 1, 0); };
        // The black square moves one place per tick and, after the third, wraps back to the first.
        const std::vector<std::string> steps[] = {{kB, kM, kM}, {kM, kB, kM}, {kM, kM, kB}, {kB, kM, kM}};
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i + 1));
            tick();
            EXPECT_EQ(area.Squares(), steps[i]);
        }
        EXPECT_GT(area.BlackInText(), 20) << "the busy text";
        // The background between and above the squares is untouched.
        EXPECT_EQ(area.Gaps(), kG + " " + kG + " " + kG);

        // Step 2 is drawn, then the first document is reported: the next tick draws step 1.
        tick();
        ASSERT_EQ(area.Squares(), (std::vector<std::string>{kM, kB, kM}));
        // Only the first document is let through; the second is held at its gate.
        WorkerGate::Instance().Allow(1);
        ASSERT_TRUE(WorkerGate::Instance().WaitArrived(2));
        // Pumps until the first row, c.pdf, shows the finished status, which is the progress
        // report.
        ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return RowsOf(dlg)[0].second == "完成"; }, 10000));
        tick();
        EXPECT_EQ(area.Squares(), (std::vector<std::string>{kB, kM, kM}));
        // One more tick, so squares are on screen when the job ends.
        tick();

        // The end: the worker's last posts are queued, then handled together.
        WorkerGate::Instance().Open();
        ASSERT_TRUE(WaitWorkerDone());
        ASSERT_TRUE(WaitForJobEnd(dlg));
        EXPECT_EQ(area.NotGrey(), 0) << "the end erases squares and text";
    });
}

TEST_F(JobControlTest, AJobThatEndsBeforeItsFirstTickDrawsNoSquareAndNoTickFollowsTheEnd)
{
    RunMainWindow([&](CFolivantDlg& dlg) {
        dlg.SetDlgItemText(IDC_EDIT_OUTPUT, Wide(Out()));
        DropOnList(dlg, {Doc("c.pdf")});
        // Taken before the click; the window keeps its size, so the origin stays right.
        const BusyArea area(dlg);
        Click(dlg, IDC_BTN_START);
        // The gate is open, so this only confirms the worker has started, which WaitWorkerDone
        // needs before it can tell a finished worker from one not yet begun.
        ASSERT_TRUE(WorkerGate::Instance().WaitArrived(1));
        ASSERT_TRUE(WaitWorkerDone());
        ASSERT_TRUE(WaitForJobEnd(dlg));
        EXPECT_EQ(area.NotGrey(), 0);
        // Past the timer's period: the timer is gone with the job.
        platform::testing::PumpMessagesUntil([] { return false; }, 1300);
        // Still nothing is drawn after the wait, so no tick came after the end.
        EXPECT_EQ(area.NotGrey(), 0);
        EXPECT_EQ(RowsOf(dlg), (Rows{{Doc("c.pdf").string(), "完成"}}));
    });
}

TEST(JobFolderName, IsTheLocalStartTimeInFourteenDigits)
{
    // Start times in local time for four zones. Eight hours ahead turns 00:05:07 UTC into
    // 08:05:07. EST5EDT takes off four hours in summer and five in winter, so both of its cases
    // fall on the previous local day, and the last one in the previous year.
    const struct {
        const char* tz;
        std::time_t utc;
        const char* expected;
    } cases[] = {
        {"CST-8", 1615248307, "转换结果20210309080507"},                  // 2021-03-09 00:05:07 UTC
        {"UTC0", 1615248307, "转换结果20210309000507"},
        {"EST5EDT,M3.2.0,M11.1.0", 1625111999, "转换结果20210630235959"},  // 2021-07-01 03:59:59 UTC, summer time
        {"EST5EDT,M3.2.0,M11.1.0", 1609477199, "转换结果20201231235959"},  // 2021-01-01 04:59:59 UTC, winter time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        // Restored after each case.
        TimeZoneScope zone(c.tz);
        EXPECT_EQ(Utf8(MakeResultFolderName(CTime(c.utc))), c.expected);
    }
}

}  // namespace
