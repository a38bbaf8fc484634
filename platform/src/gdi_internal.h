// Inside of the GDI layer, shared by the drawing, image and (later) window sources.
#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>

#include "platform/drawing.h"

namespace platform::gdi {

// The largest bitmap we make or decode, in pixels (1 GiB at 32 bits per pixel): a larger one
// fails as a device-dependent bitmap too large for the driver would.
constexpr qint64 kMaxBitmapPixels = qint64(1) << 28;

// Colour bitmaps are Format_RGB32 (memory bytes B, G, R, 0xFF, as a 32-bit DIB) or, when the
// image class loads a file with transparency, Format_ARGB32 (straight alpha). Monochrome ones
// are Format_Mono with the colour table { black, white }.
struct Bitmap {
    QImage image;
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
// handle; the bitmap stays alive while the pointer is held, even if the handle is deleted.
HBITMAP AddBitmap(QImage image);
std::shared_ptr<const Bitmap> FindBitmap(HBITMAP handle);

// The copy behind StretchBlt: the source rectangle of `source` into the destination rectangle
// of the context's target, by the context's stretching mode. Colour channels are copied, alpha
// is not blended. Equal sizes are copied row by row without scaling.
BOOL StretchImage(HDC dest, int x, int y, int width, int height, const QImage& source, int sourceX,
                  int sourceY, int sourceWidth, int sourceHeight);

// A new blank bitmap image: 32-bit colour, cleared to black, or 1-bit monochrome.
// Returns a null image if the size is too large or memory runs out.
QImage NewColorImage(int width, int height);
QImage NewMonoImage(int width, int height);

// A 32-bit image (Format_RGB32 or Format_ARGB32) of zero bytes, for decoders to fill. Images of
// page size get a mapping of their own on huge pages where the system offers them: a fresh
// 8 MB buffer faulted in 4 KB at a time costs more than all the copying done on it.
QImage NewPixelBuffer(int width, int height, QImage::Format format);

}  // namespace platform::gdi
