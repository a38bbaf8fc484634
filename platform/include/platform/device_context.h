// Device contexts of the class library (CDC, CPaintDC, CClientDC) over the GDI calls, and
// painting a window's surface (BeginPaint/EndPaint).
#pragma once

#include "platform/drawing.h"
#include "platform/gdi_objects.h"
#include "platform/strings.h"
#include "platform/types.h"

class CWnd;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // TRUE when WM_ERASEBKGND left the background unerased
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Painting the window's surface in WM_PAINT: the context is limited to the part that needs
// painting, and the background is erased first (WM_ERASEBKGND) when it needs it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Draws the icon at its standard size, its transparent parts leaving the target as it was.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }  // NOLINT: as the class library converts

    // A wrapper of the calling thread for a context made elsewhere, valid until the current
    // message has been handled (or, outside messages, until the next call on this thread).
    static CDC* FromHandle(HDC hdc);
    BOOL Attach(HDC hdc);
    HDC Detach();

    // A memory context; deleted with the object or by DeleteDC.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    int GetDeviceCaps(int index) const;
    // Selections return what was selected before (a temporary object for typed ones).
    HGDIOBJ SelectObject(HGDIOBJ object);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    int SetBkMode(int mode);
    int GetBkMode() const;
    COLORREF SetBkColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    int SetStretchBltMode(int mode);

    void FillRect(LPCRECT rect, HBRUSH brush);
    void FillRect(LPCRECT rect, CBrush* brush);
    // Fills opaquely and leaves the colour as the background colour, as the class library does.
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int width, int height, COLORREF color);
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, DWORD rop);
    BOOL TextOut(int x, int y, LPCWSTR text, int length);
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text, text.GetLength()); }
    int DrawText(LPCWSTR text, int length, LPRECT rect, UINT format);
    int DrawText(const CString& text, LPRECT rect, UINT format) { return DrawText(text, text.GetLength(), rect, format); }
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
    COLORREF GetPixel(int x, int y) const;

private:
    bool m_owned = false;  // made by CreateCompatibleDC
};

// BeginPaint/EndPaint for the window's WM_PAINT.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd = nullptr;
};

// GetDC/ReleaseDC: drawing straight onto the window's surface.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    HWND m_hWnd = nullptr;
};
