// Dialogs from templates (CDialog, CDialogEx, data exchange) and message boxes.
#pragma once

#include "platform/application.h"
#include "platform/types.h"
#include "platform/windows.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Dialog template styles.
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// A modal message box owned by owner (or no window), callable from any thread: the
// user-interface thread shows it and the caller waits for the answer. Returns the button
// pressed, or 0 when no box could be shown.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// A message box owned by the calling thread's main window, with the application's name as
// caption. An OK box without an icon of its own gets the exclamation icon; a question
// without one gets the question icon.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);

class CDialog;

// The state of one data exchange: which dialog, and which way (TRUE: controls to members).
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds the control `id` of the dialog to `control`: from then on the control's messages go
// through control's message map, and control.m_hWnd is the control's handle until the control
// is destroyed.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// A dialog from a dialog template of the program's resources.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs it modally and returns the value given to
    // EndDialog (-1 if the window could not be created). The owner is the parent's top-level
    // window, or else the application's main window unless this dialog is that window; it is
    // disabled while the dialog runs and keeps receiving its posted messages.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    UINT m_nIDHelp = 0;   // the template's id
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void OnOK();
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

private:
    INT_PTR m_nModalResult = -1;
    bool m_ended = false;
    void* m_loop = nullptr;  // the running modal loop
};

// The feature-pack dialog: a CDialog as far as this program needs.
class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

protected:
    DECLARE_MESSAGE_MAP()
};

// Ends the modal dialog `dialog` with `result`, as CDialog::EndDialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
