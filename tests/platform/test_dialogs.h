// Dialog templates made by hand for the window tests, and a dialog class that records what
// reaches it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/testing.h"
#include "platform/windows.h"

namespace testdlg {

constexpr UINT kMainDialog = 500;   // accepts files, minimise box, hidden IDOK/IDCANCEL
constexpr UINT kPlainDialog = 501;  // a visible OK button, no file drops
constexpr UINT kIcon = 600;         // one 64 x 64 image

constexpr WORD kAdd = 1000;
constexpr WORD kLabel = 1001;
constexpr WORD kEdit = 1002;
constexpr WORD kHidden = 1003;
constexpr WORD kNoTabStop = 1004;
constexpr WORD kDisabled = 1005;
constexpr WORD kList = 1006;

constexpr UINT WM_PING = WM_USER + 1;
constexpr UINT IDM_ABOUT = 0x10;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

inline const platform::DialogItemTemplate kMainItems[] = {
    {IDOK, u"BUTTON", u"确定", WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 140, 100, 50, 14},
    {IDCANCEL, u"BUTTON", u"取消", WS_CHILD | WS_TABSTOP, 0, 80, 100, 50, 14},
    {kAdd, u"BUTTON", u"添加文件", kChild | WS_TABSTOP, 0, 7, 7, 50, 14},
    {kLabel, u"STATIC", u"输出目录：", kChild | WS_GROUP, 0, 7, 28, 40, 8},
    {kEdit, u"EDIT", u"", kChild | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, 0, 50, 26, 80, 14},
    {kHidden, u"BUTTON", u"隐藏", WS_CHILD | WS_TABSTOP, 0, 140, 7, 50, 14},
    {kNoTabStop, u"BUTTON", u"无停", kChild, 0, 140, 26, 50, 14},
    {kDisabled, u"BUTTON", u"禁用", kChild | WS_TABSTOP | WS_DISABLED, 0, 140, 45, 50, 14},
    {kList, u"SysListView32", u"", kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT, 0, 7, 45, 120, 40},
};

inline const platform::DialogItemTemplate kPlainItems[] = {
    {IDOK, u"BUTTON", u"确定", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 60, 40, 50, 14},
};

// A point of the main dialog, in dialog units, that no control covers.
constexpr int kFreeX = 170;
constexpr int kFreeY = 80;

inline const platform::DialogTemplate kDialogs[] = {
    {kMainDialog, 0x0804, 0x90CA00C8, WS_EX_ACCEPTFILES, 0, 0, 200, 120, u"测试窗口", u"MS Shell Dlg", 9, 0, 0, 1,
     kMainItems, std::size(kMainItems)},
    {kPlainDialog, 0x0804, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT, 0, 0, 0, 120, 60,
     u"关于", u"MS Shell Dlg", 9, 0, 0, 1, kPlainItems, std::size(kPlainItems)},
};

// Registers the module of these templates (and an icon made here) for a test's lifetime.
class ModuleScope {
public:
    ModuleScope() : m_previous(platform::GetResourceModule())
    {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 40));
        QBuffer buffer(&m_ico);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "ICO"));
        m_icon = {kIcon, reinterpret_cast<const unsigned char*>(m_ico.constData()), static_cast<std::size_t>(m_ico.size())};
        m_module = {kDialogs, std::size(kDialogs), nullptr, 0, nullptr, 0, &m_icon, 1};
        platform::RegisterResourceModule(&m_module);
    }
    ~ModuleScope() { platform::RegisterResourceModule(m_previous); }

private:
    const platform::ResourceModule* m_previous;
    QByteArray m_ico;
    platform::BinaryResource m_icon{};
    platform::ResourceModule m_module{};
};

// Its message map is in dialog_test.cpp.
class CTestDlg : public CDialogEx {
public:
    explicit CTestDlg(UINT id = kMainDialog, CWnd* parent = nullptr) : CDialogEx(id, parent) {}

    CListCtrl m_list;
    std::vector<WORD> commands;  // every WM_COMMAND id, in order
    std::vector<UINT> sysCommands;
    int pings = 0;
    int pingsDuringBox = 0;
    int erases = 0;
    int ticks = 0;
    std::optional<COLORREF> eraseColor;  // none: the default erase
    std::vector<std::u16string> dropped;
    std::u16string firstNameCut;  // the first dropped name read into 4 characters
    UINT firstNameCutLength = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        return CDialogEx::WindowProc(message, wParam, lParam);
    }

    void DoDataExchange(CDataExchange* dx) override
    {
        CDialogEx::DoDataExchange(dx);
        if (m_nIDHelp == kMainDialog) DDX_Control(dx, kList, m_list);
    }

    BOOL OnInitDialog() override
    {
        CDialogEx::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUT, u"关于 测试(&A)...");
        }
        return TRUE;
    }

    void OnSysCommand(UINT id, LPARAM lParam)
    {
        sysCommands.push_back(id);
        if ((id & 0xFFF0) != IDM_ABOUT) CDialogEx::OnSysCommand(id, lParam);
    }

    BOOL OnEraseBkgnd(CDC* dc)
    {
        ++erases;
        if (!eraseColor) return CDialogEx::OnEraseBkgnd(dc);
        RECT client;
        GetClientRect(&client);
        dc->FillSolidRect(&client, *eraseColor);
        return TRUE;
    }

    void OnDropFiles(HDROP drop)
    {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::u16string name(DragQueryFileW(drop, i, nullptr, 0), u'\0');
            name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1)));
            dropped.push_back(name);
        }
        WCHAR cut[4] = {u'x', u'x', u'x', u'x'};
        firstNameCutLength = DragQueryFileW(drop, 0, cut, 4);
        firstNameCut = cut;
        DragFinish(drop);
        CDialogEx::OnDropFiles(drop);
    }

    // Three ticks of timer 1, then it is killed from its own tick.
    void OnTimer(UINT_PTR id)
    {
        if (id == 1 && ++ticks == 3) KillTimer(1);
        CDialogEx::OnTimer(id);
    }

    LRESULT OnPing(WPARAM, LPARAM)
    {
        ++pings;
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) ++pingsDuringBox;
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

// Runs the dialog modally; action(dialog) runs once it is shown and must end it. A dialog left
// running is ended after a while, and the test fails.
inline INT_PTR RunModal(CDialog& dialog, std::function<void(HWND)> action)
{
    platform::testing::OnNextDialogShown(std::move(action));
    bool stuck = false;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        stuck = true;
        if (QWidget* box = QApplication::activeModalWidget(); qobject_cast<QMessageBox*>(box)) box->close();
        if (HWND innermost = platform::testing::ActiveModalDialog()) EndDialog(innermost, -99);
    });
    watchdog.start(15000);
    const INT_PTR result = dialog.DoModal();
    platform::testing::ClearDialogActions();
    EXPECT_FALSE(stuck) << "a dialog was left running";
    return result;
}

// Pumps messages (inside a dialog's action) until done() holds.
inline bool WaitFor(const std::function<bool()>& done) { return platform::testing::PumpMessagesUntil(done, 5000); }

// Delivers what is waiting, for a moment.
inline void Pump() { platform::testing::PumpMessagesUntil([] { return false; }, 50); }

}  // namespace testdlg
