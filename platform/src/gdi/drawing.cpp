// GDI objects and device contexts over QImage.
//
// Every handle is a number from one counter that never repeats, looked up in a table under one
// lock; a stale handle simply is not found. A drawing call takes what it needs from the table
// under the lock (the target image and the objects, kept alive by shared pointers) and draws
// without it, so contexts on different threads do not wait for each other's pixels.
#include "gdi/gdi_internal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>


namespace platform::gdi {
namespace {

// Tells the three kinds of object apart, so that selecting one fills the matching slot of a
// context and lookups by kind can refuse a handle of the wrong kind.
enum class ObjectKind { Bitmap, Brush, Font };

// One GDI object, shared by pointer so that a drawing call can keep it alive after the registry
// lock is let go. Only the fields that match `kind` are used.
struct Object {
    ObjectKind kind = ObjectKind::Brush;
    // Stock objects are never counted as selected and are never removed by DeleteObject.
    bool stock = false;
    // Raised and lowered by SelectObject and Deselect; DeleteObject refuses while it is above
    // zero.
    int selections = 0;  // contexts that hold this object selected
    std::shared_ptr<Bitmap> bitmap;
    COLORREF color = 0;
    LOGFONTW font{};
};

// Screen contexts have no pixels; window contexts draw on a surface; memory contexts draw on the
// bitmap selected into them.
enum class ContextKind { Screen, Window, Memory };

// The state of one context, stored by value in the registry and read or changed only under the
// registry lock.
struct DeviceContext {
    ContextKind kind = ContextKind::Memory;
    HWND hwnd = nullptr;
    std::shared_ptr<Surface> surface;
    // Used as given by TargetLocked, which intersects it with the image rectangle.
    QRect clip;  // empty: the whole target
    // Handles of the selected objects. AddContextLocked sets them to the stock ones, so they are
    // never null once the context is registered.
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
};

// Holds every live handle, plus the lock that guards both maps and the stock handles.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
    std::unordered_map<std::uintptr_t, DeviceContext> contexts;
    // The counter only grows, so a deleted handle is never handed out again and later lookups of
    // it fail.
    std::uintptr_t next = 0x10000;
    HGDIOBJ stockBitmap = nullptr;
    HGDIOBJ stockWhiteBrush = nullptr;
    HGDIOBJ stockSystemFont = nullptr;
    WindowSurfaceProvider windowSurfaces;

    // Runs once, inside TheRegistry's static initialisation, before any caller can see the
    // registry, so the stock objects are added without taking the lock.
    Registry()
    {
        auto bitmap = std::make_shared<Object>();
        bitmap->kind = ObjectKind::Bitmap;
        bitmap->stock = true;
        // The stock bitmap is 1x1 and monochrome. A new memory context therefore makes monochrome
        // compatible bitmaps, and TargetLocked gives it nothing to draw on.
        bitmap->bitmap = std::make_shared<Bitmap>(NewMonoImage(1, 1));
        stockBitmap = AddObjectLocked(std::move(bitmap));

        auto brush = std::make_shared<Object>();
        brush->kind = ObjectKind::Brush;
        brush->stock = true;
        brush->color = RGB(255, 255, 255);
        stockWhiteBrush = AddObjectLocked(std::move(brush));

        // The system font: an empty face and no size mean the desktop's own font.
        auto font = std::make_shared<Object>();
        font->kind = ObjectKind::Font;
        font->stock = true;
        stockSystemFont = AddObjectLocked(std::move(font));
    }

    // Keys step by 8 from 0x10000. The first key is 0x10008 (the stock bitmap), then 0x10010 (the
    // white brush), then 0x10018 (the system font).
    std::uintptr_t NewKey()
    {
        next += 8;
        return next;
    }

    // Caller holds the lock (or is the constructor). The object moves into the map and its key
    // becomes the handle.
    HGDIOBJ AddObjectLocked(std::shared_ptr<Object> object)
    {
        const std::uintptr_t key = NewKey();
        objects.emplace(key, std::move(object));
        return reinterpret_cast<HGDIOBJ>(key);
    }

    // Every new context starts with the stock white brush and system font. Only memory contexts
    // get the stock bitmap; other kinds keep a null bitmap slot.
    HDC AddContextLocked(DeviceContext context)
    {
        context.brush = stockWhiteBrush;
        context.font = stockSystemFont;
        if (context.kind == ContextKind::Memory)
            context.bitmap = stockBitmap;
        const std::uintptr_t key = NewKey();
        contexts.emplace(key, std::move(context));
        return reinterpret_cast<HDC>(key);
    }

    // Returns a raw pointer into the map. It stays valid only while the lock is held and the entry
    // is not erased.
    Object* FindObjectLocked(HGDIOBJ handle)
    {
        auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == objects.end() ? nullptr : it->second.get();
    }

    // Same rule as FindObjectLocked: the pointer into `contexts` must not outlive the lock.
    DeviceContext* FindContextLocked(HDC handle)
    {
        auto it = contexts.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == contexts.end() ? nullptr : &it->second;
    }

    // Caller holds the lock. Unknown handles and stock objects are ignored, so passing a null or
    // stock slot does nothing.
    void Deselect(HGDIOBJ handle)
    {
        Object* object = FindObjectLocked(handle);
        if (object && !object->stock)
            object->selections--;
    }

    // Releases the context's three selections before erasing it, so its objects can be deleted
    // afterwards. Returns FALSE for an unknown handle.
    BOOL RemoveContextLocked(HDC handle)
    {
        auto it = contexts.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == contexts.end())
            return FALSE;
        Deselect(it->second.bitmap);
        Deselect(it->second.brush);
        Deselect(it->second.font);
        contexts.erase(it);
        return TRUE;
    }
};

// A function-local static, so it is built on first use and C++ makes that construction
// thread-safe.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Only 32-bit images count as colour. Every other format, in practice the monochrome bitmaps made
// here, takes the monochrome paths.
bool IsColor(const QImage& image) { return image.depth() == 32; }

// COLORREF keeps red in its low byte and QRgb keeps it in bits 16–23. For example RGB(0x12, 0x34,
// 0x56) becomes 0xFF123456.
std::uint32_t OpaquePixel(COLORREF color)
{
    return 0xFF000000u | (std::uint32_t{GetRValue(color)} << 16) | (std::uint32_t{GetGValue(color)} << 8) |
           GetBValue(color);
}

// Colour to monochrome: the nearer of black and white.
uint MonoIndex(QRgb rgb) { return qGray(rgb) >= 128 ? 1 : 0; }

// The pixels a drawing call may change, taken from its context under the lock.
struct Target {
    // Set only for a memory context whose selected bitmap is not the stock one.
    std::shared_ptr<Bitmap> bitmap;    // keeps a memory context's bitmap alive
    std::shared_ptr<Surface> surface;  // keeps a window's surface alive
    QImage* image = nullptr;           // null: nothing to draw on (screen, stock bitmap)
    QRect bounds;                      // the image clipped by the context
    int stretchMode = BLACKONWHITE;

    // Tells a window's surface which pixels changed. Bitmaps have no such callback, and empty
    // rectangles are not reported.
    void Changed(const QRect& rect) const
    {
        if (surface && surface->markDirty && !rect.isEmpty())
            surface->markDirty(rect);
    }

    // Before drawing: a bitmap's pending colour is written out, unless the drawing is about to
    // replace every pixel of it anyway.
    void Prepare(const QRect& overwritten = QRect()) const
    {
        // Surfaces have no pending colour, so there is nothing to write out for them.
        if (!bitmap)
            return;
        // Dropping the pending colour instead of writing it is correct only when every pixel is
        // about to be replaced. An empty `overwritten` (the default) never equals the image
        // rectangle, so it always realizes.
        if (IsColor(*image) && overwritten == image->rect()) {
            std::lock_guard guard(bitmap->lock);
            bitmap->fill.reset();
        } else {
            bitmap->Realize();
        }
    }
};

// Caller holds the lock. Returns false only for an unknown context. Success with a null `image`
// means the call is valid but nothing can be drawn, and callers then return success without
// drawing.
bool TargetLocked(Registry& registry, HDC hdc, Target& target)
{
    const DeviceContext* dc = registry.FindContextLocked(hdc);
    if (!dc)
        return false;
    // Copied out so that scaling can read it after the lock is let go.
    target.stretchMode = dc->stretchMode;
    if (dc->kind == ContextKind::Window && dc->surface && dc->surface->image) {
        target.surface = dc->surface;
        target.image = dc->surface->image;
    } else if (dc->kind == ContextKind::Memory) {
        // A stock bitmap is skipped, so drawing into a memory context with no bitmap of its own
        // draws nothing.
        const Object* object = registry.FindObjectLocked(dc->bitmap);
        if (object && !object->stock) {
            target.bitmap = object->bitmap;
            target.image = &target.bitmap->image;
        }
    }
    // `bounds` stays empty while there is no image. Callers check `image` first.
    if (target.image) {
        target.bounds = target.image->rect();
        if (!dc->clip.isEmpty())
            target.bounds &= dc->clip;
    }
    return true;
}

// The pixels a context can be copied from: its bitmap (the stock one too), whose pending colour
// the caller writes out after the lock, or its surface.
bool SourceLocked(Registry& registry, HDC hdc, std::shared_ptr<const void>& keep, const QImage*& image,
                  std::shared_ptr<Bitmap>& bitmap)
{
    // Unlike TargetLocked, this returns false for a screen context, or for a window context
    // without an image, because there is nothing to read.
    const DeviceContext* dc = registry.FindContextLocked(hdc);
    if (!dc)
        return false;
    if (dc->kind == ContextKind::Window && dc->surface && dc->surface->image) {
        keep = dc->surface;
        image = dc->surface->image;
        return true;
    }
    if (dc->kind == ContextKind::Memory) {
        if (const Object* object = registry.FindObjectLocked(dc->bitmap)) {
            // `keep` holds the bitmap alive while its image is read without the lock. `bitmap` is
            // returned separately so the caller can realize its pending colour.
            keep = object->bitmap;
            bitmap = object->bitmap;
            image = &object->bitmap->image;
            return true;
        }
    }
    // A memory context always holds some bitmap, so in practice this is reached for screens and
    // for windows without an image.
    return false;
}

// [left, right) x [top, bottom) in 64 bits, cut to `bounds`; empty if nothing is left.
QRect ClipRect(qint64 left, qint64 top, qint64 right, qint64 bottom, const QRect& bounds)
{
    // The arithmetic is 64-bit so that callers can pass x + width and similar sums without int
    // overflow. For example, left -5, top 0, right 10, bottom 4 against 8x8 bounds gives QRect(0,
    // 0, 8, 4).
    left = std::max<qint64>(left, bounds.left());
    top = std::max<qint64>(top, bounds.top());
    // QRect::right() is inclusive, so one is added to compare it with the exclusive `right`.
    right = std::min<qint64>(right, qint64{bounds.right()} + 1);
    bottom = std::min<qint64>(bottom, qint64{bounds.bottom()} + 1);
    if (left >= right || top >= bottom)
        return {};
    // After clipping, every value lies inside `bounds`, so narrowing back to int is exact.
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Assumes a 32-bit image and a `rect` already inside it. Writes whole rows of the raw pixel value
// with no bounds checks.
void FillColorPixels(QImage& image, const QRect& rect, std::uint32_t pixel)
{
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // The stride is bytesPerLine, not width * 4, because rows may be padded.
        auto* row = reinterpret_cast<std::uint32_t*>(bits + y * stride);
        std::fill_n(row + rect.left(), rect.width(), pixel);
    }
}

// On a monochrome image the colour is reduced to a single index once, then written pixel by pixel.
void FillPixels(QImage& image, const QRect& rect, COLORREF color)
{
    if (IsColor(image)) {
        FillColorPixels(image, rect, OpaquePixel(color));
        return;
    }
    const uint index = MonoIndex(qRgb(GetRValue(color), GetGValue(color), GetBValue(color)));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            image.setPixel(x, y, index);
}

// Copies `rect` of `dest` from `source` at rect + offset, both already clipped. Colour
// channels are copied; a 32-bit destination is left opaque.
void CopyPixels(QImage& dest, const QRect& rect, const QImage& source, QPoint offset)
{
    // Both images hold 32-bit pixels here, so each row is one memmove of width * 4 bytes.
    const int height = rect.height();
    if (IsColor(dest) && IsColor(source)) {
        // This tells whether `source` and `dest` share pixel memory, including a bitmap blitted
        // onto itself. In that case the destination's own bits are used as the source too.
        const bool sameImage = dest.constBits() == source.constBits();
        // Sets the alpha byte of every copied pixel when either side has an alpha channel, so an
        // RGB32 destination keeps its padding byte at 0xFF and an ARGB destination comes out
        // opaque.
        const bool forceOpaque = source.hasAlphaChannel() || dest.hasAlphaChannel();
        uchar* destBits = dest.bits();
        const uchar* sourceBits = sameImage ? destBits : source.constBits();
        const qsizetype destStride = dest.bytesPerLine();
        const qsizetype sourceStride = source.bytesPerLine();
        const std::size_t rowBytes = std::size_t(rect.width()) * 4;
        // Within one image, walk upwards when the source lies above, so rows are read before
        // they are overwritten; memmove takes care of overlap inside a row.
        const bool upwards = sameImage && offset.y() < 0;
        for (int i = 0; i < height; ++i) {
            const int y = upwards ? rect.bottom() - i : rect.top() + i;
            auto* to = reinterpret_cast<std::uint32_t*>(destBits + y * destStride) + rect.left();
            const auto* from = reinterpret_cast<const std::uint32_t*>(sourceBits + (y + offset.y()) * sourceStride) +
                               (rect.left() + offset.x());
            std::memmove(to, from, rowBytes);
            if (forceOpaque)
                for (int x = 0; x < rect.width(); ++x)
                    to[x] |= 0xFF000000u;
        }
        return;
    }
    // Monochrome on either side: rare and small, pixel by pixel.
    const QImage from = dest.constBits() == source.constBits() ? source.copy() : source;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // On a monochrome source, pixel() returns the colour-table entry, black or white.
            const QRgb rgb = from.pixel(x + offset.x(), y + offset.y());
            // Colour destinations get the source colour made opaque. Monochrome destinations get
            // the nearer of black and white.
            if (IsColor(dest))
                dest.setPixel(x, y, 0xFF000000u | rgb);
            else
                dest.setPixel(x, y, MonoIndex(rgb));
        }
    }
}

// `rect` of `source` as an opaque 32-bit image with the same colour channels.
QImage OpaqueRegion(const QImage& source, const QRect& rect)
{
    // Monochrome sources convert through their colour table to opaque black and white.
    if (!IsColor(source))
        return source.copy(rect).convertToFormat(QImage::Format_RGB32);
    QImage region = source.copy(rect);
    if (region.format() != QImage::Format_RGB32) {
        // Reinterpret rather than convert: a conversion would blend the colours with black.
        region.reinterpretAsFormat(QImage::Format_RGB32);
        // After the reinterpretation, the alpha byte is still whatever it was, so it is forced to
        // 0xFF on every pixel.
        for (int y = 0; y < region.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(region.scanLine(y));
            for (int x = 0; x < region.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
    return region;
}

// Draws `sourceRect` of `source` stretched onto `destRect`, limited to `visible`. The caller has
// already clipped `visible` to the target and prepared the bitmap.
void ScalePixels(const Target& target, const QRect& visible, const QRectF& destRect, const QImage& source,
                 const QRect& sourceRect)
{
    // The source rectangle may reach outside the source image. Only the overlap is drawn, and
    // nothing at all if there is none.
    const QRect available = sourceRect & source.rect();
    if (available.isEmpty())
        return;
    // Keep the part of the source that exists, and the matching part of the destination.
    const double scaleX = destRect.width() / sourceRect.width();
    const double scaleY = destRect.height() / sourceRect.height();
    const QRectF to(destRect.left() + (available.left() - sourceRect.left()) * scaleX,
                    destRect.top() + (available.top() - sourceRect.top()) * scaleY, available.width() * scaleX,
                    available.height() * scaleY);
    const QImage from = OpaqueRegion(source, available);

    QImage& dest = *target.image;
    const bool direct = IsColor(dest);
    QImage scratch;
    // QPainter cannot paint on a monochrome image. It paints on an opaque black 32-bit scratch
    // image the size of `visible`, which is then reduced by CopyPixels.
    if (!direct) {
        scratch = QImage(visible.size(), QImage::Format_RGB32);
        scratch.fill(0xFF000000u);
    }
    {
        QPainter painter(direct ? &dest : &scratch);
        // The scratch image's origin corresponds to the top-left of `visible`, so painting is
        // shifted to keep destination coordinates.
        if (!direct)
            painter.translate(-visible.topLeft());
        painter.setClipRect(visible);
        // Source mode writes the scaled pixels as they are, without blending them with the old
        // destination.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Smooth filtering only in HALFTONE mode. Every other stretch mode samples
        // nearest-neighbour.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.stretchMode == HALFTONE);
        painter.drawImage(to, from);
    }
    if (!direct) {
        // Only pixels both visible and covered by the scaled image are copied back. The rest of
        // the black scratch image is never written to `dest`.
        const QRect clippedTo = visible & to.toAlignedRect();
        if (!clippedTo.isEmpty())
            CopyPixels(dest, clippedTo, scratch, -visible.topLeft());
    }
}

int ScreenDpi(bool horizontal)
{
    // Shared by all threads. The atomics let other threads read the values while the GUI thread
    // stores new ones.
    static std::atomic<int> dpiX{96};
    static std::atomic<int> dpiY{96};
    // The screen is asked on the thread that owns the application; other threads get what was
    // seen there last, or 96 if there is no screen.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Other threads never touch QScreen here; they only read the last values seen.
    if (app && QThread::currentThread() == app->thread()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            dpiX = qRound(screen->logicalDotsPerInchX());
            dpiY = qRound(screen->logicalDotsPerInchY());
        }
    }
    return horizontal ? dpiX.load() : dpiY.load();
}

}  // namespace

namespace {

// 2 MiB. Pixel blocks at least this large are mapped directly and aligned to it, so the kernel can
// back them with huge pages.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Mappings a thread let go of, kept for its next blocks of the same length: a page's blocks come
// back every page, and the kernel clearing fresh ones took a third of the time to read a page.
// A job's worker takes its spares with it when it ends.
class SpareMappings {
public:
    // Holds raw mappings it must unmap itself, so copying is forbidden.
    SpareMappings() = default;
    SpareMappings(const SpareMappings&) = delete;
    SpareMappings& operator=(const SpareMappings&) = delete;
    // Unmaps whatever spares are still held when the owning thread's holder is destroyed.
    ~SpareMappings()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            ::munmap(m_spares[i].start, m_spares[i].length);
    }

    // The spare let go of last with this length, or null.
    void* Take(std::size_t length)
    {
        // Searches from newest to oldest. The entries after the match move down one slot, so the
        // array stays ordered oldest first.
        for (std::size_t i = m_count; i-- > 0;) {
            if (m_spares[i].length == length) {
                void* start = m_spares[i].start;
                std::move(m_spares.begin() + i + 1, m_spares.begin() + m_count, m_spares.begin() + i);
                --m_count;
                m_bytes -= length;
                return start;
            }
        }
        return nullptr;
    }

    // Keeps the mapping; the oldest spares go if there is no room.
    void Keep(void* start, std::size_t length)
    {
        // A mapping larger than the whole budget is never kept.
        if (length > kMaxBytes) {
            ::munmap(start, length);
            return;
        }
        // Evicts from the front, the oldest, until there is a free slot and the new length fits in
        // 64 MiB.
        while (m_count == m_spares.size() || m_bytes + length > kMaxBytes) {
            ::munmap(m_spares[0].start, m_spares[0].length);
            m_bytes -= m_spares[0].length;
            std::move(m_spares.begin() + 1, m_spares.begin() + m_count, m_spares.begin());
            --m_count;
        }
        m_spares[m_count++] = Spare{start, length};
        m_bytes += length;
    }

private:
    // The most bytes of spares kept per thread.
    static constexpr std::size_t kMaxBytes = std::size_t(64) << 20;  // a Letter or A4 page at 216 dpi
    struct Spare {
        void* start = nullptr;
        std::size_t length = 0;
    };
    // At most three spares per thread.
    std::array<Spare, 3> m_spares{};  // a page's decoded image, its surface, its PNG rows
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};

// Set by Holder's destructor. After that, ThreadSpares returns null, so blocks freed later in the
// thread's teardown are unmapped directly instead of kept in a destroyed object.
thread_local bool t_sparesGone = false;  // trivially destroyed: readable while the thread ends

// Gives each thread its own cache, so Take and Keep need no lock.
SpareMappings* ThreadSpares()
{
    if (t_sparesGone)
        return nullptr;
    struct Holder {
        SpareMappings spares;
        ~Holder() { t_sparesGone = true; }
    };
    // Constructed on the thread's first call and destroyed when the thread ends.
    thread_local Holder holder;
    return &holder.spares;
}

}  // namespace

// A zero `mapped` length marks a block from new[]. Any other value is the length of an mmap
// mapping, which goes to this thread's spares when possible.
void BlockDeleter::operator()(unsigned char* block) const
{
    if (!mapped) {
        delete[] block;
        return;
    }
    if (SpareMappings* spares = ThreadSpares())
        spares->Keep(block, mapped);
    else
        ::munmap(block, mapped);
}

// Below 2 MiB the block comes from new[], value-initialised to zero when `zeroed` is set. On
// failure the Block holds null.
Block NewBlock(std::size_t bytes, bool zeroed)
{
    if (bytes < kHugePage) {
        auto* block = zeroed ? new (std::nothrow) unsigned char[bytes]() : new (std::nothrow) unsigned char[bytes];
        return Block(block);
    }
    // Rounds up to a whole number of huge pages. For example, 3 MiB of pixels becomes a 4 MiB
    // mapping.
    const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    if (SpareMappings* spares = ThreadSpares()) {
        if (void* start = spares->Take(length)) {
            // A reused spare still holds old pixels, so zeroing must be done by hand. Only the
            // requested bytes are cleared, not the rounding tail.
            if (zeroed)
                std::memset(start, 0, bytes);
            return Block(static_cast<unsigned char*>(start), BlockDeleter{length});
        }
    }
    // Map a huge page more than needed, and keep the aligned part.
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return Block();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds the start up to the next 2 MiB boundary. The slack before it and the rest of the
    // extra page after the span are unmapped, leaving exactly `length` bytes mapped.
    const std::uintptr_t start = (begin + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (start > begin)
        ::munmap(raw, start - begin);
    ::munmap(reinterpret_cast<void*>(start + length), kHugePage - (start - begin));
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return Block(reinterpret_cast<unsigned char*>(start), BlockDeleter{length});
}

namespace {

// QImage's cleanup callback. It destroys the heap-held Block, whose deleter frees or keeps the
// pixel memory.
void FreeBlock(void* info)
{
    delete static_cast<Block*>(info);
}

}  // namespace

// Returns a null image for non-positive sizes or more than kMaxBitmapPixels pixels. The count is
// checked in 64 bits first, so the byte count below cannot overflow.
QImage NewPixelBuffer(int width, int height, QImage::Format format, bool zeroed)
{
    if (width <= 0 || height <= 0 || qint64{width} * height > kMaxBitmapPixels)
        return {};
    // Four bytes per pixel: the formats passed here are 32-bit. For example, 1000x1000 needs
    // 4,000,000 bytes, which is at least 2 MiB and takes the Block path, while 500x500 stays a
    // normal QImage.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (bytes < kHugePage) {
        QImage image(width, height, format);
        // A null image from failed allocation is returned as it is.
        if (!image.isNull() && zeroed)
            std::memset(image.bits(), 0, bytes);
        return image;
    }
    Block block = NewBlock(bytes, zeroed);
    if (!block)
        return {};
    // The Block moves to the heap, so QImage can own it through FreeBlock and free it when the
    // last copy of the image goes.
    auto* owner = new Block(std::move(block));
    QImage image(owner->get(), width, height, qsizetype(width) * 4, format, FreeBlock, owner);
    // If QImage could not wrap the memory, it did not take ownership, so the Block is freed here.
    if (image.isNull())
        FreeBlock(owner);
    return image;
}

// A Format_Mono image whose index 0 is black and index 1 is white, matching MonoIndex. It starts
// all black.
QImage NewMonoImage(int width, int height)
{
    if (width <= 0 || height <= 0 || qint64{width} * height > kMaxBitmapPixels)
        return {};
    QImage image(width, height, QImage::Format_Mono);
    if (!image.isNull()) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
    }
    return image;
}

// The provider is called later by GetDC after the lock is let go.
void SetWindowSurfaceProvider(WindowSurfaceProvider provider)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.windowSurfaces = std::move(provider);
}

// Returns null without a surface. The context starts with the stock brush and font, and no bitmap.
HDC CreateSurfaceDC(HWND hwnd, std::shared_ptr<Surface> surface, const QRect& clip)
{
    if (!surface)
        return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    DeviceContext dc;
    dc.kind = ContextKind::Window;
    dc.hwnd = hwnd;
    dc.surface = std::move(surface);
    dc.clip = clip;
    return registry.AddContextLocked(std::move(dc));
}

// Writes a pending colour into every pixel under the bitmap's own lock, then clears it, so the
// fill happens once however many threads call this.
void Bitmap::Realize()
{
    std::lock_guard guard(lock);
    if (fill) {
        FillColorPixels(image, image.rect(), *fill);
        fill.reset();
    }
}

namespace {

// The registry lock is taken only to add the handle. The Object is built before it.
HBITMAP AddBitmapObject(std::shared_ptr<Bitmap> bitmap)
{
    auto object = std::make_shared<Object>();
    object->kind = ObjectKind::Bitmap;
    object->bitmap = std::move(bitmap);
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.AddObjectLocked(std::move(object));
}

}  // namespace

// A null image gives a null handle and no object.
HBITMAP AddBitmap(QImage image)
{
    if (image.isNull())
        return nullptr;
    return AddBitmapObject(std::make_shared<Bitmap>(std::move(image)));
}

// The pending colour is written out after the registry lock is let go, so the returned pixels are
// real. Non-bitmap handles give null.
std::shared_ptr<const Bitmap> FindBitmap(HBITMAP handle)
{
    std::shared_ptr<Bitmap> bitmap;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        const Object* object = registry.FindObjectLocked(handle);
        if (!object || object->kind != ObjectKind::Bitmap)
            return nullptr;
        bitmap = object->bitmap;
    }
    bitmap->Realize();
    return bitmap;
}

// Draws `source` into a context, either copying it or scaling it. The target is taken under the
// lock; all pixel work happens outside it.
BOOL StretchImage(HDC dest, int x, int y, int width, int height, const QImage& source, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, bool sourceIsBitmap)
{
    Target target;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        if (!TargetLocked(registry, dest, target))
            return FALSE;
    }
    // The context is looked up before the sizes are checked, so an unknown handle fails before a
    // negative size does.
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return FALSE;  // mirroring is not supported
    // Zero sizes and targets without pixels succeed without drawing.
    if (!target.image || width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
        return TRUE;

    // The 64-bit sums keep x + width from overflowing int.
    const QRect visible = ClipRect(x, y, qint64{x} + width, qint64{y} + height, target.bounds);
    if (visible.isEmpty())
        return TRUE;
    // Equal sizes need no scaling, only a shift of dx, dy between destination and source
    // coordinates.
    if (width == sourceWidth && height == sourceHeight) {
        // Same size: a plain copy of the part that exists on both sides.
        const qint64 dx = qint64{sourceX} - x;
        const qint64 dy = qint64{sourceY} - y;
        // Clips to the destination pixels whose source pixel exists. For example, x = 10 and
        // sourceX = 0 give dx = -10, so only destination columns from 10 up to 10 + source width
        // are kept.
        const QRect rect = ClipRect(-dx, -dy, source.width() - dx, source.height() - dy, visible);
        if (rect.isEmpty())
            return TRUE;
        QImage& image = *target.image;
        // The sharing shortcut is taken only when a whole-bitmap RGB32 source exactly covers an
        // RGB32 bitmap target.
        if (sourceIsBitmap && target.bitmap && dx == 0 && dy == 0 && rect == image.rect() &&
            source.size() == image.size() && source.format() == QImage::Format_RGB32 &&
            image.format() == QImage::Format_RGB32) {
            // The whole bitmap becomes the source, byte for byte: share the source's pixels. Either
            // side copies them the first time it is drawn on.
            std::lock_guard guard(target.bitmap->lock);
            // The source replaces every pixel, so any pending colour of the target is dropped
            // instead of being written.
            target.bitmap->fill.reset();
            // QImage assignment shares the pixel data implicitly instead of copying it.
            image = source;
            return TRUE;
        }
        // The whole image is passed only when `rect` covers it; then the pending colour is dropped
        // rather than written.
        target.Prepare(rect);  // every pixel of `rect` is written
        CopyPixels(image, rect, source, QPoint(int(dx), int(dy)));
        target.Changed(rect);
        return TRUE;
    }
    // Scaling may leave some visible pixels uncovered, so the pending colour is always written out
    // first.
    target.Prepare();
    ScalePixels(target, visible, QRectF(x, y, width, height), source,
                QRect(sourceX, sourceY, sourceWidth, sourceHeight));
    target.Changed(visible);
    return TRUE;
}

}  // namespace platform::gdi

using namespace platform::gdi;

// A null window gives a screen context, which has no pixels to draw on.
HDC GetDC(HWND hwnd)
{
    Registry& registry = TheRegistry();
    if (!hwnd) {
        std::lock_guard guard(registry.lock);
        DeviceContext dc;
        dc.kind = ContextKind::Screen;
        return registry.AddContextLocked(std::move(dc));
    }
    // The provider is copied under the lock but called after it is let go. CreateSurfaceDC takes
    // the same non-recursive lock, and so may the provider.
    WindowSurfaceProvider provider;
    {
        std::lock_guard guard(registry.lock);
        provider = registry.windowSurfaces;
    }
    std::shared_ptr<Surface> surface = provider ? provider(hwnd) : nullptr;
    return surface ? CreateSurfaceDC(hwnd, std::move(surface)) : nullptr;
}

// Only screen and window contexts are released here, and only with the window they were got for. A
// screen context is released with a null window.
int ReleaseDC(HWND hwnd, HDC hdc)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const DeviceContext* dc = registry.FindContextLocked(hdc);
    if (!dc || dc->kind == ContextKind::Memory || dc->hwnd != hwnd)
        return 0;
    return registry.RemoveContextLocked(hdc);
}

// A null `hdc` is allowed. Any other handle must name a live context, but its kind does not
// matter: the result is always a memory context with the stock bitmap.
HDC CreateCompatibleDC(HDC hdc)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (hdc && !registry.FindContextLocked(hdc))
        return nullptr;
    DeviceContext dc;
    dc.kind = ContextKind::Memory;
    return registry.AddContextLocked(std::move(dc));
}

// Memory contexts only.
BOOL DeleteDC(HDC hdc)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const DeviceContext* dc = registry.FindContextLocked(hdc);
    // Contexts from GetDC go back with ReleaseDC.
    if (!dc || dc->kind != ContextKind::Memory)
        return FALSE;
    return registry.RemoveContextLocked(hdc);
}

// The context is only checked for existence. The answers are the same for every kind of context.
int GetDeviceCaps(HDC hdc, int index)
{
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        if (!registry.FindContextLocked(hdc))
            return 0;
    }
    switch (index) {
    // Every context reports 32 bits in one plane, even one holding a monochrome bitmap.
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
        return ScreenDpi(true);
    case LOGPIXELSY:
        return ScreenDpi(false);
    default:
        return 0;
    }
}

// Returns a monochrome bitmap for a memory context that holds a monochrome one, including the
// stock bitmap, and a colour bitmap otherwise.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    bool mono = false;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        const DeviceContext* dc = registry.FindContextLocked(hdc);
        if (!dc || width < 0 || height < 0)
            return nullptr;
        // A memory context makes bitmaps like the one it holds: a new one holds the
        // monochrome stock bitmap.
        if (dc->kind == ContextKind::Memory)
            mono = !IsColor(registry.FindObjectLocked(dc->bitmap)->bitmap->image);
    }
    // A zero width or height gives a 1x1 monochrome bitmap instead of a null handle.
    if (width == 0 || height == 0)
        return AddBitmap(NewMonoImage(1, 1));
    if (mono)
        return AddBitmap(NewMonoImage(width, height));
    // Black, as a new bitmap reads; written out only if something reads it before covering it.
    QImage image = NewPixelBuffer(width, height, QImage::Format_RGB32, false);
    if (image.isNull())
        return nullptr;
    return AddBitmapObject(std::make_shared<Bitmap>(std::move(image), 0xFF000000u));
}

// The top byte of the colour is masked off, so only the red, green and blue bytes are kept.
HBRUSH CreateSolidBrush(COLORREF color)
{
    auto object = std::make_shared<Object>();
    object->kind = ObjectKind::Brush;
    object->color = color & 0x00FFFFFF;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.AddObjectLocked(std::move(object));
}

// Fills the slot that matches the object's kind and returns the handle it held, or null on
// failure. The registry lock is held throughout.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    DeviceContext* dc = registry.FindContextLocked(hdc);
    Object* object = registry.FindObjectLocked(handle);
    if (!dc || !object)
        return nullptr;
    HGDIOBJ* slot = nullptr;
    if (object->kind == ObjectKind::Bitmap) {
        // Bitmaps go only into memory contexts.
        if (dc->kind != ContextKind::Memory)
            return nullptr;
        // A bitmap lives in one memory context at a time; the stock one is shared.
        if (!object->stock && object->selections > 0 && dc->bitmap != handle)
            return nullptr;
        slot = &dc->bitmap;
    } else if (object->kind == ObjectKind::Font) {
        slot = &dc->font;
    } else {
        slot = &dc->brush;
    }
    const HGDIOBJ previous = *slot;
    // Selecting what is already selected changes no counts and returns the same handle.
    if (previous != handle) {
        registry.Deselect(previous);
        if (!object->stock)
            object->selections++;
        *slot = handle;
    }
    return previous;
}

// Stock objects report success but stay. A selected object is refused.
BOOL DeleteObject(HGDIOBJ handle)
{
    Registry& registry = TheRegistry();
    // Declared before the guard, so it is destroyed after the guard unlocks. A bitmap's pixels are
    // then freed outside the lock.
    std::shared_ptr<Object> doomed;  // freed after the lock is let go
    std::lock_guard guard(registry.lock);
    auto it = registry.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == registry.objects.end())
        return FALSE;
    if (it->second->stock)
        return TRUE;
    if (it->second->selections > 0)
        return FALSE;
    doomed = std::move(it->second);
    registry.objects.erase(it);
    return TRUE;
}

// Only bitmaps are described. A null buffer asks for the size, and a buffer that is too small gets
// zero.
int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer)
{
    // FindBitmap realizes any pending colour, though only the size and depth are read here.
    const std::shared_ptr<const Bitmap> bitmap = FindBitmap(handle);
    if (!bitmap)
        return 0;
    if (!buffer)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    const QImage& image = bitmap->image;
    BITMAP info{};
    info.bmType = 0;
    info.bmWidth = image.width();
    info.bmHeight = image.height();
    // Rows are rounded up to whole 16-bit words. For example, width 10 at depth 1 gives (10 + 15)
    // / 16 * 2 = 2 bytes, and at depth 32 gives 40.
    info.bmWidthBytes = LONG((qint64{image.width()} * image.depth() + 15) / 16 * 2);
    info.bmPlanes = 1;
    info.bmBitsPixel = WORD(image.depth());
    info.bmBits = nullptr;
    std::memcpy(buffer, &info, sizeof info);
    return int(sizeof info);
}

// Returns 1 on success, including when there is nothing to draw on, and 0 for a null rect, a
// non-brush handle or an unknown context.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (!rect)
        return 0;
    Target target;
    COLORREF color = 0;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        const Object* object = registry.FindObjectLocked(brush);
        if (!object || object->kind != ObjectKind::Brush || !TargetLocked(registry, hdc, target))
            return 0;
        color = object->color;
    }
    if (!target.image)
        return 1;
    // RECT right and bottom are exclusive, as ClipRect expects.
    const QRect area = ClipRect(rect->left, rect->top, rect->right, rect->bottom, target.bounds);
    if (area.isEmpty())
        return 1;
    // Only bitmaps get the pending-colour shortcut. Window surfaces are filled at once and marked
    // dirty.
    if (target.bitmap && IsColor(*target.image) && area == target.image->rect()) {
        // One colour all over: it stays pending until something needs the pixels.
        std::lock_guard guard(target.bitmap->lock);
        target.bitmap->fill = OpaquePixel(color);
        return 1;
    }
    target.Prepare();
    FillPixels(*target.image, area, color);
    target.Changed(area);
    return 1;
}

// Modes outside the range BLACKONWHITE..HALFTONE, and unknown contexts, give 0. Otherwise it
// returns the previous mode.
int SetStretchBltMode(HDC hdc, int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    DeviceContext* dc = registry.FindContextLocked(hdc);
    if (!dc)
        return 0;
    return std::exchange(dc->stretchMode, mode);
}

// The origin is stored and handed back, but no drawing code here reads it.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    DeviceContext* dc = registry.FindContextLocked(hdc);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->brushOrigin;
    dc->brushOrigin = POINT{x, y};
    return TRUE;
}

// Only SRCCOPY is supported. Any other raster operation fails before the source is looked up.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop)
{
    if (rop != SRCCOPY)
        return FALSE;
    std::shared_ptr<const void> keep;
    std::shared_ptr<Bitmap> bitmap;
    const QImage* image = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        // The source is kept alive through `keep` while its pixels are read without the lock.
        if (!SourceLocked(registry, source, keep, image, bitmap))
            return FALSE;
    }
    // A bitmap source's pending colour is written out before its pixels are read.
    if (bitmap)
        bitmap->Realize();
    return StretchImage(dest, x, y, width, height, *image, sourceX, sourceY, sourceWidth, sourceHeight);
}

// BitBlt is StretchBlt with equal sizes, which takes StretchImage's plain-copy path.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

// Points outside the clipped image, and contexts without pixels, give CLR_INVALID.
COLORREF GetPixel(HDC hdc, int x, int y)
{
    Target target;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        if (!TargetLocked(registry, hdc, target))
            return CLR_INVALID;
    }
    if (!target.image || !target.bounds.contains(x, y))
        return CLR_INVALID;
    // Writes out a pending colour first, so the pixel is real. On a monochrome image, pixel()
    // returns the colour-table entry.
    target.Prepare();
    const QRgb rgb = target.image->pixel(x, y);
    return RGB(BYTE(qRed(rgb)), BYTE(qGreen(rgb)), BYTE(qBlue(rgb)));
}

// Fonts and text -------------------------------------------------------------------------

namespace platform::gdi {
namespace {

// Starts from the application font, so an empty face keeps the desktop family and a zero height
// keeps its size.
QFont ToQFont(const LOGFONTW& logFont)
{
    QFont font = QGuiApplication::font();
    // Reads the face up to its terminator. CreateFontIndirectW ensures one within the 32-character
    // array.
    const std::u16string face(logFont.lfFaceName, std::char_traits<WCHAR>::length(logFont.lfFaceName));
    // The desktop family follows the requested face as a fallback.
    if (!face.empty()) font.setFamilies({QString::fromStdU16String(face), QGuiApplication::font().family()});
    if (logFont.lfHeight < 0) {
        // A negative height is the character height in pixels.
        font.setPixelSize(int(-logFont.lfHeight));
    } else if (logFont.lfHeight > 0) {
        // A cell height: the character height is what is left without the internal leading.
        font.setPixelSize(std::max(1, int(logFont.lfHeight * 0.85 + 0.5)));
    }
    // Weights are passed through as Qt weights, clamped to 1..1000. Zero keeps the application
    // font's weight.
    if (logFont.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp(int(logFont.lfWeight), 1, 1000)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    return font;
}

// Everything text drawing needs, copied under the lock so drawing can run without it.
struct TextState {
    Target target;
    LOGFONTW font{};
    COLORREF textColor = 0;
    COLORREF bkColor = 0;
    int bkMode = OPAQUE;
};

// The context is looked up again after TargetLocked succeeded, so `dc` is not null. A missing font
// object leaves the zeroed LOGFONTW, which means the desktop font.
bool TextStateOf(HDC hdc, TextState& state)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (!TargetLocked(registry, hdc, state.target))
        return false;
    const DeviceContext* dc = registry.FindContextLocked(hdc);
    if (const Object* font = registry.FindObjectLocked(dc->font))
        state.font = font->font;
    state.textColor = dc->textColor;
    state.bkColor = dc->bkColor;
    state.bkMode = dc->bkMode;
    return true;
}

QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

// Draws lines of text, each with its cell's top-left corner at its point, clipped to `clip`.
void PaintLines(const TextState& state, const std::vector<std::pair<QPoint, QString>>& lines, const QRect& clip)
{
    // Text is drawn only on 32-bit images. Monochrome bitmaps and contexts without pixels are left
    // unchanged.
    if (!state.target.image || state.target.image->depth() != 32)
        return;
    // A null clip means the whole target bounds.
    const QRect area = clip.isNull() ? state.target.bounds : (clip & state.target.bounds);
    if (area.isEmpty())
        return;
    state.target.Prepare();
    const QFont font = ToQFont(state.font);
    const QFontMetrics metrics(font);
    QPainter painter(state.target.image);
    painter.setClipRect(area);
    painter.setFont(font);
    painter.setPen(ToQColor(state.textColor));
    QRect changed;
    for (const auto& [point, text] : lines) {
        // The cell is the text's advance by the font's line height, with its top at the given
        // point. Text is drawn on a baseline `ascent` below it.
        const QRect cell(point.x(), point.y(), metrics.horizontalAdvance(text), metrics.height());
        if (state.bkMode == OPAQUE)
            painter.fillRect(cell, ToQColor(state.bkColor));
        painter.drawText(point.x(), point.y() + metrics.ascent(), text);
        changed |= cell.adjusted(-2, 0, 2, 0);  // overhang of italic and bold glyphs
    }
    // The painter is ended before the surface is told, so the dirty pixels are fully written when
    // markDirty runs.
    painter.end();
    state.target.Changed(changed & area);
}

// Runs `member` on the context under the lock. An unknown context gives CLR_INVALID.
template <typename Fn>
COLORREF ExchangeColor(HDC hdc, Fn member)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    DeviceContext* dc = registry.FindContextLocked(hdc);
    return dc ? member(*dc) : CLR_INVALID;
}

}  // namespace
}  // namespace platform::gdi

// The last character of the face name is forced to a terminator, so reading the face never runs
// past the array.
HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    auto object = std::make_shared<Object>();
    object->kind = ObjectKind::Font;
    object->font = *font;
    object->font.lfFaceName[31] = u'\0';
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.AddObjectLocked(std::move(object));
}

// Both SYSTEM_FONT and DEFAULT_GUI_FONT map to the one stock font. Every other index gives null.
HGDIOBJ GetStockObject(int object)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return object == SYSTEM_FONT || object == DEFAULT_GUI_FONT ? registry.stockSystemFont : nullptr;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    // The top byte is masked off; the previous colour is returned.
    return ExchangeColor(hdc, [color](DeviceContext& dc) { return std::exchange(dc.textColor, color & 0x00FFFFFF); });
}

COLORREF GetTextColor(HDC hdc)
{
    return ExchangeColor(hdc, [](DeviceContext& dc) { return dc.textColor; });
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    return ExchangeColor(hdc, [color](DeviceContext& dc) { return std::exchange(dc.bkColor, color & 0x00FFFFFF); });
}

COLORREF GetBkColor(HDC hdc)
{
    return ExchangeColor(hdc, [](DeviceContext& dc) { return dc.bkColor; });
}

// Modes other than TRANSPARENT and OPAQUE, and unknown contexts, give 0. Otherwise it returns the
// previous mode.
int SetBkMode(HDC hdc, int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    DeviceContext* dc = registry.FindContextLocked(hdc);
    return dc ? std::exchange(dc->bkMode, mode) : 0;
}

int GetBkMode(HDC hdc)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const DeviceContext* dc = registry.FindContextLocked(hdc);
    return dc ? dc->bkMode : 0;
}

// The length is in UTF-16 code units and must be given; it is not counted. The text is drawn
// unclipped except by the target.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length)
{
    TextState state;
    if (!text || length < 0 || !TextStateOf(hdc, state))
        return FALSE;
    PaintLines(state, {{QPoint(x, y), QString::fromUtf16(text, length)}}, QRect());
    return TRUE;
}

// The size is measured on a valid context, even one with no pixels: the advance of the text and
// the font's line height.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size)
{
    TextState state;
    if (!text || length < 0 || !size || !TextStateOf(hdc, state))
        return FALSE;
    const QFontMetrics metrics(ToQFont(state.font));
    *size = {LONG(metrics.horizontalAdvance(QString::fromUtf16(text, length))), LONG(metrics.height())};
    return TRUE;
}

// Returns the height of all lines. A negative length means the text ends at its terminator.
int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format)
{
    TextState state;
    if (!text || !rect || !TextStateOf(hdc, state))
        return 0;
    if (length < 0)
        length = int(std::char_traits<WCHAR>::length(text));
    const std::u16string_view all(text, std::size_t(length));

    // Lines end at CR LF only; "&x" shows x, "&&" shows "&".
    std::vector<QString> lines;
    std::u16string line;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char16_t ch = all[i];
        // With DT_SINGLELINE, CR LF stays in the text. A lone CR or LF is always kept as a
        // character.
        if (!(format & DT_SINGLELINE) && ch == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') {
            lines.push_back(QString::fromStdU16String(line));
            line.clear();
            ++i;
        } else if (ch == u'&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < all.size() && all[i + 1] == u'&') {
                line.push_back(u'&');
                ++i;
            }
        } else {
            line.push_back(ch);
        }
    }
    // There is always at least one line, even for empty text.
    lines.push_back(QString::fromStdU16String(line));

    const QFontMetrics metrics(ToQFont(state.font));
    const int lineHeight = metrics.height();
    const int height = lineHeight * int(lines.size());
    // DT_CALCRECT only measures. It sets right and bottom from the widest line and the total
    // height, and draws nothing.
    if (format & DT_CALCRECT) {
        int width = 0;
        for (const QString& l : lines)
            width = std::max(width, metrics.horizontalAdvance(l));
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    std::vector<std::pair<QPoint, QString>> placed;
    const int boxWidth = rect->right - rect->left;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int x = rect->left;
        const int width = metrics.horizontalAdvance(lines[i]);
        // DT_CENTER takes precedence over DT_RIGHT. Centering uses integer halving of the spare
        // width, which may be negative.
        if (format & DT_CENTER)
            x += (boxWidth - width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - width;
        placed.emplace_back(QPoint(x, rect->top + int(i) * lineHeight), lines[i]);
    }
    // Without DT_NOCLIP, lines are clipped to the rectangle, whose right and bottom edges are
    // exclusive.
    const QRect clip = (format & DT_NOCLIP) ? QRect() : QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    // A rectangle with no area draws nothing but still returns the height.
    if (!(format & DT_NOCLIP) && clip.isEmpty())
        return height;
    PaintLines(state, placed, clip);
    return height;
}

