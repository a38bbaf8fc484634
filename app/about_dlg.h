// The about box: logo, maker, about text and the links to the maker's website and shop.
#pragma once

#include "platform/device_context.h"
#include "platform/dialogs.h"
#include "res/resource.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();
    enum { IDD = IDD_ABOUTBOX };

protected:
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnBnClickedVisitWebsite();
    void OnBnClickedVisitShop();

    DECLARE_MESSAGE_MAP()
};

// Copies the logo at its own size with its top-left corner at (x, y).
void DrawLogo(CDC& dc, int x, int y);
