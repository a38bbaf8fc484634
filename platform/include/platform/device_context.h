// Device contexts of the class library (CDC, CPaintDC, CClientDC) over the GDI calls, and
// painting a window's surface (BeginPaint/EndPaint).
#pragma once

#include "platform/drawing.h"
#include "platform/types.h"

class CWnd;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92);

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
    HGDIOBJ SelectObject(HGDIOBJ object);
    // The background mode (TRANSPARENT or OPAQUE) is kept by this object.
    int SetBkMode(int mode);
    int GetBkMode() const { return m_bkMode; }
    int SetStretchBltMode(int mode);

    void FillRect(LPCRECT rect, HBRUSH brush);
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int width, int height, COLORREF color);
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, DWORD rop);
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
    COLORREF GetPixel(int x, int y) const;

private:
    bool m_owned = false;  // made by CreateCompatibleDC
    int m_bkMode = OPAQUE;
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
