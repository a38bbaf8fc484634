// The control classes: each call is one message to the control's window.
#include <vector>

#include "platform/controls.h"

namespace {
// Wraps SendMessageW so each control method is one message to m_hWnd; wParam and lParam default to
// zero for messages that carry no arguments.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessageW(hwnd, message, wParam, lParam);
}

// Turns a pointer argument into the LPARAM of the message, for messages that pass a structure or a
// text buffer.
LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }
}  // namespace

int CButton::GetCheck() const { return static_cast<int>(Send(m_hWnd, BM_GETCHECK)); }

void CButton::SetCheck(int check) { Send(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check)); }

// Returns the zero-based index the combo box gives the new string, or CB_ERR or CB_ERRSPACE when
// it fails.
int CComboBox::AddString(LPCWSTR text) { return static_cast<int>(Send(m_hWnd, CB_ADDSTRING, 0, Ptr(text))); }

int CComboBox::SetCurSel(int index)
{
    return static_cast<int>(Send(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index)));
}

int CComboBox::GetCurSel() const { return static_cast<int>(Send(m_hWnd, CB_GETCURSEL)); }

int CComboBox::GetCount() const { return static_cast<int>(Send(m_hWnd, CB_GETCOUNT)); }

int CComboBox::GetLBTextLen(int index) const
{
    return static_cast<int>(Send(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
}

int CComboBox::GetLBText(int index, LPWSTR text) const
{
    return static_cast<int>(Send(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), Ptr(text)));
}

// Takes the length first so the buffer is sized before the text is copied into it; an index with
// no entry leaves text empty.
void CComboBox::GetLBText(int index, CString& text) const
{
    const int length = GetLBTextLen(index);
    if (length == CB_ERR) {
        text.Empty();
        return;
    }
    // ReleaseBuffer then sets the string's length to the characters actually copied, or to 0 when
    // the copy reports CB_ERR.
    const int copied = GetLBText(index, text.GetBuffer(length));
    text.ReleaseBuffer(copied == CB_ERR ? 0 : copied);
}

// Passing -1 for width or subItem leaves that field out of the mask; the list then sizes the
// column from its heading (text width plus 12 pixels).
int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem)
{
    LVCOLUMNW col;
    col.mask = LVCF_TEXT | LVCF_FMT;
    col.fmt = format;
    col.pszText = const_cast<LPWSTR>(heading);
    if (width != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = width;
    }
    if (subItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = subItem;
    }
    return static_cast<int>(Send(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), Ptr(&col)));
}

// Returns the row the item went to; an index past the last row appends the item, since the list
// clamps it to the row count.
int CListCtrl::InsertItem(int index, LPCWSTR text)
{
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(text);
    return static_cast<int>(Send(m_hWnd, LVM_INSERTITEMW, 0, Ptr(&item)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCWSTR text)
{
    LVITEMW cell;
    cell.iSubItem = subItem;
    cell.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(Send(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), Ptr(&cell)));
}

// Each pass asks for the text with the current buffer size; a reply that fills all but the
// terminator may be cut short, so the buffer doubles. A 300-character text gets 255 back from 256
// slots, fails the check, then fits in 512.
CString CListCtrl::GetItemText(int item, int subItem) const
{
    // The control copies what fits; grow the buffer until the text fits with room to spare.
    std::vector<WCHAR> buffer(256);
    for (;;) {
        LVITEMW cell;
        cell.iSubItem = subItem;
        cell.pszText = buffer.data();
        cell.cchTextMax = static_cast<int>(buffer.size());
        const auto copied = static_cast<int>(
            Send(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), Ptr(&cell)));
        if (copied < cell.cchTextMax - 1) return CString(buffer.data(), copied);
        buffer.resize(buffer.size() * 2);
    }
}

int CListCtrl::GetItemCount() const { return static_cast<int>(Send(m_hWnd, LVM_GETITEMCOUNT)); }

// With start -1 the search begins at row 0; the list answers only exact, case-sensitive
// first-column matches given with LVFI_STRING, else -1.
int CListCtrl::FindItem(LVFINDINFOW* findInfo, int start) const
{
    return static_cast<int>(Send(m_hWnd, LVM_FINDITEMW, static_cast<WPARAM>(start), Ptr(findInfo)));
}

// Looks at the rows after start (all rows when start is -1) and returns the first one whose state
// matches flags, or -1 when none does.
int CListCtrl::GetNextItem(int start, int flags) const
{
    return static_cast<int>(Send(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
}

BOOL CListCtrl::DeleteItem(int item)
{
    return static_cast<BOOL>(Send(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(item)));
}

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(Send(m_hWnd, LVM_DELETEALLITEMS)); }

// The mask in wParam is 0, so the list replaces the whole extended style with styles and returns
// the style it had before.
DWORD CListCtrl::SetExtendedStyle(DWORD styles)
{
    return static_cast<DWORD>(Send(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(styles)));
}

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(Send(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE)); }

// The width travels in the low word: LVSCW_AUTOSIZE (-1) becomes 0xFFFF, which the list reads back
// as a short and gets -1 again.
BOOL CListCtrl::SetColumnWidth(int column, int width)
{
    return static_cast<BOOL>(Send(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                                  static_cast<LPARAM>(static_cast<WORD>(width))));
}

int CListCtrl::GetColumnWidth(int column) const
{
    return static_cast<int>(Send(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

// An item of -1 applies the state to every row; only the selected and focused bits of mask are
// acted on.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMW lv;
    lv.mask = LVIF_STATE;
    lv.state = state;
    lv.stateMask = mask;
    return static_cast<BOOL>(Send(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item), Ptr(&lv)));
}

// Only the bits in mask come back, so asking for LVIS_SELECTED alone never reports focus.
UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return static_cast<UINT>(Send(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}

UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(Send(m_hWnd, LVM_GETSELECTEDCOUNT)); }
