// System metrics, colours and parameters: what the desktop looks like to the program.
#pragma once

#include "platform/device_context.h"
#include "platform/types.h"

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;

constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;

// The standard icon is 32 x 32, the small one 16 x 16; the screen's size in pixels.
int GetSystemMetrics(int index);
// The dialog face is RGB(240, 240, 240), as in Windows' standard scheme.
COLORREF GetSysColor(int index);
// SPI_GETICONTITLELOGFONT fills the LOGFONTW that param points to (size: its size) with the
// desktop's font: its face (one that shows Chinese) and its height in pixels, negative.
BOOL SystemParametersInfoW(UINT action, UINT size, LPVOID param, UINT winIni);
