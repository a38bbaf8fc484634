// Our own PNG reader for the files a page passes through (over libdeflate), and our PNG writer
// (over ISA-L). libspng reads everything the reader leaves aside.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdio>

namespace platform::png {

// Decodes a PNG of the simple kind MuPDF writes: 8-bit RGB or RGBA, not interlaced, with IHDR,
// at most a pHYs before the image data, one run of IDAT chunks and IEND. Returns a Format_RGB32
// or Format_ARGB32 image. A null image with `damaged` set means the file is broken: a chunk cut
// short or with a wrong CRC, image data that is not a zlib stream of exactly the rows, an
// unknown row filter. A null image without it means a PNG of another kind, for libspng.
QImage DecodeSimple(const unsigned char* data, std::size_t size, bool& damaged);

// Writes a 32-bit image as 8-bit RGB, or RGBA if it has an alpha channel, without row filters.
bool Write(const QImage& image, std::FILE* file);

}  // namespace platform::png
