// Dialogs from templates: layout in dialog units, data exchange, the modal run and its owner,
// the keyboard rules and the system menu.
#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <thread>

#include "test_dialogs.h"

using namespace testdlg;
using platform::testing::DialogBaseUnits;
using platform::testing::kKeyAlt;
using platform::testing::kKeyShift;
using platform::testing::PressKey;
using platform::testing::WidgetOf;

// Sends system commands, background erasing, dropped files, timers and WM_PING to the CTestDlg
// handlers.
BEGIN_MESSAGE_MAP(CTestDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_ERASEBKGND()
    ON_WM_DROPFILES()
    ON_WM_TIMER()
    ON_MESSAGE(WM_PING, &CTestDlg::OnPing)
END_MESSAGE_MAP()

namespace {

// Converts dialog units to pixels, rounding to the nearest. With 200 units, base 7 and divisor 4:
// (1400 + 2) / 4 = 350.
int Dlu(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

// Posts count WM_PING messages from another thread, with wParam running 0..count-1. The join means
// they are all queued before this returns.
void PostPings(HWND hwnd, int count)
{
    std::thread([hwnd, count] {
        for (int i = 0; i < count; ++i) PostMessageW(hwnd, WM_PING, static_cast<WPARAM>(i), 0);
    }).join();
}

class DialogTest : public ::testing::Test {
protected:
    ModuleScope m_module;
};

TEST_F(DialogTest, TemplateBecomesAWindowLaidOutInDialogUnitsOfItsFont)
{
    CTestDlg dialog;
    HWND seen = nullptr;
    // The callback runs with the dialog's handle while its modal loop is active; the value passed
    // to EndDialog becomes DoModal's result.
    const INT_PTR result = RunModal(dialog, [&](HWND hwnd) {
        seen = hwnd;
        QWidget* window = WidgetOf(hwnd);
        ASSERT_NE(window, nullptr);
        // The base units are the dialog font's average width and height, as Windows takes them.
        const QFontMetrics metrics(window->font());
        const SIZE base = DialogBaseUnits(hwnd);
        // The width is the average advance of the 52 letters, halved and rounded up: a total of
        // 364 gives 14, then (14 + 1) / 2 = 7.
        EXPECT_EQ(base.cx, (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2);
        EXPECT_EQ(base.cy, metrics.height());
        EXPECT_TRUE(QFontDatabase::writingSystems(QFontInfo(window->font()).family())
                        .contains(QFontDatabase::SimplifiedChinese));

        // The template's 200 by 120 dialog units in pixels; horizontal units are quarters of
        // base.cx and vertical units eighths of base.cy.
        EXPECT_EQ(window->size(), QSize(Dlu(200, base.cx, 4), Dlu(120, base.cy, 8)));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "no sizing border";
        RECT client{};
        dialog.GetClientRect(&client);
        EXPECT_EQ(client.right, window->width());
        EXPECT_EQ(client.bottom, window->height());
        CString caption;
        dialog.GetWindowText(caption);
        EXPECT_EQ(caption, u"测试窗口");
        EXPECT_EQ(window->windowTitle(), QString::fromUtf16(u"测试窗口"));
        const QRect screen = window->screen()->availableGeometry();
        // The frame's centre must lie within one pixel of the screen's available area centre.
        EXPECT_LE((QRectF(window->frameGeometry()).center() - QRectF(screen).center()).manhattanLength(), 1.0)
            << "centred";

        for (const auto& item : kMainItems) {
            SCOPED_TRACE(item.id);
            HWND control = GetDlgItem(hwnd, item.id);
            QWidget* widget = WidgetOf(control);
            ASSERT_NE(widget, nullptr);
            // Each item is placed at its template rectangle converted through the same base units.
            EXPECT_EQ(widget->geometry(), QRect(Dlu(item.x, base.cx, 4), Dlu(item.y, base.cy, 8),
                                                Dlu(item.cx, base.cx, 4), Dlu(item.cy, base.cy, 8)));
            // Hidden items are not shown but stay enabled.
            EXPECT_EQ(IsWindowVisible(control) != FALSE, (item.style & WS_VISIBLE) != 0);
            EXPECT_EQ(IsWindowEnabled(control) != FALSE, (item.style & WS_DISABLED) == 0);
        }

        // The list's client area lies inside its border.
        RECT list{};
        ::GetClientRect(GetDlgItem(hwnd, kList), &list);
        const int listWidth = WidgetOf(GetDlgItem(hwnd, kList))->width();
        // The border takes at least one pixel and at most four from the list's width.
        EXPECT_LT(list.right, listWidth);
        EXPECT_GE(list.right, listWidth - 4);

        // Data exchange bound the list; an unbound control has one object while it lives.
        EXPECT_EQ(dialog.m_list.m_hWnd, GetDlgItem(hwnd, kList));
        // FromHandle gives back the member object that was bound by data exchange.
        EXPECT_EQ(CWnd::FromHandle(dialog.m_list.m_hWnd), &dialog.m_list);
        CWnd* edit = dialog.GetDlgItem(kEdit);
        ASSERT_NE(edit, nullptr);
        // Asking twice for the same control gives the same object.
        EXPECT_EQ(dialog.GetDlgItem(kEdit), edit);
        EXPECT_EQ(edit->GetDlgCtrlID(), kEdit);
        EXPECT_EQ(edit->GetParent(), &dialog);
        EXPECT_NE(dynamic_cast<CEdit*>(edit), nullptr) << "usable as its control class";
        EXPECT_NE(dynamic_cast<CButton*>(dialog.GetDlgItem(kAdd)), nullptr);
        edit->SetWindowText(u"/home/用户");
        CString text;
        edit->GetWindowText(text);
        EXPECT_EQ(text, u"/home/用户");
        // "/home/用户" is eight UTF-16 units long.
        EXPECT_EQ(edit->GetWindowTextLength(), 8);

        // The focus starts on the first tab stop that is visible and enabled.
        EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, kAdd));
        dialog.EndDialog(42);
    });
    EXPECT_EQ(result, 42);
    // After the run the window no longer exists, and both the dialog and its bound list drop their
    // handles.
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_list.m_hWnd, nullptr) << "the bound object lets go of the control";
}

TEST_F(DialogTest, MissingTemplateFailsWithoutAWindow)
{
    CTestDlg dialog(4242);
    // No template exists for id 4242, so DoModal gives -1 and never makes a window.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(DialogTest, TabWalksTheTabStopsInTemplateOrder)
{
    CTestDlg dialog;
    RunModal(dialog, [&](HWND hwnd) {
        const auto focus = [&] { return GetDlgCtrlID(GetFocus()); };
        ASSERT_EQ(focus(), kAdd);
        // Hidden (IDOK, IDCANCEL, kHidden), disabled and non-tab-stop items are passed over.
        const struct {
            UINT modifiers;
            int expected;
        } steps[] = {{0, kEdit}, {0, kList}, {0, kAdd}, {kKeyShift, kList}, {kKeyShift, kEdit}, {kKeyShift, kAdd}};
        for (const auto& step : steps) {
            PressKey(hwnd, VK_TAB, step.modifiers);
            EXPECT_EQ(focus(), step.expected);
        }
        // A control without a tab stop takes the focus from a click; Tab goes on from there.
        ::SetFocus(GetDlgItem(hwnd, kNoTabStop));
        EXPECT_EQ(focus(), kNoTabStop);
        // Tab goes on from the control that has the focus, even though that control is not a tab
        // stop itself.
        PressKey(hwnd, VK_TAB);
        EXPECT_EQ(focus(), kList);
        dialog.EndDialog(IDOK);
    });
    // Moving the focus with Tab sends no commands.
    EXPECT_TRUE(dialog.commands.empty());
}

TEST_F(DialogTest, KeysAndCloseRequestsGiveTheDialogManagersCommands)
{
    const struct Case {
        const char* name;
        std::function<void(HWND)> act;  // must end the dialog or leave it to end by itself
        INT_PTR result;
        std::vector<WORD> commands;
        std::vector<UINT> sysCommands;
    } cases[] = {
        {"Enter on the focused push button clicks it",
         [](HWND hwnd) {
             PressKey(hwnd, VK_RETURN);
             // Enter only clicks kAdd, which does not end the dialog, so the test ends it itself.
             EndDialog(hwnd, 7);
         },
         7, {kAdd}, {}},
        {"Enter on the edit gives the hidden default button's IDOK",
         [](HWND hwnd) {
             ::SetFocus(GetDlgItem(hwnd, kEdit));
             PressKey(hwnd, VK_RETURN);
         },
         IDOK, {IDOK}, {}},
        {"Enter on the list gives IDOK too",
         [](HWND hwnd) {
             ::SetFocus(GetDlgItem(hwnd, kList));
             PressKey(hwnd, VK_RETURN);
         },
         IDOK, {IDOK}, {}},
        {"Esc gives IDCANCEL", [](HWND hwnd) { PressKey(hwnd, VK_ESCAPE); }, IDCANCEL, {IDCANCEL}, {}},
        {"WM_CLOSE gives IDCANCEL", [](HWND hwnd) { SendMessageW(hwnd, WM_CLOSE, 0, 0); }, IDCANCEL, {IDCANCEL}, {}},
        {"Alt+F4 closes through SC_CLOSE", [](HWND hwnd) { PressKey(hwnd, VK_F4, kKeyAlt); }, IDCANCEL, {IDCANCEL},
         {SC_CLOSE}},
        {"The close box closes through SC_CLOSE", [](HWND hwnd) { WidgetOf(hwnd)->close(); }, IDCANCEL, {IDCANCEL},
         {SC_CLOSE}},
        {"A disabled Cancel button makes a close request do nothing",
         [](HWND hwnd) {
             // Disabling Cancel makes WM_CLOSE a no-op; Pump runs whatever is pending, and
             // EndDialog with 5 shows that nothing closed the dialog first.
             EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
             SendMessageW(hwnd, WM_CLOSE, 0, 0);
             Pump();
             EndDialog(hwnd, 5);
         },
         5, {}, {}},
        {"F1 goes on to the application's help command",
         [](HWND hwnd) {
             PressKey(hwnd, VK_F1);
             EndDialog(hwnd, 3);
         },
         3, {ID_HELP}, {}},
    };
    // Each case gets a fresh dialog, so commands from one case cannot show up in another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDlg dialog;
        EXPECT_EQ(RunModal(dialog, c.act), c.result);
        EXPECT_EQ(dialog.commands, c.commands);
        EXPECT_EQ(dialog.sysCommands, c.sysCommands);
    }
    // ID_HELP is handled by the application's command map, the route F1 took above.
    EXPECT_TRUE(AfxGetApp()->OnCmdMsg(ID_HELP, 0)) << "the application's command map serves ID_HELP";
}

TEST_F(DialogTest, NestedDialogDisablesItsOwnerWhichKeepsTakingPostedMessages)
{
    CTestDlg outer;
    // The outer dialog becomes the main window, so the parentless inner dialog is owned by it.
    AfxGetApp()->m_pMainWnd = &outer;
    QString boxCaption;
    RunModal(outer, [&](HWND outerHwnd) {
        PostPings(outerHwnd, 20);
        EXPECT_TRUE(WaitFor([&] { return outer.pings == 20; }));

        // A dialog without a parent belongs to the main window.
        CTestDlg inner(kPlainDialog);
        const INT_PTR innerResult = RunModal(inner, [&](HWND innerHwnd) {
            EXPECT_FALSE(IsWindowEnabled(outerHwnd));
            EXPECT_LE((QRectF(WidgetOf(innerHwnd)->frameGeometry()).center() -
                       QRectF(WidgetOf(outerHwnd)->frameGeometry()).center())
                          .manhattanLength(),
                      1.0)
                << "centred over its owner";
            // Outer is disabled, so Escape does nothing; the empty command list checked later
            // confirms it.
            PressKey(outerHwnd, VK_ESCAPE);  // a disabled window takes no input
            PostPings(outerHwnd, 10);
            // Posted messages still reach the disabled owner while the inner dialog's loop runs.
            EXPECT_TRUE(WaitFor([&] { return outer.pings == 30; }));
            PressKey(innerHwnd, VK_RETURN);  // the focused OK button
        });
        EXPECT_EQ(innerResult, IDOK);
        EXPECT_TRUE(IsWindowEnabled(outerHwnd));
        EXPECT_TRUE(outer.commands.empty());

        // A message box's loop delivers them too.
        bool posted = false;
        QTimer poll;
        // Polls every 5 ms for the modal message box. The first sighting records its caption and
        // posts ten pings; once all ten have arrived during the box, it clicks OK.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!posted) {
                posted = true;
                boxCaption = box->windowTitle();
                PostPings(outerHwnd, 10);
            } else if (outer.pingsDuringBox == 10) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        poll.start(5);
        // A null caption makes the box take the application's name.
        EXPECT_EQ(outer.MessageBox(u"请稍候", nullptr, MB_OK), IDOK);
        EXPECT_EQ(outer.pingsDuringBox, 10);
        outer.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(boxCaption, QStringLiteral("Folivant")) << "no caption gives the application's name";
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr) << "the main window's end lets go of it";
    // Cleared again so a failed expectation above cannot leave later tests holding a pointer to
    // the destroyed outer dialog.
    AfxGetApp()->m_pMainWnd = nullptr;
}

TEST_F(DialogTest, SystemMenuOpensOnAltSpaceAndSendsItsChoicesAsSysCommands)
{
    const auto openMenu = [](HWND hwnd) {
        PressKey(hwnd, VK_SPACE, kKeyAlt);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(popup, nullptr);
        return popup;
    };
    CTestDlg dialog;
    const INT_PTR result = RunModal(dialog, [&](HWND hwnd) {
        CMenu* menu = dialog.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // A zero marks a separator; IDM_ABOUT is the last item.
        const UINT ids[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE, 0, IDM_ABOUT};
        ASSERT_EQ(menu->GetMenuItemCount(), static_cast<int>(std::size(ids)));
        for (int i = 0; i < menu->GetMenuItemCount(); ++i) EXPECT_EQ(menu->GetMenuItemID(i), ids[i]) << i;
        // A window of fixed size that can only be minimised.
        for (const UINT grayed : {SC_RESTORE, SC_SIZE, SC_MAXIMIZE})
            EXPECT_TRUE(menu->GetMenuState(grayed, MF_BYCOMMAND) & MF_GRAYED) << grayed;
        for (const UINT enabled : {SC_MOVE, SC_MINIMIZE, SC_CLOSE, IDM_ABOUT})
            EXPECT_FALSE(menu->GetMenuState(enabled, MF_BYCOMMAND) & MF_GRAYED) << enabled;

        QMenu* popup = openMenu(hwnd);
        ASSERT_NE(popup, nullptr);
        // The popup opens at the client area's top-left corner on screen.
        EXPECT_EQ(popup->pos(), WidgetOf(hwnd)->mapToGlobal(QPoint(0, 0)));
        QAction* about = popup->actions().last();
        EXPECT_EQ(about->text(), QString::fromUtf16(u"关于 测试(&A)..."));
        about->trigger();
        popup->close();
        // Two commands: SC_KEYMENU from Alt+Space, then IDM_ABOUT from the triggered action.
        EXPECT_TRUE(WaitFor([&] { return dialog.sysCommands.size() == 2; }));

        popup = openMenu(hwnd);
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions())
            if (action->text().startsWith(QString::fromUtf16(u"关闭"))) action->trigger();
        popup->close();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{SC_KEYMENU, IDM_ABOUT, SC_KEYMENU, SC_CLOSE}));
    EXPECT_EQ(dialog.commands, std::vector<WORD>{IDCANCEL});
}

}  // namespace
