// The main window's background: grey face, indigo header band, texts and logo.
#include "app/about_dlg.h"
#include "app/folivant_dlg.h"
#include "app/ui_texts.h"

namespace {
constexpr COLORREF kIndigo = RGB(75, 0, 130);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kDarkRed = RGB(150, 0, 0);
}  // namespace

// Returning TRUE tells the system the background is erased, so the default grey fill does not
// paint over the header and texts.
BOOL CFolivantDlg::OnEraseBkgnd(CDC* pDC)
{
    // Every position is a share of the client size, the fraction dropped.
    RECT client{};
    GetClientRect(&client);
    const int w = client.right;
    const int h = client.bottom;

    pDC->FillSolidRect(&client, kBackgroundGrey);
    // The header band covers the top 16 percent; a 500-pixel-high client gets an 80-pixel band.
    pDC->FillSolidRect(0, 0, w, h * 16 / 100, kIndigo);
    pDC->SetBkMode(TRANSPARENT);

    CFont nameFont, headlineFont, smallFont;
    nameFont.CreatePointFont(120, g_fontFace);
    headlineFont.CreatePointFont(150, g_fontFace);
    smallFont.CreatePointFont(100, g_fontFace);

    pDC->SetTextColor(kWhite);
    // The original font is restored at the end, before the three local CFonts are destroyed.
    CFont* previousFont = pDC->SelectObject(&headlineFont);
    pDC->TextOut(w * 10 / 100, h * 6 / 100, g_textHeaderTitle);
    pDC->SelectObject(&nameFont);
    pDC->TextOut(w * 80 / 100, h * 12 / 100, g_textMaker);

    pDC->SetTextColor(kDarkRed);
    pDC->SelectObject(&smallFont);
    pDC->TextOut(w * 39 / 100, h * 94 / 100, g_textSlogan);
    pDC->TextOut(w * 2 / 100, h * 16 / 100, g_textHint);
    pDC->SelectObject(previousFont);

    // The logo sits at 80 percent of the width and 1 percent of the height, at its own pixel size.
    DrawLogo(*pDC, w * 80 / 100, h / 100);
    return TRUE;
}

void DrawLogo(CDC& dc, int x, int y)
{
    CBitmap logo;
    logo.LoadBitmap(IDB_LOGO);
    BITMAP info{};
    logo.GetBitmap(&info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* previous = memory.SelectObject(&logo);
    dc.SetStretchBltMode(HALFTONE);
    // Source and target sizes are the same, so the stretch is a plain copy.
    dc.StretchBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The memory device context gives the bitmap back before both are destroyed.
    memory.SelectObject(previous);
}
