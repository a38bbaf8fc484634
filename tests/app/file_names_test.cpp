// File names that are not UTF-8 (GBK bytes from Windows archives, say) through the whole
// program: the start folder, the folder scan, dropped files, the job and page folders. A file
// named with the byte 0xFF sits beside its twin, whose name has U+FFFD where the byte is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "fixtures/documents.h"
#include "job_window_session.h"
#include "kernel/unicode.h"

using namespace session;

namespace {

// The platform's wide form of a file-system path, with every byte of it.
std::u16string Escaped(const fs::path& path) { return platform::Utf8ToUtf16(path.native()); }

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
    return names;
}

class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& path) : m_saved(fs::current_path()) { fs::current_path(path); }
    ~CurrentDirectory() { fs::current_path(m_saved); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path m_saved;
};

constexpr fixtures::PageSpec kPage{100.0f, 60.0f};
const std::string kByte = "\xFF";
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

class NotUtf8NamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(Start());
        fs::create_directory(Twin(Start()));
        fs::create_directory(Docs());
        fixtures::WritePdf(Docs() / ("x" + kByte + ".pdf"), {kPage, kPage});
        fixtures::WritePdf(Docs() / ("x" + kReplacement + ".pdf"), {kPage, kPage, kPage});
        platform::testing::SetFolderBrowserHandler([this](const platform::testing::FolderBrowserCall&) {
            return std::optional(Escaped(Docs()));
        });
    }
    void TearDown() override { platform::testing::SetFolderBrowserHandler(nullptr); }

    fs::path Start() const { return m_root.path() / ("start" + kByte); }
    fs::path Docs() const { return m_root.path() / ("docs" + kByte); }
    static fs::path Twin(const fs::path& path) { return path.parent_path() / "start" += kReplacement; }

    ScratchFolder m_root;
};

TEST_F(NotUtf8NamesTest, StartFolderScanDropsAndJobKeepEveryByte)
{
    const fs::path byteDoc = Docs() / ("x" + kByte + ".pdf");
    const fs::path twinDoc = Docs() / ("x" + kReplacement + ".pdf");
    MessageBoxes boxes;
    CurrentDirectory inStart(Start());
    RunMainWindow([&](CFolivantDlg& dlg) {
        CString output;
        dlg.GetDlgItemText(IDC_EDIT_OUTPUT, output);
        EXPECT_EQ(std::u16string(output.GetString()), Escaped(Start())) << "the start folder, byte for byte";

        // Dropped alone, the byte's file is the only row: converting it converts it, not its twin.
        platform::testing::DropFiles(dlg.GetDlgItem(IDC_LIST_FILES)->GetSafeHwnd(), {Escaped(byteDoc)});
        ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return List(dlg).GetItemCount() == 1; }, 10000));
        EXPECT_EQ(std::u16string(List(dlg).GetItemText(0, 0).GetString()), Escaped(byteDoc));
        Click(dlg, IDC_BTN_START);
        ASSERT_TRUE(WaitForJobEnd(dlg));
        EXPECT_EQ(Utf8(List(dlg).GetItemText(0, 1)), "完成");
        const fs::path firstJob = fs::path(platform::Utf16ToUtf8(g_outputDir.GetString()));
        EXPECT_EQ(firstJob.parent_path(), Start());
        EXPECT_EQ(Names(firstJob), std::set<std::string>{"x" + kByte + "_pdf"});
        EXPECT_EQ(Names(firstJob / ("x" + kByte + "_pdf")), (std::set<std::string>{"0.jpg", "1.jpg"}));

        // The folder scan lists both, apart; the next job converts each into its own folder.
        Click(dlg, IDC_BTN_CLEAR);
        Click(dlg, IDC_BTN_ADD_FOLDER);
        std::set<std::u16string> rows;
        for (int row = 0; row < List(dlg).GetItemCount(); ++row) rows.insert(List(dlg).GetItemText(row, 0).GetString());
        EXPECT_EQ(rows, (std::set<std::u16string>{Escaped(byteDoc), Escaped(twinDoc)}));
        ::sleep(1);  // a job folder of its own
        Click(dlg, IDC_BTN_START);
        ASSERT_TRUE(WaitForJobEnd(dlg));
        const fs::path secondJob = fs::path(platform::Utf16ToUtf8(g_outputDir.GetString()));
        EXPECT_EQ(secondJob.parent_path(), Start());
        EXPECT_EQ(Names(secondJob / ("x" + kByte + "_pdf")), (std::set<std::string>{"0.jpg", "1.jpg"}));
        EXPECT_EQ(Names(secondJob / ("x" + kReplacement + "_pdf")), (std::set<std::string>{"0.jpg", "1.jpg", "2.jpg"}));
    });
    EXPECT_TRUE(fs::is_empty(Twin(Start()))) << "nothing went to the start folder's twin";
}

}  // namespace
