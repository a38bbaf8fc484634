// The main window: document list, options, job control, painting.
#pragma once

#include "platform/controls.h"
#include "platform/device_context.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/time.h"
#include "res/resource.h"

// The fixed grey of the windows' backgrounds and of the erased busy area.
constexpr COLORREF kBackgroundGrey = RGB(240, 240, 240);

// The file-system path of a folder chosen in the folder browser, whole at any length.
bool GetBrowsedFolderPath(PIDLIST_ABSOLUTE item, CString& path);

class CFolivantDlg : public CDialogEx {
public:
    explicit CFolivantDlg(CWnd* parent = nullptr);
    enum { IDD = IDD_FOLIVANT_DIALOG };

protected:
    HICON m_hIcon;
    CListCtrl m_listFiles;
    int m_nBusyStep;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    // Set-up, options and closing.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedChangeFolder();
    void OnBnClickedOpenFolder();
    void OnBnClickedCancel();
    void OnEndSession(BOOL bEnding);

    // Document list.
    void OnBnClickedAddFiles();
    void OnDropFiles(HDROP hDropInfo);
    void OnBnClickedRemoveFile();
    void OnBnClickedClearList();
    void AddDocument(const CString& path);
    int FindRow(const CString& path);

    // Folder scan.
    void OnBnClickedAddFolder();

    // Job control.
    void OnBnClickedStartConvert();
    LRESULT OnConvertProgress(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);
    void EnableJobControls(BOOL enable);
    void EndJob();

    // Painting, about box and links.
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnBnClickedAbout();
    void OnBnClickedVisitWebsite();

    DECLARE_MESSAGE_MAP()
};
