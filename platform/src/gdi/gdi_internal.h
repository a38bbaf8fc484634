// Inside of the GDI layer, shared by the drawing, image and (later) window sources.
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/drawing.h"

namespace platform::gdi {

// The largest bitmap we make or decode, in pixels (1 GiB at 32 bits per pixel): a larger one
// fails as a device-dependent bitmap too large for the driver would.
constexpr qint64 kMaxBitmapPixels = qint64(1) << 28;

// Colour bitmaps are Format_RGB32 (memory bytes B, G, R, 0xFF, as a 32-bit DIB) or, when the
// image class loads a file with transparency, Format_ARGB32 (straight alpha). Monochrome ones
// are Format_Mono with the colour table { black, white }.
//
// A colour bitmap that is one colour all over (new, or filled whole since) may hold that colour
// in `fill` instead of in its pixels, which are then written by Realize when something needs
// them. A page's surface is made black, filled white and then overwritten whole; this way its
// pixels are written once instead of three times. Whoever reads or draws calls Realize first,
// outside the registry's lock.
struct Bitmap {
    explicit Bitmap(QImage pixels, std::optional<std::uint32_t> fillPixel = std::nullopt)
        : image(std::move(pixels)), fill(fillPixel)
    {
    }
    void Realize();

    QImage image;
    std::mutex lock;                    // guards `fill` and the pixels while it is written out
    std::optional<std::uint32_t> fill;  // the 32-bit pixel every pixel still has to become
};

// What a window's device context draws on. The pixels belong to the window layer; drawing
// calls markDirty with the rectangle they changed so that it can schedule a repaint.
// A surface is drawn on by its owner's thread only.
struct Surface {
    QImage* image = nullptr;
    std::function<void(const QRect&)> markDirty;
};

// Window seam: GetDC(hwnd) with a window asks this provider for the window's surface; the
// window layer installs it. Without a provider (or with a NULL result) GetDC(hwnd) fails.
using WindowSurfaceProvider = std::function<std::shared_ptr<Surface>(HWND)>;
void SetWindowSurfaceProvider(WindowSurfaceProvider provider);

// A device context for a window's surface, e.g. the one that comes with WM_ERASEBKGND.
// `clip`, in surface coordinates, limits all drawing when it is not empty.
// Given back with ReleaseDC(hwnd, hdc).
HDC CreateSurfaceDC(HWND hwnd, std::shared_ptr<Surface> surface, const QRect& clip = QRect());

// Bitmaps for the image class. AddBitmap takes an image in one of the formats above and returns
// its handle (NULL if the image is null). FindBitmap returns NULL for a stale or non-bitmap
// handle, and the bitmap with its pixels written; it stays alive while the pointer is held,
// even if the handle is deleted.
HBITMAP AddBitmap(QImage image);
std::shared_ptr<const Bitmap> FindBitmap(HBITMAP handle);

// The copy behind StretchBlt: the source rectangle of `source` into the destination rectangle
// of the context's target, by the context's stretching mode. Colour channels are copied, alpha
// is not blended. Equal sizes are copied row by row without scaling. `sourceIsBitmap` says that
// `source` is a bitmap's own image: when it replaces a memory bitmap whole, pixel for pixel, the
// target takes its pixels by reference (Qt's copy on write) instead of copying them.
BOOL StretchImage(HDC dest, int x, int y, int width, int height, const QImage& source, int sourceX,
                  int sourceY, int sourceWidth, int sourceHeight, bool sourceIsBitmap = false);

// A new blank 1-bit monochrome bitmap image, cleared to black. Returns a null image if the size
// is too large or memory runs out.
QImage NewMonoImage(int width, int height);

// A block of `bytes` bytes, zeroed if asked. From 2 MB up it is a mapping of its own on huge
// pages where the system offers them: a fresh 8 MB buffer faulted in 4 KB at a time costs more
// than all the copying done on it. A freed mapping is kept as a spare by the thread that frees
// it and handed out again, as it was left, for a block of the same length on that thread.
// Null if memory runs out.
struct BlockDeleter {
    std::size_t mapped = 0;  // the mapping's length; 0 for a block from the heap
    void operator()(unsigned char* block) const;
};
using Block = std::unique_ptr<unsigned char[], BlockDeleter>;
Block NewBlock(std::size_t bytes, bool zeroed);

// A 32-bit image (Format_RGB32 or Format_ARGB32) with rows of exactly width * 4 bytes, of zero
// bytes for decoders to fill, or left as it comes when `zeroed` is false. Page-size images live
// in a Block of their own.
QImage NewPixelBuffer(int width, int height, QImage::Format format, bool zeroed = true);

}  // namespace platform::gdi
