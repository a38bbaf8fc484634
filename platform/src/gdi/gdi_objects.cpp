/*
 * Keeps one GDI handle per wrapper object: Attach takes a handle only when none is held, Detach
 * hands it back undeleted, and DeleteObject deletes it and clears the wrapper.
 */
#include "platform/gdi_objects.h"

#include <algorithm>
#include <string>
#include <utility>


BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object || m_hObject) return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject) return FALSE;
    return ::DeleteObject(std::exchange(m_hObject, nullptr));
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* /*dc*/)
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTW font{};
    // pointSize is in tenths of a point, rounded half up, and negative to ask for character
    // height; at 96 dpi, 120 gives (11520 + 360) / 720 = 16 pixels.
    font.lfHeight = -((dpi * pointSize + 360) / 720);
    font.lfCharSet = DEFAULT_CHARSET;
    if (faceName) {
        // At most 31 characters, so the zeroed last element of lfFaceName ends the name.
        const std::size_t n = std::min<std::size_t>(std::char_traits<WCHAR>::length(faceName), 31);
        std::char_traits<WCHAR>::copy(font.lfFaceName, faceName, n);
    }
    return CreateFontIndirect(&font);
}

