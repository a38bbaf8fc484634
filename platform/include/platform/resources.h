// Program resources: dialog templates, the string table, bitmaps and icons.
//
// The resource script in res/ is turned into these tables at build time; the generated source
// registers its module when the program starts.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/types.h"

namespace platform {

struct DialogItemTemplate {
    WORD id;
    std::u16string_view className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SysListView32", ...
    std::u16string_view text;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
    WORD id;
    WORD language;  // e.g. 0x0804, Chinese (PRC)
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    std::u16string_view caption;
    std::u16string_view fontFace;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    const DialogItemTemplate* items;
    std::size_t itemCount;
};

struct StringResource {
    UINT id;
    std::u16string_view text;
};

// The bytes of the file that the script names: a .bmp file for BITMAP, a .ico file for ICON.
struct BinaryResource {
    UINT id;
    const unsigned char* data;
    std::size_t size;
};

struct ResourceModule {
    const DialogTemplate* dialogs;
    std::size_t dialogCount;
    const StringResource* strings;
    std::size_t stringCount;
    const BinaryResource* bitmaps;
    std::size_t bitmapCount;
    const BinaryResource* icons;
    std::size_t iconCount;
};

// The program's resource module; registered once, before the application starts.
void RegisterResourceModule(const ResourceModule* module);
const ResourceModule* GetResourceModule();

const DialogTemplate* FindDialogTemplate(UINT id);
const BinaryResource* FindBitmapResource(UINT id);
const BinaryResource* FindIconResource(UINT id);

}  // namespace platform

#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id))))
#define MAKEINTRESOURCE(id) MAKEINTRESOURCEW(id)
constexpr bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// The string with the given id from the string table, copied into buffer (at most bufferSize
// characters, the zero included). Returns the number of characters copied, 0 if there is none.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferSize);
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();
