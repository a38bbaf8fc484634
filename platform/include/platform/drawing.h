// GDI drawing: device contexts, bitmaps, brushes and the copies between them.
//
// Handles are checked on every call: a deleted handle, or one of the wrong kind, makes the call
// fail (FALSE, 0, NULL or CLR_INVALID) and is never dereferenced. Device contexts and objects may
// be used on any thread; one device context should be used by one thread at a time.
#pragma once

#include "platform/types.h"

// Raster operations: only the plain copy is supported.
constexpr DWORD SRCCOPY = 0x00CC0020;

// Stretching modes for SetStretchBltMode.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// GetDeviceCaps indexes.
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Background modes for text.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText formats.
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;

// Stock objects.
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

struct LOGFONTW {
    LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: the default size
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

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;  // NULL: compatible bitmaps do not expose their pixels
};

// Device contexts. GetDC(NULL) gives the screen's context, which has no pixels of its own:
// drawing on it succeeds and changes nothing; it serves as the model for memory contexts.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);

// Objects. A new memory context holds a 1 x 1 monochrome stock bitmap and the stock white brush;
// SelectObject returns the object of the same kind that was selected before (NULL on failure).
// A bitmap can be selected into one memory context at a time; an object that is selected into
// a context cannot be deleted. Deleting a stock object does nothing and succeeds.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

// Drawing. Rectangles exclude their right and bottom edges; everything is clipped to the target.
// Copies between contexts take colour channels only (SRCCOPY); equal sizes are copied unscaled,
// other sizes scaled by the stretching mode (HALFTONE smooths). Negative extents (mirroring) fail.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int SetStretchBltMode(HDC hdc, int mode);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
COLORREF GetPixel(HDC hdc, int x, int y);

// Fonts and text. A new context holds the system font (the desktop's user-interface font at its
// own size), black text, an opaque white text background.
HFONT CreateFontIndirectW(const LOGFONTW* font);
HGDIOBJ GetStockObject(int object);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
// One line with its cell's top-left corner at (x, y).
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size);
// Lines broken at "\r\n" only (never wrapped), clipped to the rectangle unless DT_NOCLIP;
// "&" marks a mnemonic and "&&" is one "&" unless DT_NOPREFIX. Length -1: up to the zero.
// Returns the height of the text.
int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format);

// A bitmap from the program's resources (a 32-bit colour bitmap of the file's size).
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
