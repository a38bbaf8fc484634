// The document list: rows of path and status, new rows on top, no path twice.
#include <vector>

#include "app/folivant_dlg.h"
#include "platform/common_dialogs.h"
#include "platform/shell.h"

// The row whose path is exactly this one (paths are unique in the list), or -1. The list
// keeps an index of its paths, so this costs no walk over thousands of rows.
int CFolivantDlg::FindRow(const CString& path)
{
    LVFINDINFOW find;
    find.flags = LVFI_STRING;
    find.psz = path;
    return m_listFiles.FindItem(&find);
}

void CFolivantDlg::AddDocument(const CString& path)
{
    if (FindRow(path) >= 0) return;
    m_listFiles.InsertItem(0, u"");
    m_listFiles.SetItemText(0, 0, path);
    m_listFiles.SetItemText(0, 1, u"待处理");
}

void CFolivantDlg::OnBnClickedAddFiles()
{
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ENABLESIZING | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                       u"File(*.pdf;*.xps)|*.pdf;*.xps||", nullptr, 0, TRUE);
    constexpr DWORD kBufferSize = 13000;
    std::vector<WCHAR> buffer(kBufferSize, u'\0');
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = kBufferSize;
    if (dialog.DoModal() != IDOK) return;

    POSITION position = dialog.GetStartPosition();
    while (position) AddDocument(dialog.GetNextPathName(position));
}

void CFolivantDlg::OnDropFiles(HDROP hDropInfo)
{
    const UINT count = DragQueryFileW(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Names of any length, taken whole.
        const UINT length = DragQueryFileW(hDropInfo, i, nullptr, 0);
        CString name;
        DragQueryFileW(hDropInfo, i, name.GetBufferSetLength(static_cast<int>(length) + 1), length + 1);
        name.ReleaseBuffer(static_cast<int>(length));

        const CString ending = name.Right(3);
        if (ending == u"pdf" || ending == u"xps") AddDocument(name);
    }
    DragFinish(hDropInfo);
    CDialogEx::OnDropFiles(hDropInfo);
}

void CFolivantDlg::OnBnClickedRemoveFile()
{
    const int row = m_listFiles.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) {
        MessageBox(u"请选择一项", nullptr, MB_OK);
        return;
    }
    if (MessageBox(u"确定删除吗", nullptr, MB_OKCANCEL) != IDOK) return;
    m_listFiles.DeleteItem(row);
    MessageBox(u"删除成功", nullptr, MB_OK);
}

void CFolivantDlg::OnBnClickedClearList()
{
    if (m_listFiles.GetItemCount() == 0) {
        MessageBox(u"无可清理文件", nullptr, MB_OK);
        return;
    }
    if (MessageBox(u"确定清空列表吗", nullptr, MB_OKCANCEL) != IDOK) return;
    m_listFiles.DeleteAllItems();
    MessageBox(u"删除成功", nullptr, MB_OK);
}
