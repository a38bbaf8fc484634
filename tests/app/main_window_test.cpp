// The main window: its state when it opens, closing by every route, the system menu and the
// output folder.
#include <filesystem>

#include "app/ui_texts.h"
#include "main_window_driver.h"
#include "platform/common_dialogs.h"
#include "platform/shell.h"

namespace {

using namespace apptest;
using platform::testing::kKeyAlt;
namespace fs = std::filesystem;

// Gives a path as UTF-16, the form the window's texts and the recorded calls use, so the two
// compare directly.
std::u16string U16(const fs::path& path) { return path.u16string(); }

// A folder whose path is longer than 400 characters, far beyond the Windows limit of 260.
fs::path LongFolder(const ScratchFolder& scratch)
{
    // The tail is the name 长路径 followed by five parts of 90 letters each, 'a' through 'e': 3 + 5 ×
    // 91 = 458 characters before the scratch folder's own path is added, so the whole path always
    // exceeds 400.
    fs::path relative = fs::path(u"长路径");
    for (int i = 0; i < 5; ++i) relative /= std::string(90, static_cast<char>('a' + i));
    return scratch.Make(relative);
}

// Makes the given folder the process's working folder for as long as the object lives, then
// restores the previous one, so each test leaves the working folder as it found it.
class CurrentDirectory {
public:
    // The member initializer reads the current folder before the body changes it; the other order
    // would save the new folder and restore nothing.
    explicit CurrentDirectory(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~CurrentDirectory() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

// Returns the button's BM_GETCHECK state, BST_CHECKED or BST_UNCHECKED for the radio buttons
// checked here.
UINT Check(HWND window, int id) { return static_cast<UINT>(SendMessageW(GetDlgItem(window, id), BM_GETCHECK, 0, 0)); }

std::vector<std::u16string> ComboItems(HWND combo)
{
    std::vector<std::u16string> items;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXTLEN counts no terminator, so one extra char leaves room for the null
        // CB_GETLBTEXT writes. The resize then trims to the count it returns, as TextOf does for
        // window texts.
        std::u16string item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, u'\0');
        item.resize(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        items.push_back(item);
    }
    return items;
}

TEST_F(MainWindowTest, OpensWithItsTextsDefaultsAndColumns)
{
    // Nothing in the steps closes the window, so Run ends it itself and the result must be
    // kLeftOpen.
    const INT_PTR result = Run([&](HWND window) {
        EXPECT_EQ(TextOf(window), g_textCaption.str());
        EXPECT_EQ(TextOf(window), u"Folivant V8.2    <支持PDF、XPS文档批量转图片>");

        // Every control shows its run-time text: the labels with ASCII colons, and the
        // add-folder button keeps the text of its template.
        const struct {
            int id;
            std::u16string text;
        } texts[] = {
            {IDC_BTN_ADD_FILES, u"添加文件"},   {IDC_BTN_ADD_FOLDER, u"添加目录"}, {IDC_BTN_REMOVE, u"移除文件"},
            {IDC_BTN_CLEAR, u"清空列表"},       {IDC_BTN_START, u"开始转换"},      {IDC_BTN_ABOUT, u"关于我们"},
            {IDC_BTN_CHANGE_FOLDER, u"修改目录"}, {IDC_BTN_OPEN_FOLDER, u"打开目录"}, {IDC_BTN_WEBSITE, u"访问官网"},
            {IDC_STATIC_SIZE, u"图片尺寸:"},    {IDC_STATIC_FORMAT, u"图片格式:"}, {IDC_STATIC_OUTPUT, u"输出目录:"},
            {IDC_RADIO_LARGE, u"大"},           {IDC_RADIO_MEDIUM, u"中"},         {IDC_RADIO_SMALL, u"小"},
        };
        for (const auto& item : texts) EXPECT_EQ(ItemText(window, item.id), item.text) << item.id;

        EXPECT_EQ(Check(window, IDC_RADIO_LARGE), BST_UNCHECKED);
        EXPECT_EQ(Check(window, IDC_RADIO_MEDIUM), BST_CHECKED);
        EXPECT_EQ(Check(window, IDC_RADIO_SMALL), BST_UNCHECKED);

        HWND format = GetDlgItem(window, IDC_COMBO_FORMAT);
        EXPECT_EQ(ComboItems(format), (std::vector<std::u16string>{u"BMP", u"JPG", u"PNG"}));
        // Selection index 1 is JPG in the BMP, JPG, PNG order checked above.
        EXPECT_EQ(SendMessageW(format, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(TextOf(format), u"JPG");

        // Two columns that share the list's inner width, each truncated.
        CListCtrl& list = ListOf(window);
        RECT inner{};
        list.GetClientRect(&inner);
        ASSERT_GT(inner.right, 0);
        // Each share is truncated by the cast. For an inner width of 501, column 0 is 425 (425.85
        // truncated) and column 1 is 75 (75.15 truncated).
        EXPECT_EQ(list.GetColumnWidth(0), static_cast<int>(inner.right * 0.85));
        EXPECT_EQ(list.GetColumnWidth(1), static_cast<int>(inner.right * 0.15));
        EXPECT_EQ(list.GetExtendedStyle(), 0x171u);
        EXPECT_EQ(list.GetItemCount(), 0);

        EXPECT_FALSE(g_fontFace.IsEmpty()) << "the painted texts' face is known before the window shows";
        EXPECT_EQ(GetFocus(), GetDlgItem(window, IDC_BTN_ADD_FILES));
    });
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, FolderFieldShowsTheWorkingFolderWhole)
{
    const ScratchFolder scratch;
    // The folder with a space and Chinese name and the long folder each get their own window. The
    // working folder is set before Run, and its scope ends with the iteration.
    for (const fs::path& folder : {scratch.Make(fs::path(u"工作 目录")), LongFolder(scratch)}) {
        SCOPED_TRACE(folder.string());
        ASSERT_GT(U16(folder).size(), 0u);
        CurrentDirectory working(folder);
        Run([&](HWND window) { EXPECT_EQ(ItemText(window, IDC_EDIT_OUTPUT), U16(folder)); });
    }
}

TEST_F(MainWindowTest, EveryWayOfClosingAsksFirst)
{
    const struct Case {
        const char* name;
        std::function<void(HWND)> close;
        // Esc and the close routes end the window with IDCANCEL on Yes, while Enter ends it with
        // IDOK.
        INT_PTR resultOnYes;
    } cases[] = {
        {"Esc", [](HWND w) { PressKey(w, VK_ESCAPE); }, IDCANCEL},
        {"a close request", [](HWND w) { SendMessageW(w, WM_CLOSE, 0, 0); }, IDCANCEL},
        {"the close box", [](HWND w) { WidgetOf(w)->close(); }, IDCANCEL},
        {"Alt+F4", [](HWND w) { PressKey(w, VK_F4, kKeyAlt); }, IDCANCEL},
        {"Enter on the list",
         [](HWND w) {
             SetFocus(GetDlgItem(w, IDC_LIST_FILES));
             PressKey(w, VK_RETURN);
         },
         IDOK},
        {"Enter on the folder field",
         [](HWND w) {
             SetFocus(GetDlgItem(w, IDC_EDIT_OUTPUT));
             PressKey(w, VK_RETURN);
         },
         IDOK},
    };
    for (const Case& c : cases) {
        // Each route runs twice. No must leave the window open with its list intact, so Run ends
        // it with kLeftOpen; Yes must end it with the route's own result.
        for (const int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(std::string(c.name) + (answer == IDYES ? ", Yes" : ", No"));
            boxes.clear();
            // One answer for the single expected question. A second box would get the harmless
            // default and fail the count check below.
            answers = {answer};
            HWND seen = nullptr;
            const INT_PTR result = Run([&](HWND window) {
                seen = window;
                // A file is added first so the No case can show that answering the question leaves
                // the list untouched.
                AddThroughDialog(window, {u"/tmp/留下.pdf"});
                c.close(window);
                // Waits until the question has been recorded, then pumps briefly so whatever
                // follows the answer runs before the rows are read.
                ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
                Pump();
                if (answer == IDNO) {
                    EXPECT_EQ(Rows(window), Pending({u"/tmp/留下.pdf"}));
                }
            });
            EXPECT_EQ(result, answer == IDYES ? c.resultOnYes : kLeftOpen);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, u"您确定要退出吗 ?");
            EXPECT_EQ(boxes[0].type, MB_YESNO) << "Yes and No, no icon, Yes the default";
            EXPECT_EQ(boxes[0].owner, seen);
            EXPECT_EQ(boxes[0].caption, u"Folivant");
        }
    }
}

TEST_F(MainWindowTest, EnterOnTheAddFilesButtonOpensTheOpenDialog)
{
    const INT_PTR result = Run([&](HWND window) {
        // Enter must land on the focused button. If focus were elsewhere, the press would test a
        // different route.
        ASSERT_EQ(GetFocus(), GetDlgItem(window, IDC_BTN_ADD_FILES));
        PressKey(window, VK_RETURN);
        ASSERT_EQ(fileDialogs.size(), 1u);
        const auto& call = fileDialogs[0];
        EXPECT_EQ(call.owner, window);
        EXPECT_TRUE(call.open);
        // Only these three flags are required; any other flags the window sets are allowed.
        EXPECT_EQ(call.flags & (OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING),
                  OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING);
        ASSERT_EQ(call.filters.size(), 1u);
        EXPECT_EQ(call.filters[0].name, u"File(*.pdf;*.xps)");
        EXPECT_EQ(call.filters[0].patterns, (std::vector<std::u16string>{u"*.pdf", u"*.xps"}));
    });
    EXPECT_EQ(result, kLeftOpen);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, SystemMenuEndsWithTheAboutEntry)
{
    Run([&](HWND window) {
        // FALSE fetches the window's current system menu rather than resetting it, so the items
        // the window added are still present.
        CMenu* menu = CWnd::FromHandle(window)->GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        const int count = menu->GetMenuItemCount();
        ASSERT_GE(count, 3);
        // The last three positions must be Close, a separator, then the about entry.
        EXPECT_EQ(menu->GetMenuItemID(count - 3), SC_CLOSE) << "added after the Close item";
        EXPECT_TRUE(menu->GetMenuState(count - 2, MF_BYPOSITION) & MF_SEPARATOR);
        EXPECT_EQ(menu->GetMenuItemID(count - 1), static_cast<UINT>(IDM_ABOUTBOX));
        CString text;
        menu->GetMenuString(count - 1, text, MF_BYPOSITION);
        EXPECT_EQ(text, u"关于 Folivant(&A)...");
    });
}

TEST_F(MainWindowTest, FolderBrowserSetsTheOutputFolderWhichOpensInTheFileManager)
{
    const ScratchFolder scratch;
    const fs::path chosen = scratch.Make(fs::path(u"输出 目录"));
    const fs::path longFolder = LongFolder(scratch);
    ASSERT_GT(U16(longFolder).size(), 400u);
    CurrentDirectory working(scratch.Make(fs::path(u"起始")));
    // Read after the working folder changes. This is the field's value before any folder is
    // chosen, which the first open-folder click must receive.
    const std::u16string start = U16(fs::current_path());
    const struct Case {
        const char* name;
        std::optional<std::u16string> chosen;
        std::u16string field;
    } cases[] = {
        {"a folder", U16(chosen), U16(chosen)},
        {"cancelled", std::nullopt, U16(chosen)},
        {"the root", u"/", u"/"},
        {"a long path", U16(longFolder), U16(longFolder)},
    };
    Run([&](HWND window) {
        // 打开目录 opens the folder in the field before any job has run.
        Click(window, IDC_BTN_OPEN_FOLDER);
        ASSERT_EQ(shellCalls.size(), 1u);
        EXPECT_EQ(shellCalls[0].file, start);

        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Cleared on every case so the size checks count only this case's browser and shell
            // calls.
            folderBrowsers.clear();
            shellCalls.clear();
            chosenFolder = c.chosen;
            Click(window, IDC_BTN_CHANGE_FOLDER);
            ASSERT_EQ(folderBrowsers.size(), 1u);
            EXPECT_EQ(folderBrowsers[0].owner, nullptr) << "the main window keeps working";
            EXPECT_EQ(folderBrowsers[0].title, u"请选择一个文件夹");
            EXPECT_EQ(folderBrowsers[0].flags, BIF_RETURNONLYFSDIRS);
            EXPECT_EQ(ItemText(window, IDC_EDIT_OUTPUT), c.field);

            // Open-folder is clicked again after each change to show that the shell receives
            // exactly what the field now shows, including the root and the long path.
            Click(window, IDC_BTN_OPEN_FOLDER);
            ASSERT_EQ(shellCalls.size(), 1u);
            EXPECT_EQ(shellCalls[0].verb, u"explore");
            EXPECT_EQ(shellCalls[0].file, c.field);
            EXPECT_EQ(shellCalls[0].owner, nullptr);
            EXPECT_EQ(shellCalls[0].parameters, u"");
            EXPECT_EQ(shellCalls[0].showCommand, SW_SHOWNORMAL);
        }
    });
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
