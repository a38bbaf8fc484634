// The folder browser (its answer as an item list and a path, its owner and modality) and
// ShellExecuteW's verbs, through the seams and through Qt's dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/testing.h"
#include "platform/windows.h"
#include "test_dialogs.h"

namespace {

using platform::testing::FolderBrowserCall;
using platform::testing::ShellExecuteCall;

// Shared by the tests so the title the handler records can be compared with the one put into
// BROWSEINFOW.
constexpr const char16_t* kTitle = u"请选择路径: ";

// Replaces the folder browser with a handler through the testing seam; TearDown clears it so later
// tests, such as the widget test, get Qt's dialog.
class FolderBrowserTest : public ::testing::Test {
protected:
    void TearDown() override { platform::testing::SetFolderBrowserHandler(nullptr); }

    // Installs a handler that records each call in m_calls and answers with folder; std::nullopt
    // plays the user's Cancel.
    void Answer(std::optional<std::u16string> folder)
    {
        // folder is captured by value so it outlives this call; this is captured too, so the
        // handler must be cleared before the fixture goes, which TearDown does.
        platform::testing::SetFolderBrowserHandler([this, folder](const FolderBrowserCall& call) {
            m_calls.push_back(call);
            return folder;
        });
    }

    std::vector<FolderBrowserCall> m_calls;
};

TEST_F(FolderBrowserTest, ChosenFolderGivesItsPathAndName)
{
    struct Case {
        std::u16string chosen;
        std::u16string displayName;
    };
    // The root has no last component, so it names itself; the second path has a space and
    // non-ASCII characters, and its display name is only the part after the last slash.
    const Case cases[] = {
        {u"/", u"/"},
        {u"/home/user/输出 目录", u"输出 目录"},
    };
    for (const Case& c : cases) {
        Answer(c.chosen);
        // Preset so the test sees the browser overwrite it with the display name.
        WCHAR displayName[MAX_PATH] = u"unchanged";
        BROWSEINFOW bi{};
        bi.pszDisplayName = displayName;
        bi.lpszTitle = kTitle;
        bi.ulFlags = BIF_RETURNONLYFSDIRS;
        PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi);
        ASSERT_NE(item, nullptr);
        // Preset to a non-empty value so a call that wrote nothing would fail the path comparison.
        WCHAR path[MAX_PATH] = u"x";
        EXPECT_TRUE(SHGetPathFromIDListW(item, path));
        EXPECT_EQ(std::u16string(path), c.chosen);
        EXPECT_EQ(std::u16string(displayName), c.displayName);
        CoTaskMemFree(item);
    }
}

TEST_F(FolderBrowserTest, PathLongerThanTheBufferIsRefusedNotCut)
{
    // 6 + 400 = 406 characters, more than MAX_PATH (260) can hold with its terminator.
    const std::u16string folder = u"/data/" + std::u16string(400, u'长');
    Answer(folder);
    BROWSEINFOW bi{};
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi);
    ASSERT_NE(item, nullptr);

    WCHAR shortBuffer[MAX_PATH] = u"x";
    // Refused, not truncated: false and an empty string, rather than the first 259 characters.
    EXPECT_FALSE(SHGetPathFromIDListW(item, shortBuffer));
    EXPECT_EQ(shortBuffer[0], u'\0');
    // folder.size() + 1 is the path plus its terminator, the smallest buffer that should succeed.
    std::vector<WCHAR> exact(folder.size() + 1);
    EXPECT_TRUE(SHGetPathFromIDListEx(item, exact.data(), static_cast<DWORD>(exact.size()), 0));
    EXPECT_EQ(std::u16string(exact.data()), folder);
    ILFree(item);
}

TEST_F(FolderBrowserTest, OwnerAndTitleAreHandedOnAndCancelGivesNoItem)
{
    Answer(std::nullopt);
    CWnd owner;
    // An HWND_MESSAGE parent gives an owner handle without a visible window, enough to check that
    // it is handed on.
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", 0, 0, 0, 0, 0, HWND_MESSAGE, 0));
    BROWSEINFOW bi{};
    bi.hwndOwner = owner.GetSafeHwnd();
    bi.lpszTitle = kTitle;
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    // The browser is asked exactly once even though the answer is a cancel.
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].owner, owner.GetSafeHwnd());
    EXPECT_EQ(m_calls[0].title, kTitle);
    EXPECT_EQ(m_calls[0].flags, BIF_RETURNONLYFSDIRS);
}

// Qt's dialog, opened from a running window: modal to it when it is the owner; without an
// owner nothing is blocked, yet the call returns only with the answer.
TEST(FolderBrowserWidget, ModalToItsOwnerOnlyWhenItHasOne)
{
    testdlg::ModuleScope module;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Canonical so the comparison with the dialog's answer does not differ by links in the
    // temporary directory's path.
    const QString folder = QDir(dir.path()).canonicalPath();

    for (const bool withOwner : {true, false}) {
        SCOPED_TRACE(withOwner ? "with owner" : "without owner");
        QFileDialog* seen = nullptr;
        QWidget* modal = nullptr;
        QWidget* parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QTimer poll;
        // SHBrowseForFolderW blocks inside the action, so this timer finds the visible
        // QFileDialog, records its modal state and parent, points it at folder and accepts it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (!dialog || !dialog->isVisible()) continue;
                seen = dialog;
                modal = QApplication::activeModalWidget();
                parent = dialog->parentWidget();
                modality = dialog->windowModality();
                dialog->setDirectory(folder);
                QMetaObject::invokeMethod(dialog, "accept");
                // Stops at the first visible dialog; later ticks before poll.stop find none once
                // it has closed.
                return;
            }
        });

        CDialogEx window(testdlg::kPlainDialog);
        QWidget* windowWidget = nullptr;
        PIDLIST_ABSOLUTE item = nullptr;
        testdlg::RunModal(window, [&](HWND hwnd) {
            windowWidget = platform::testing::WidgetOf(hwnd);
            BROWSEINFOW bi{};
            bi.hwndOwner = withOwner ? hwnd : nullptr;
            bi.lpszTitle = kTitle;
            bi.ulFlags = BIF_RETURNONLYFSDIRS;
            // Started just before the blocking call and stopped after it, so it polls only while
            // this iteration's dialog can be open.
            poll.start(20);
            item = SHBrowseForFolderW(&bi);
            poll.stop();
            // The action must end the window itself, else RunModal's watchdog ends it and fails
            // the test.
            EndDialog(hwnd, IDOK);
        });

        ASSERT_NE(seen, nullptr);
        if (withOwner) {
            EXPECT_EQ(modal, seen);
            EXPECT_EQ(modality, Qt::WindowModal);
            EXPECT_EQ(parent, windowWidget);
        } else {
            // No owner: the dialog blocks nothing, yet the answer still arrives when the call
            // returns.
            EXPECT_NE(modal, seen);
            EXPECT_EQ(modality, Qt::NonModal);
            EXPECT_EQ(parent, nullptr);
        }
        ASSERT_NE(item, nullptr);
        WCHAR path[MAX_PATH];
        EXPECT_TRUE(SHGetPathFromIDListW(item, path));
        EXPECT_EQ(QString::fromStdU16String(path), folder);
        CoTaskMemFree(item);
    }
}

// Makes a temporary folder with page.pdf and two subfolders whose names differ only in encoding,
// and records each ShellExecuteW call, answering with m_launches.
class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = QDir(m_dir.path()).canonicalPath().toStdU16String();
        // Opening write-only creates an empty page.pdf, closed when the QFile goes out of scope.
        QFile file(m_dir.filePath("page.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A folder named with the byte 0xFF, beside its U+FFFD twin.
        const std::string bytes = QFile::encodeName(QString::fromStdU16String(m_folder)).toStdString();
        ASSERT_EQ(::mkdir((bytes + "/d\xFF").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((bytes + "/d\xEF\xBF\xBD").c_str(), 0700), 0);
        // encodeName gives the bytes the file system sees, so mkdir can make a name Qt cannot
        // express.
        platform::testing::SetShellExecuteHandler([this](const ShellExecuteCall& call) {
            m_calls.push_back(call);
            // m_launches is read at each call, so a test can change it before calling
            // ShellExecuteW.
            return m_launches;
        });
    }
    void TearDown() override
    {
        platform::testing::SetShellExecuteHandler(nullptr);
        ::rmdir((QFile::encodeName(QString::fromStdU16String(m_folder)).toStdString() + "/d\xFF").c_str());  // Qt cannot
    }

    QTemporaryDir m_dir;
    std::u16string m_folder;
    std::vector<ShellExecuteCall> m_calls;
    bool m_launches = true;
};

TEST_F(ShellExecuteTest, VerbsGoToTheDesktopAsAddressesOrLocalFiles)
{
    const std::u16string fileUrl = u"file://" + m_folder;
    struct Case {
        const char16_t* verb;
        std::u16string file;
        const char16_t* directory;
        std::u16string url;  // empty: refused before the desktop is asked
        std::intptr_t failure = 0;
    };
    // A null verb acts as open and "Explore" as explore; a relative file is resolved against
    // directory; explore on a file, a missing path and print are refused with their codes before
    // the desktop is asked.
    const Case cases[] = {
        {u"open", u"https://example.com/下载?a=1&b=2", nullptr, u"https://example.com/%E4%B8%8B%E8%BD%BD?a=1&b=2"},
        {nullptr, u"https://example.com/", nullptr, u"https://example.com/"},
        {u"explore", m_folder, nullptr, fileUrl},
        {u"Explore", u"/", nullptr, u"file:///"},
        {u"open", u"page.pdf", m_folder.c_str(), fileUrl + u"/page.pdf"},
        {u"explore", m_folder + u"/page.pdf", nullptr, u"", SE_ERR_NOASSOC},
        {u"explore", m_folder + u"/gone", nullptr, u"", ERROR_FILE_NOT_FOUND},
        {u"explore", m_folder + u"/d\xDCFF", nullptr, fileUrl + u"/d%FF"},
        {u"explore", u"d\xDCFF/", m_folder.c_str(), fileUrl + u"/d%FF"},
        {u"explore", m_folder + u"/d\uFFFD", nullptr, fileUrl + u"/d%EF%BF%BD"},
        {u"print", m_folder + u"/page.pdf", nullptr, u"", SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.file).toStdString());
        // Cleared per case so a refused case can check that nothing was sent.
        m_calls.clear();
        const auto result = reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, c.directory, SW_SHOWNORMAL));
        if (c.url.empty()) {
            EXPECT_EQ(result, c.failure);
            EXPECT_TRUE(m_calls.empty());
            continue;
        }
        // ShellExecute results above 32 mean success, 32 or below are error codes.
        EXPECT_GT(result, 32);
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].url, c.url);
        // file is recorded as given, while url holds the resolved address.
        EXPECT_EQ(m_calls[0].file, c.file);
        EXPECT_EQ(m_calls[0].verb, c.verb ? QString::fromStdU16String(c.verb).toLower().toStdU16String() : u"open");
        EXPECT_EQ(m_calls[0].showCommand, SW_SHOWNORMAL);
    }
}

TEST_F(ShellExecuteTest, DesktopThatCannotOpenItIsAFailure)
{
    // The handler now reports failure: the desktop is still asked once, and ShellExecuteW must
    // return an error code.
    m_launches = false;
    const auto result = reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, u"open", u"https://example.com/", nullptr, nullptr, SW_SHOWNORMAL));
    EXPECT_LE(result, 32);
    EXPECT_EQ(m_calls.size(), 1u);
}

}  // namespace
