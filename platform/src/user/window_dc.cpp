// Device contexts on windows: the surface provider behind GetDC, BeginPaint/EndPaint, DrawIcon,
// and the class library's CDC, CPaintDC and CClientDC.
#include <QPainter>

#include <unordered_map>

#include "platform/device_context.h"
#include "platform/gdi_objects.h"
#include "user/window_data.h"

namespace platform {
namespace {
// Per-thread wrappers that CDC::FromHandle hands out for handles it does not own, one per handle,
// kept until ReleaseTemporaryDCs empties the map.
thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> t_temporaryDCs;
}

// Each wrapper's m_hDC is set to null before the map is cleared, so ~CDC never deletes a context
// it only borrowed. Any pointer FromHandle returned earlier on this thread dangles after this
// call.
void ReleaseTemporaryDCs()
{
    for (auto& [hdc, dc] : t_temporaryDCs) dc->m_hDC = nullptr;
    t_temporaryDCs.clear();
}

void EnsureSurfaceProvider()
{
    // Installs the provider on the first call; later calls do nothing.
    static bool installed = false;
    if (installed) return;
    installed = true;
    gdi::SetWindowSurfaceProvider([](HWND hwnd) -> std::shared_ptr<gdi::Surface> {
        std::lock_guard lock(WindowLock());
        // The provider only gives a surface for a live top-level window made by this layer.
        // Controls (which have a parent), foreign handles and destroyed windows get null. Liveness
        // is checked under WindowLock, the lock that PostMessageW also takes.
        if (!IsLiveWindowLocked(hwnd) || !hwnd->data || hwnd->parent) return nullptr;
        return hwnd->data->surface;
    });
}

}  // namespace platform

using platform::DataOf;
using platform::WindowData;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    // paint is zeroed before any failure path, so a caller that gets null still sees an empty
    // PAINTSTRUCT.
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    WindowData* data = DataOf(hwnd);
    if (!data || !data->window) return nullptr;
    bool erase = false;
    // Outside a WM_PAINT from paintEvent, this takes and clears the whole invalid area; inside
    // one, it gives the area paintEvent fixed.
    const QRect area = data->window->TakePaintArea(&erase);
    // Nothing to paint: a context that draws nowhere (an empty clip would mean everywhere).
    HDC hdc = platform::gdi::CreateSurfaceDC(hwnd, data->surface, area.isEmpty() ? QRect(-2, -2, 1, 1) : area);
    if (!hdc) return nullptr;
    paint->hdc = hdc;
    // rcPaint is exclusive on the right and bottom. For example, a QRect at (10,20) of size 30x40
    // has right() 39 and bottom() 59, which gives {10,20,40,60}.
    if (!area.isEmpty()) paint->rcPaint = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    // fErase is TRUE only when WM_ERASEBKGND returned 0, which tells the painter it must erase the
    // background itself.
    if (erase) paint->fErase = data->window->EraseBackground(hdc) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    // The paint context is given back through ReleaseDC, the same way as a GetDC context.
    return paint && paint->hdc && ::ReleaseDC(hwnd, paint->hdc) ? TRUE : FALSE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon)
{
    const QImage image = platform::StandardIconImage(icon);
    if (image.isNull() || !hdc) return FALSE;
    const int width = image.width();
    const int height = image.height();
    // Read what lies under the icon, lay the icon over it, and copy the result back.
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP bitmap = CreateCompatibleBitmap(hdc, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // The destination pixels under the icon are copied into a scratch bitmap. The old object is
    // selected back so the bitmap is free before its image is read and it is deleted.
    BitBlt(memory, 0, 0, width, height, hdc, x, y, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    QImage composed;
    // The bitmap is converted to opaque RGB32, so an icon with alpha blends onto what was beneath
    // it.
    if (auto under = platform::gdi::FindBitmap(bitmap)) composed = under->image.convertToFormat(QImage::Format_RGB32);
    DeleteObject(bitmap);
    if (composed.isNull()) return FALSE;
    {
        QPainter painter(&composed);
        painter.drawImage(0, 0, image);
    }
    // The composite is written back 1:1 at the icon's place.
    return platform::gdi::StretchImage(hdc, x, y, width, height, composed, 0, 0, width, height);
}

CDC::~CDC()
{
    // Only contexts this object created are deleted. CreateCompatibleDC sets m_owned, while Attach
    // and FromHandle leave the context to its maker.
    if (m_owned && m_hDC) ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC hdc)
{
    if (!hdc) return nullptr;
    // operator[] inserts an empty slot, so repeated calls with the same handle return the same
    // wrapper until ReleaseTemporaryDCs runs.
    auto& slot = platform::t_temporaryDCs[hdc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = hdc;
    }
    return slot.get();
}

BOOL CDC::Attach(HDC hdc)
{
    // Refuses while a context is already held. An attached context is not owned, so the destructor
    // leaves it alone.
    if (m_hDC || !hdc) return FALSE;
    m_hDC = hdc;
    m_owned = false;
    return TRUE;
}

HDC CDC::Detach()
{
    // Hands the context back to the caller; this object no longer deletes it.
    HDC hdc = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return hdc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    if (m_hDC) return FALSE;
    // A null source gives ::CreateCompatibleDC(nullptr).
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_owned ? TRUE : FALSE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC) return FALSE;
    const BOOL result = ::DeleteDC(m_hDC);
    // The handle is cleared even if ::DeleteDC fails.
    m_hDC = nullptr;
    m_owned = false;
    return result;
}

int CDC::GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

CBrush* CDC::SelectObject(CBrush* brush)
{
    // Returns a wrapper of the object that was selected before. A null argument selects nothing
    // and returns null.
    return brush ? CBrush::FromHandle(::SelectObject(m_hDC, brush->GetSafeHandle())) : nullptr;
}

CFont* CDC::SelectObject(CFont* font)
{
    return font ? CFont::FromHandle(::SelectObject(m_hDC, font->GetSafeHandle())) : nullptr;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return bitmap ? CBitmap::FromHandle(::SelectObject(m_hDC, bitmap->GetSafeHandle())) : nullptr;
}

int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
int CDC::SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }

void CDC::FillRect(LPCRECT rect, HBRUSH brush) { ::FillRect(m_hDC, rect, brush); }
void CDC::FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? brush->GetSafeHandle() : nullptr); }

void CDC::FillSolidRect(LPCRECT rect, COLORREF color)
{
    ::SetBkColor(m_hDC, color);
    HBRUSH brush = CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color)
{
    // The width and height become an exclusive RECT: (5,5,10,20) gives {5,5,15,25}.
    const RECT rect{x, y, x + width, y + height};
    FillSolidRect(&rect, color);
}

BOOL CDC::TextOut(int x, int y, LPCWSTR text, int length) { return ::TextOutW(m_hDC, x, y, text, length); }

int CDC::DrawText(LPCWSTR text, int length, LPRECT rect, UINT format)
{
    return ::DrawTextW(m_hDC, text, length, rect, format);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop)
{
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX, sourceY, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, int sourceWidth,
                     int sourceHeight, DWORD rop)
{
    return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX, sourceY, sourceWidth,
                        sourceHeight, rop);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

// m_ps is filled by BeginPaint, and m_hDC stays null when BeginPaint fails.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC()
{
    // EndPaint is only called when BeginPaint gave a context.
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}

// GetDC is only called when there is a handle.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = m_hWnd ? ::GetDC(m_hWnd) : nullptr; }

CClientDC::~CClientDC()
{
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}
