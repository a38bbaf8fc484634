// What a resource script defines, once compiled: dialog templates, strings, bitmaps and icons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

// Where a statement stands in the script (or in a file it includes).
struct Location {
    std::string file;
    int line = 0;
};

struct Control {
    std::uint16_t id = 0;
    std::u16string className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX" or as written
    std::u16string text;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t helpId = 0;
    Location where;
};

struct Dialog {
    std::uint16_t id = 0;
    std::uint16_t language = 0;
    bool extended = false;  // DIALOGEX rather than DIALOG
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    std::u16string fontFace;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 0;
    std::vector<Control> controls;
    Location where;
};

struct StringEntry {
    std::uint16_t id = 0;
    std::uint16_t language = 0;
    std::u16string text;
    Location where;
};

// A BITMAP or ICON statement: the whole file it names.
struct FileResource {
    std::uint16_t id = 0;
    std::uint16_t language = 0;
    std::string path;
    std::vector<unsigned char> bytes;
    Location where;
};

struct Script {
    std::vector<Dialog> dialogs;       // in script order
    std::vector<StringEntry> strings;  // by id
    std::vector<FileResource> bitmaps;
    std::vector<FileResource> icons;
    std::vector<std::string> inputs;  // every file read: the script, its includes, bitmaps, icons
};

}  // namespace rc
