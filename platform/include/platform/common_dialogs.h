// Common dialogs: the open and save dialog (CFileDialog).
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs.h"  // IDOK, IDCANCEL
#include "platform/strings.h"
#include "platform/types.h"

class CWnd;

// A place in a sequence of results, walked with GetNext...(); null past the end.
struct PositionTag;
using POSITION = PositionTag*;

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    LPCWSTR lpstrFilter;    // "Name\0patterns\0...\0\0"
    DWORD nFilterIndex;     // 1-based
    LPWSTR lpstrFile;       // the caller's buffer: initial name in, result out when it fits
    DWORD nMaxFile;
    LPCWSTR lpstrInitialDir;
    DWORD Flags;
    LPCWSTR lpstrDefExt;
};

class CFileDialog {
public:
    // filter uses the class library's form, "Name|patterns|...||", patterns separated by ';'.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    virtual ~CFileDialog() = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // The caller may point lpstrFile/nMaxFile at a buffer of its own. The chosen names are kept
    // whole whatever its size; the buffer receives them only when they fit.
    OPENFILENAMEW m_ofn{};

    // Runs the dialog modally, owned by the parent or else the application's main window.
    // IDOK or IDCANCEL.
    virtual INT_PTR DoModal();

    // The chosen files, one full path at a time, in the order the dialog gave them.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

private:
    BOOL m_open;
    CWnd* m_parent;
    std::u16string m_filter;  // '|' already turned into zeros
    std::vector<WCHAR> m_fileBuffer;
    std::vector<std::u16string> m_chosen;
};
