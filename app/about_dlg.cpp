/*
 * Shows the about box and opens web addresses for it and for the main window. The box paints its
 * own background (grey, the maker line, the about text and the logo) and skips the default erase.
 * Its two buttons get their captions when it opens and hand an address to the shell. The main
 * window's About button runs the box modally, and its website button uses the same shell call.
 */
#include "app/about_dlg.h"

#include "app/folivant_dlg.h"
#include "app/ui_texts.h"
#include "platform/shell.h"

namespace {
constexpr WCHAR kShopAddress[] = u"https://shop.example.com/folivant";

// The "open" verb passes the address to whatever program the shell has registered for it; the
// result of the call is not checked.
void OpenAddress(LPCWSTR address) { ShellExecuteW(nullptr, u"open", address, nullptr, nullptr, SW_SHOWNORMAL); }
}  // namespace

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_BTN_ABOUT_WEBSITE, &CAboutDlg::OnBnClickedVisitWebsite)
    ON_BN_CLICKED(IDC_BTN_SHOP, &CAboutDlg::OnBnClickedVisitShop)
END_MESSAGE_MAP()

BOOL CAboutDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    GetDlgItem(IDC_BTN_ABOUT_WEBSITE)->SetWindowText(g_textAboutBtnWebsite);
    GetDlgItem(IDC_BTN_SHOP)->SetWindowText(g_textAboutBtnShop);
    return TRUE;
}

BOOL CAboutDlg::OnEraseBkgnd(CDC* pDC)
{
    RECT client{};
    GetClientRect(&client);
    pDC->FillSolidRect(&client, kBackgroundGrey);

    CFont font;
    font.CreatePointFont(100, g_fontFace);
    // The old font is kept so it can be put back at the next step, before the local CFont is
    // destroyed while still selected.
    CFont* previousFont = pDC->SelectObject(&font);
    pDC->TextOut(35, 105, g_textMaker);
    RECT textRect{130, 20, 350, 220};
    pDC->DrawText(g_textAbout, &textRect, 0);
    pDC->SelectObject(previousFont);

    DrawLogo(*pDC, 30, 40);
    return TRUE;
}

void CAboutDlg::OnBnClickedVisitWebsite() { OpenAddress(g_urlWebsite); }

void CAboutDlg::OnBnClickedVisitShop() { OpenAddress(kShopAddress); }

void CFolivantDlg::OnBnClickedAbout()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CFolivantDlg::OnBnClickedVisitWebsite() { OpenAddress(g_urlWebsite); }
