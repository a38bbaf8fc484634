// The class library's drawing objects: brushes, fonts and bitmaps that delete their GDI object
// with them.
#pragma once

#include "platform/drawing.h"
#include "platform/types.h"

#include <array>
#include <memory>

class CDC;

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }  // NOLINT: as the class library converts

    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();

protected:
    // A wrapper of type T, not owning the object, for a handle handed back by a selection; it
    // stays valid while the next few such wrappers of this thread are made.
    template <typename T>
    static T* Temporary(HGDIOBJ object);
};

class CBrush : public CGdiObject {
public:
    static CBrush* FromHandle(HBRUSH brush) { return Temporary<CBrush>(brush); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
};

class CFont : public CGdiObject {
public:
    static CFont* FromHandle(HFONT font) { return Temporary<CFont>(font); }
    BOOL CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }
    // A font of pointSize tenths of a point in the given face: its character height in pixels is
    // the size times the screen's vertical resolution, to the nearest pixel.
    BOOL CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc = nullptr);
};

class CBitmap : public CGdiObject {
public:
    static CBitmap* FromHandle(HBITMAP bitmap) { return Temporary<CBitmap>(bitmap); }
    BOOL LoadBitmap(UINT resourceId);
    int GetBitmap(BITMAP* info) const { return GetObjectW(m_hObject, sizeof(BITMAP), info); }
};

template <typename T>
T* CGdiObject::Temporary(HGDIOBJ object)
{
    if (!object) return nullptr;
    struct Wrapper : T {
        ~Wrapper() override { this->Detach(); }  // never deletes what it does not own
    };
    thread_local std::array<std::unique_ptr<Wrapper>, 8> wrappers;
    thread_local std::size_t next = 0;
    auto& wrapper = wrappers[next++ % wrappers.size()];
    if (!wrapper) wrapper = std::make_unique<Wrapper>();
    wrapper->m_hObject = object;
    return wrapper.get();
}
