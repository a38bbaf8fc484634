// Drives the real main window as a user would: runs it modally, answers its message boxes and
// common dialogs, and reads what it shows through the platform's window calls.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/folivant_dlg.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/testing.h"
#include "platform/windows.h"

namespace apptest {

using platform::testing::PressKey;
using platform::testing::WidgetOf;

// What DoModal returns when the steps leave the window open and the driver ends it.
constexpr INT_PTR kLeftOpen = 77;

// A folder of the test's own, removed with it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "folivant-app-XXXXXX").string();
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        m_path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // A folder made inside it.
    std::filesystem::path Make(const std::filesystem::path& relative) const
    {
        std::filesystem::create_directories(m_path / relative);
        return m_path / relative;
    }

private:
    std::filesystem::path m_path;
};

struct Box {
    std::u16string text;
    UINT type;
    HWND owner;
    std::u16string caption;
};

struct Row {
    std::u16string path;
    std::u16string status;
    bool operator==(const Row&) const = default;
};

inline std::u16string TextOf(HWND hwnd)
{
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline std::u16string ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

inline CListCtrl& ListOf(HWND dialog)
{
    auto* list = dynamic_cast<CListCtrl*>(CWnd::FromHandle(GetDlgItem(dialog, IDC_LIST_FILES)));
    EXPECT_NE(list, nullptr);
    return *list;
}

inline std::vector<Row> Rows(HWND dialog)
{
    CListCtrl& list = ListOf(dialog);
    std::vector<Row> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back({list.GetItemText(i, 0).str(), list.GetItemText(i, 1).str()});
    return rows;
}

// Rows of the given paths, each still to be converted.
inline std::vector<Row> Pending(const std::vector<std::u16string>& paths)
{
    std::vector<Row> rows;
    for (const auto& path : paths) rows.push_back({path, u"待处理"});
    return rows;
}

inline void SelectRows(HWND dialog, const std::vector<int>& rows)
{
    for (int row : rows) ListOf(dialog).SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

// A mouse click on the control, as the user gives it.
inline void Click(HWND dialog, int id)
{
    QWidget* button = WidgetOf(GetDlgItem(dialog, id));
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Dispatches what is waiting, for a moment.
inline void Pump() { platform::testing::PumpMessagesUntil([] { return false; }, 50); }

inline bool WaitFor(const std::function<bool()>& done) { return platform::testing::PumpMessagesUntil(done, 5000); }

// The window's pixels as they are on screen, controls included.
inline QImage Grab(HWND window) { return WidgetOf(window)->grab().toImage().convertToFormat(QImage::Format_RGB32); }

class MainWindowTest : public ::testing::Test {
protected:
    std::vector<Box> boxes;
    std::deque<int> answers;  // for the questions, in order; none left: the harmless answer
    std::vector<platform::testing::FileDialogCall> fileDialogs;
    std::optional<std::vector<std::u16string>> chosenFiles;  // nullopt: Cancel
    std::vector<platform::testing::FolderBrowserCall> folderBrowsers;
    std::optional<std::u16string> chosenFolder;
    std::vector<platform::testing::ShellExecuteCall> shellCalls;

    void SetUp() override
    {
        using namespace platform::testing;
        SetMessageBoxHandler([this](const MessageBoxCall& call) {
            boxes.push_back({call.text, call.type, call.owner, call.caption});
            if (!answers.empty()) {
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            }
            switch (call.type & MB_TYPEMASK) {
            case MB_OKCANCEL: return IDCANCEL;
            case MB_YESNO: return IDNO;
            default: return IDOK;
            }
        });
        SetFileDialogHandler([this](const FileDialogCall& call) {
            fileDialogs.push_back(call);
            return chosenFiles;
        });
        SetFolderBrowserHandler([this](const FolderBrowserCall& call) {
            folderBrowsers.push_back(call);
            return chosenFolder;
        });
        SetShellExecuteHandler([this](const ShellExecuteCall& call) {
            shellCalls.push_back(call);
            return true;
        });
    }

    void TearDown() override
    {
        using namespace platform::testing;
        SetMessageBoxHandler({});
        SetFileDialogHandler({});
        SetFolderBrowserHandler({});
        SetShellExecuteHandler({});
        ClearDialogActions();
    }

    // Runs the main window, as start-up runs it, with steps(window) once it shows. Steps that
    // leave it open have it ended with kLeftOpen a moment after they return, so a window that
    // ended by itself returns its own result.
    INT_PTR Run(const std::function<void(HWND)>& steps)
    {
        CFolivantDlg dlg;
        AfxGetApp()->m_pMainWnd = &dlg;
        platform::testing::OnNextDialogShown([&](HWND window) {
            steps(window);
            if (IsWindow(window))
                QTimer::singleShot(100, WidgetOf(window), [window] { EndDialog(window, kLeftOpen); });
        });
        bool stuck = false;
        QTimer watchdog;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            stuck = true;
            if (HWND innermost = platform::testing::ActiveModalDialog()) EndDialog(innermost, -99);
        });
        watchdog.start(20000);
        const INT_PTR result = dlg.DoModal();
        platform::testing::ClearDialogActions();
        AfxGetApp()->m_pMainWnd = nullptr;
        EXPECT_FALSE(stuck) << "a window was left running";
        return result;
    }

    // Adds the paths through the open dialog, in the order it returns them.
    void AddThroughDialog(HWND window, const std::vector<std::u16string>& paths)
    {
        chosenFiles = paths;
        Click(window, IDC_BTN_ADD_FILES);
        chosenFiles.reset();
    }

    // Drops the names on the list and waits until the drop has been handled.
    void Drop(HWND window, const std::vector<std::u16string>& names)
    {
        // Drops are posted and handled in order: a second drop of one accepted name shows when
        // the first is done.
        static const std::u16string marker = u"/tmp/folivant-drop-marker.pdf";
        HWND list = GetDlgItem(window, IDC_LIST_FILES);
        ASSERT_TRUE(platform::testing::DropFiles(list, names));
        ASSERT_TRUE(platform::testing::DropFiles(list, {marker}));
        ASSERT_TRUE(WaitFor([&] { return !Rows(window).empty() && Rows(window).front().path == marker; }));
        ListOf(window).DeleteItem(0);
    }
};

}  // namespace apptest
