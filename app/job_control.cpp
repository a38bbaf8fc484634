// Job control: start a job from the list, follow its progress, show the busy animation.
#include "app/folivant_dlg.h"
#include "engine/job_folder.h"
#include "engine/job_settings.h"
#include "engine/job_worker.h"
#include "platform/threads.h"
#include "platform/time.h"

namespace {

constexpr UINT_PTR TIMER_BUSY = 1;

// The controls a job disables at its start and enables at its end, in this order.
constexpr int kJobControls[] = {
    IDC_BTN_ADD_FILES,  IDC_BTN_REMOVE,   IDC_BTN_CLEAR,   IDC_BTN_START,    IDC_BTN_CHANGE_FOLDER, IDC_BTN_OPEN_FOLDER,
    IDC_BTN_ADD_FOLDER, IDC_RADIO_LARGE, IDC_RADIO_MEDIUM, IDC_RADIO_SMALL, IDC_COMBO_FORMAT,
};

// The busy area's origin, from the client size.
POINT BusyOrigin(const CWnd& window)
{
    RECT client{};
    window.GetClientRect(&client);
    return {client.right * 70 / 100, client.bottom * 81 / 100};
}

}  // namespace

void CFolivantDlg::EnableJobControls(BOOL enable)
{
    for (int id : kJobControls) GetDlgItem(id)->EnableWindow(enable);
}

void CFolivantDlg::OnBnClickedStartConvert()
{
    const int count = m_listFiles.GetItemCount();
    if (count == 0) {
        MessageBox(u"无可转换的文件", nullptr, MB_OK);
        return;
    }
    for (int row = 0; row < count; ++row) m_listFiles.SetItemText(row, 1, u"待处理");
    EnableJobControls(FALSE);

    g_fileList.RemoveAll();
    for (int row = 0; row < count; ++row) g_fileList.Add(m_listFiles.GetItemText(row, 0));

    if (IsDlgButtonChecked(IDC_RADIO_LARGE))
        g_sizeLevel = 3;
    else if (IsDlgButtonChecked(IDC_RADIO_MEDIUM))
        g_sizeLevel = 2;
    else if (IsDlgButtonChecked(IDC_RADIO_SMALL))
        g_sizeLevel = 1;

    CString format;
    GetDlgItem(IDC_COMBO_FORMAT)->GetWindowText(format);
    if (format == u"JPG")
        g_imageExt = u".jpg";
    else if (format == u"PNG")
        g_imageExt = u".png";
    else if (format == u"BMP")
        g_imageExt = u".bmp";

    CString outputFolder;
    GetDlgItemText(IDC_EDIT_OUTPUT, outputFolder);
    const CTime startTime(_time64(nullptr));
    // A folder of this job's own, only inside the folder the window shows; without one the
    // worker writes nothing and reports every document failed.
    g_outputDir = CreateJobFolder(outputFolder, MakeResultFolderName(startTime));

    SetTimer(TIMER_BUSY, 1000, nullptr);
    if (!AfxBeginThread(ConvertThreadProc, this, THREAD_PRIORITY_IDLE, 0, 0, nullptr)) {
        EndJob();  // no worker, no end message: back to idle at once
    }
}

LRESULT CFolivantDlg::OnConvertProgress(WPARAM wParam, LPARAM lParam)
{
    if (wParam != static_cast<WPARAM>(-1)) {
        // Rows dropped in during the job sit above the job's rows: find the document by its path.
        const int index = static_cast<int>(wParam);
        const int row = index < g_fileList.GetSize() ? FindRow(g_fileList[index]) : -1;
        if (row >= 0) m_listFiles.SetItemText(row, 1, lParam == 0 ? u"完成" : u"失败");
        m_nBusyStep = 0;
        return 0;
    }
    EndJob();
    return 0;
}

void CFolivantDlg::EndJob()
{
    EnableJobControls(TRUE);
    const POINT origin = BusyOrigin(*this);
    KillTimer(TIMER_BUSY);

    CDC* dc = GetDC();
    CBrush grey;
    grey.CreateSolidBrush(kBackgroundGrey);
    CBrush* previous = dc->SelectObject(&grey);
    const RECT area{origin.x, origin.y, origin.x + 160, origin.y + 45};
    dc->FillRect(&area, &grey);
    dc->SelectObject(previous);
    ReleaseDC(dc);
}

void CFolivantDlg::OnTimer(UINT_PTR nIDEvent)
{
    const POINT origin = BusyOrigin(*this);
    const int x = origin.x;
    const int y = origin.y;

    CDC* dc = GetDC();
    CBrush black, magenta;
    black.CreateSolidBrush(RGB(0, 0, 0));
    magenta.CreateSolidBrush(RGB(255, 0, 255));

    dc->SetBkMode(TRANSPARENT);
    dc->TextOut(x + 80, y + 10, u"正在处理中", 5);

    // One black square moves left to right over magenta ones, a place per tick.
    ++m_nBusyStep;
    const RECT squares[] = {{x + 5, y + 10, x + 25, y + 30}, {x + 30, y + 10, x + 50, y + 30}, {x + 55, y + 10, x + 75, y + 30}};
    for (int i = 0; i < 3; ++i) {
        CBrush& brush = m_nBusyStep == i + 1 ? black : magenta;
        CBrush* previous = dc->SelectObject(&brush);
        dc->FillRect(&squares[i], &brush);
        dc->SelectObject(previous);
    }
    if (m_nBusyStep >= 3) m_nBusyStep = 0;

    ReleaseDC(dc);
    CDialogEx::OnTimer(nIDEvent);
}
