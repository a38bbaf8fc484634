// Windows' surfaces (WM_ERASEBKGND, GetDC), dropped files, icons and desktop metrics.
#include <QFontDatabase>
#include <QWidget>

#include "test_dialogs.h"

using namespace testdlg;
using platform::testing::DialogBaseUnits;
using platform::testing::DropFiles;
using platform::testing::WidgetOf;

namespace {

// Each test holds its own ModuleScope in m_module, built before the test body runs and destroyed
// after it.
class WindowTest : public ::testing::Test {
protected:
    ModuleScope m_module;
};

// Turns a GDI COLORREF into the QColor that a grabbed widget image reports, so colours given to
// GDI can be compared with pixels read through Qt.
QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

TEST_F(WindowTest, RepaintErasesTheSurfaceAndGetDcDrawsOnItAsItIs)
{
    const COLORREF green = RGB(20, 160, 60);
    const COLORREF red = RGB(200, 0, 0);
    CTestDlg dialog;
    RunModal(dialog, [&](HWND hwnd) {
        QWidget* window = WidgetOf(hwnd);
        const SIZE base = DialogBaseUnits(hwnd);
        // Converts the dialog-unit point kFreeX, kFreeY to pixels with rounding, using a quarter
        // of the base width for x and an eighth of the base height for y. With a base of 8 by 16
        // and a point of 10, 10, that gives (80+2)/4 = 20 and (160+4)/8 = 20.
        const QPoint free((kFreeX * base.cx + 2) / 4, (kFreeY * base.cy + 4) / 8);
        const auto pixel = [&] { return window->grab().toImage().pixelColor(free); };

        EXPECT_TRUE(WaitFor([&] { return dialog.erases > 0; })) << "showing erases the background";
        EXPECT_EQ(pixel(), QColor(240, 240, 240)) << "the default erase fills with the dialog face";

        dialog.eraseColor = green;
        const int before = dialog.erases;
        // Invalidate followed by UpdateWindow forces one synchronous repaint, which must erase
        // exactly once and leave the new erase colour at the sample point.
        dialog.Invalidate();
        dialog.UpdateWindow();
        EXPECT_EQ(dialog.erases, before + 1);
        EXPECT_EQ(pixel(), Colour(green));

        // Drawing through GetDC reaches the surface at once, without an erase.
        CDC* dc = dialog.GetDC();
        ASSERT_NE(dc, nullptr);
        // A 5 by 5 square running from two pixels before the sample point to two pixels after it,
        // so the point sits in its middle.
        dc->FillSolidRect(free.x() - 2, free.y() - 2, 5, 5, red);
        dialog.ReleaseDC(dc);
        Pump();
        EXPECT_EQ(pixel(), Colour(red));
        // The count is unchanged, because drawing through the DC triggers no erase.
        EXPECT_EQ(dialog.erases, before + 1);
        {
            // A client DC reads the same red back through GDI. It lives in its own scope so that
            // it is released before the next repaint.
            CClientDC client(&dialog);
            EXPECT_EQ(client.GetPixel(free.x(), free.y()), red);
        }

        // A repaint erases again, and wipes what GetDC drew.
        dialog.Invalidate();
        dialog.UpdateWindow();
        EXPECT_EQ(dialog.erases, before + 2);
        EXPECT_EQ(pixel(), Colour(green));
        dialog.EndDialog(IDOK);
    });
}

TEST_F(WindowTest, TimerTicksUntilKilledEvenFromItsOwnTick)
{
    CTestDlg dialog;
    RunModal(dialog, [&](HWND hwnd) {
        EXPECT_EQ(dialog.SetTimer(1, 10), 1u);
        EXPECT_TRUE(WaitFor([&] { return dialog.ticks == 3; }));
        // The dialog is expected to kill its timer on the third tick. Pumping with a condition
        // that never holds runs for the whole allowed span, so any further tick would show up as a
        // fourth.
        platform::testing::PumpMessagesUntil([] { return false; }, 100);
        EXPECT_EQ(dialog.ticks, 3);
        EXPECT_FALSE(dialog.KillTimer(1)) << "already gone";
        EndDialog(hwnd, IDOK);
    });
}

TEST_F(WindowTest, FilesDroppedOnTheWindowOrAnyControlArriveAsWmDropFiles)
{
    // Names of any length are given whole.
    const std::vector<std::u16string> names = {u"/tmp/报告 一.pdf", u"/tmp/" + std::u16string(3000, u'x') + u".xps",
                                               u"/tmp/b.PDF"};
    CTestDlg dialog;
    RunModal(dialog, [&](HWND hwnd) {
        // The dialog window and three of its controls each receive the same drop. Every drop must
        // reach the dialog as WM_DROPFILES with the names unchanged.
        for (HWND target : {hwnd, GetDlgItem(hwnd, kList), GetDlgItem(hwnd, kEdit), GetDlgItem(hwnd, kAdd)}) {
            SCOPED_TRACE(GetDlgCtrlID(target));
            dialog.dropped.clear();
            EXPECT_TRUE(DropFiles(target, names));
            EXPECT_TRUE(WaitFor([&] { return !dialog.dropped.empty(); }));
            EXPECT_EQ(dialog.dropped, names);
        }
        // A buffer too small gets the name's start and the zero.
        EXPECT_EQ(dialog.firstNameCutLength, 3u);
        EXPECT_EQ(dialog.firstNameCut, u"/tm");
        dialog.EndDialog(IDOK);
    });

    CTestDlg plain(kPlainDialog);
    RunModal(plain, [&](HWND hwnd) {
        EXPECT_FALSE(DropFiles(hwnd, names)) << "no WS_EX_ACCEPTFILES, no drop";
        EXPECT_FALSE(DropFiles(GetDlgItem(hwnd, IDOK), names));
        Pump();
        EXPECT_TRUE(plain.dropped.empty());
        EndDialog(hwnd, IDOK);
    });
}

TEST_F(WindowTest, IconsComeAtTheStandardSizeAndBecomeTheWindowsIcon)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    const HICON icon = AfxGetApp()->LoadIcon(kIcon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kIcon)), icon) << "a shared resource icon";
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(kIcon + 1)), nullptr);

    // The 64-pixel image is drawn at 32 x 32.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 48, 48);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    CDC dc;
    dc.Attach(memory);
    // A 48 by 48 white canvas. The 32 by 32 icon drawn at 4, 4 covers pixels 4 to 35 on each axis,
    // so 35, 35 is inside it and 36, 36 and 3, 3 are outside.
    dc.FillSolidRect(0, 0, 48, 48, RGB(255, 255, 255));
    EXPECT_TRUE(dc.DrawIcon(4, 4, icon));
    EXPECT_EQ(dc.GetPixel(4, 4), RGB(200, 30, 40));
    EXPECT_EQ(dc.GetPixel(35, 35), RGB(200, 30, 40));
    EXPECT_EQ(dc.GetPixel(36, 36), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(3, 3), RGB(255, 255, 255));
    // The DC is detached before it is deleted by hand, so CDC does not delete it too. The old
    // bitmap is selected back before the bitmap is freed.
    dc.Detach();
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    CTestDlg dialog;
    RunModal(dialog, [&](HWND hwnd) {
        // SetIcon returns the previous icon, and neither the large nor the small slot has one yet.
        EXPECT_EQ(dialog.SetIcon(icon, TRUE), nullptr);
        EXPECT_EQ(dialog.SetIcon(icon, FALSE), nullptr);
        EXPECT_EQ(dialog.GetIcon(TRUE), icon);
        EXPECT_FALSE(WidgetOf(hwnd)->windowIcon().isNull());
        EXPECT_FALSE(IsIconic(hwnd));
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(IsIconic(hwnd));
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(IsIconic(hwnd));
        EndDialog(hwnd, IDOK);
    });
}

TEST_F(WindowTest, IconTitleFontIsTheDesktopsFaceAndShowsChinese)
{
    LOGFONTW font{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    const QString face = QString::fromUtf16(font.lfFaceName);
    EXPECT_FALSE(face.isEmpty());
    EXPECT_TRUE(QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese)) << face.toStdString();
    EXPECT_LT(font.lfHeight, 0);
    // A buffer size one byte short of a LOGFONTW must make the call fail.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font - 1, &font, 0));
}

}  // namespace
