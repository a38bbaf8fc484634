// The main window's set-up, options and closing.
#include <vector>

#include "app/about_dlg.h"
#include "app/folivant_dlg.h"
#include "app/ui_texts.h"
#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "platform/files.h"
#include "platform/metrics.h"
#include "platform/shell.h"

// m_nBusyStep starts at 0, so the first timer tick paints the first square black.
CFolivantDlg::CFolivantDlg(CWnd* parent) : CDialogEx(IDD_FOLIVANT_DIALOG, parent), m_nBusyStep(0)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CFolivantDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    // Binds the list control to m_listFiles. The base OnInitDialog runs this exchange, so the list
    // can be used only after that call.
    DDX_Control(pDX, IDC_LIST_FILES, m_listFiles);
}

BEGIN_MESSAGE_MAP(CFolivantDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BTN_ADD_FILES, &CFolivantDlg::OnBnClickedAddFiles)
    ON_BN_CLICKED(IDC_BTN_REMOVE, &CFolivantDlg::OnBnClickedRemoveFile)
    ON_BN_CLICKED(IDC_BTN_CLEAR, &CFolivantDlg::OnBnClickedClearList)
    ON_BN_CLICKED(IDC_BTN_START, &CFolivantDlg::OnBnClickedStartConvert)
    ON_WM_DROPFILES()
    ON_BN_CLICKED(IDC_BTN_CHANGE_FOLDER, &CFolivantDlg::OnBnClickedChangeFolder)
    ON_BN_CLICKED(IDC_BTN_OPEN_FOLDER, &CFolivantDlg::OnBnClickedOpenFolder)
    ON_MESSAGE(WM_CONVERT_PROGRESS, &CFolivantDlg::OnConvertProgress)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_BTN_WEBSITE, &CFolivantDlg::OnBnClickedVisitWebsite)
    ON_BN_CLICKED(IDC_BTN_ABOUT, &CFolivantDlg::OnBnClickedAbout)
    ON_COMMAND(IDCANCEL, &CFolivantDlg::OnBnClickedCancel)
    ON_BN_CLICKED(IDC_BTN_ADD_FOLDER, &CFolivantDlg::OnBnClickedAddFolder)
    ON_WM_ENDSESSION()
END_MESSAGE_MAP()

BOOL CFolivantDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();

    // The About entry is added only when the string resource loads with text; OnSysCommand opens
    // the box for it.
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        CString aboutMenu;
        aboutMenu.LoadString(IDS_ABOUTBOX);
        if (!aboutMenu.IsEmpty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu);
        }
    }

    // The same icon is set as both the large icon and the small icon.
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    RECT listRect{};
    m_listFiles.GetClientRect(&listRect);
    // The columns split the client width 85 to 15; a width of 500 gives 425 and 75 pixels, with
    // fractions dropped.
    const int listWidth = listRect.right;
    m_listFiles.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT |
                                 LVS_EX_ONECLICKACTIVATE | LVS_EX_FLATSB);
    m_listFiles.InsertColumn(0, g_textColPath, LVCFMT_LEFT, static_cast<int>(listWidth * 0.85));
    m_listFiles.InsertColumn(1, g_textColStatus, LVCFMT_LEFT, static_cast<int>(listWidth * 0.15));

    // The current directory, however long.
    CString currentDirectory;
    // Called with size 0, the function returns the length needed including the terminating null.
    // The second call returns the length without it, and ReleaseBuffer then finds that null. Any
    // failure leaves the field empty.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size > 0 && GetCurrentDirectoryW(size, currentDirectory.GetBufferSetLength(static_cast<int>(size))) > 0)
        currentDirectory.ReleaseBuffer();
    else
        currentDirectory.Empty();
    SetDlgItemText(IDC_EDIT_OUTPUT, currentDirectory);

    // Medium is preselected, so the start button sets size level 2 unless the user changes it.
    CheckDlgButton(IDC_RADIO_MEDIUM, BST_CHECKED);

    auto* format = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_FORMAT));
    format->AddString(u"JPG");
    format->AddString(u"PNG");
    format->AddString(u"BMP");
    // Selects the second entry in the box's own order, so a format is already chosen when a job
    // starts.
    format->SetCurSel(1);

    SetWindowText(g_textCaption);

    LOGFONTW iconTitleFont{};
    SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(iconTitleFont), &iconTitleFont, 0);
    // Painting in both windows creates its fonts from this face, so it has to be filled before the
    // first background erase that needs it.
    g_fontFace = iconTitleFont.lfFaceName;

    const struct {
        int id;
        // Each entry holds a reference to its global text, so no text is copied.
        const CString& text;
    } controlTexts[] = {
        {IDC_BTN_ADD_FILES, g_textBtnAddFiles},   {IDC_BTN_REMOVE, g_textBtnRemove},
        {IDC_BTN_CLEAR, g_textBtnClear},          {IDC_BTN_START, g_textBtnStart},
        {IDC_BTN_ABOUT, g_textBtnAbout},          {IDC_BTN_CHANGE_FOLDER, g_textBtnChangeFolder},
        {IDC_BTN_OPEN_FOLDER, g_textBtnOpenFolder}, {IDC_BTN_WEBSITE, g_textBtnWebsite},
        {IDC_STATIC_SIZE, g_textLabelSize},       {IDC_STATIC_FORMAT, g_textLabelFormat},
        {IDC_STATIC_OUTPUT, g_textLabelOutput},   {IDC_RADIO_LARGE, g_textSizeLarge},
        {IDC_RADIO_MEDIUM, g_textSizeMedium},     {IDC_RADIO_SMALL, g_textSizeSmall},
    };
    for (const auto& control : controlTexts) GetDlgItem(control.id)->SetWindowText(control.text);

    return TRUE;
}

void CFolivantDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // Windows uses the low four bits of a system command, so they are masked off before comparing.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

void CFolivantDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        // When minimized, the window draws its icon centred in the client area; this message lets
        // the background be erased first.
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        RECT rect{};
        GetClientRect(&rect);
        // With a client width of 36 and an icon width of 32, x is (36 - 32 + 1) / 2 = 2.
        const int x = (rect.right - rect.left - cxIcon + 1) / 2;
        const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialogEx::OnPaint();
    }
}

HCURSOR CFolivantDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

bool GetBrowsedFolderPath(PIDLIST_ABSOLUTE item, CString& path)
{
    // Paths of any length, taken whole: a buffer too small fails the call, so grow it.
    for (DWORD size = MAX_PATH; size <= 1u << 20; size *= 4) {
        // The buffer sizes tried are 260, 1040, 4160, 16640, 66560 and 266240 characters; the next
        // size, 1064960, is past the limit. ReleaseBuffer trims to the written null.
        if (SHGetPathFromIDListEx(item, path.GetBufferSetLength(static_cast<int>(size)), size, 0)) {
            path.ReleaseBuffer();
            return true;
        }
        // Only a buffer that is too small is worth another try; any other failure ends the loop.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    path.Empty();
    return false;
}

void CFolivantDlg::OnBnClickedChangeFolder()
{
    WCHAR displayName[MAX_PATH] = {};
    BROWSEINFOW browse{};
    browse.hwndOwner = nullptr;  // the main window keeps working while it is open
    browse.pidlRoot = nullptr;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = u"请选择一个文件夹";
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    if (!item) return;
    CString folder;
    // If no file-system path is found, the output field keeps its old text.
    if (GetBrowsedFolderPath(item, folder)) SetDlgItemText(IDC_EDIT_OUTPUT, folder);
    // The item list is freed only after its path has been read from it.
    CoTaskMemFree(item);
}

void CFolivantDlg::OnBnClickedOpenFolder()
{
    CString folder;
    GetDlgItemText(IDC_EDIT_OUTPUT, folder);
    // The "explore" verb opens the folder in the file manager; an empty or missing folder is
    // passed on as it is.
    ShellExecuteW(nullptr, u"explore", folder, nullptr, nullptr, SW_SHOWNORMAL);
}

// Closing asks first, whichever way it comes: Esc, the close box, Alt+F4 (IDCANCEL) or Enter
// outside a push button (IDOK) would otherwise lose the list and any running job.
static bool ConfirmExit(CWnd& window)
{
    // Yes is the default button, so pressing Enter confirms the exit.
    return window.MessageBox(u"您确定要退出吗 ?", nullptr, MB_YESNO | MB_DEFBUTTON1) == IDYES;
}

void CFolivantDlg::OnBnClickedCancel()
{
    if (ConfirmExit(*this)) CDialogEx::OnCancel();
}

// The desktop session ends and the process with it, as soon as this returns: a job stops within
// its page in progress, as when the window closes. The display may be gone already, so the
// wait pumps no messages.
void CFolivantDlg::OnEndSession(BOOL bEnding)
{
    // FALSE means the session goes on, so the job keeps running.
    if (!bEnding) return;
    // The stop is requested before the wait, so the worker can end within its current page and the
    // wait does not last through whole documents.
    RequestConvertStop();
    WaitForConvertWorkers();
}

void CFolivantDlg::OnOK()
{
    if (ConfirmExit(*this)) CDialogEx::OnOK();
}
