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
