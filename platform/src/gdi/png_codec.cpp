// PNG for the pages. Every page goes through two PNGs: MuPDF's temporary file, read back here,
// and, for a PNG job, the page file. libdeflate inflates a page several times as fast as zlib
// streamed through libspng, on the whole buffer, which is all a page needs; ISA-L deflates
// the page file several times as fast as libdeflate or zlib.
#include "gdi/png_codec.h"

#include "gdi/gdi_internal.h"
#include "platform/vector_state.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform::png {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

std::uint32_t Be32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The chunks of a file in memory, each checked against its CRC before it is handed out.
class ChunkReader {
public:
    ChunkReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size), m_pos(sizeof kSignature) {}

    struct Chunk {
        const unsigned char* type = nullptr;
        const unsigned char* body = nullptr;
        std::uint32_t length = 0;
        bool Is(const char (&name)[5]) const { return std::memcmp(type, name, 4) == 0; }
    };

    // False for a chunk that is cut short, or whose CRC is wrong.
    bool Next(Chunk& chunk)
    {
        if (m_size - m_pos < 12)
            return false;
        const unsigned char* head = m_data + m_pos;
        const std::uint32_t length = Be32(head);
        if (length > kMaxChunkLength || m_size - m_pos - 12 < length)
            return false;
        if (libdeflate_crc32(0, head + 4, std::size_t(length) + 4) != Be32(head + 8 + length))
            return false;
        chunk = Chunk{head + 4, head + 8, length};
        m_pos += 12 + std::size_t(length);
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos;  // never past m_size
};

static_assert(std::endian::native == std::endian::little, "the pixel loops below read and write words");

std::uint32_t Load32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// 0x00BBGGRR (the bytes R, G, B) to 0xFFRRGGBB, and back. Four pixels at a time go through
// three words: this is most of the time spent outside libdeflate.
std::uint32_t FromRgb(std::uint32_t rgb) { return 0xFF000000u | (__builtin_bswap32(rgb) >> 8); }
std::uint32_t ToRgb(std::uint32_t pixel) { return __builtin_bswap32(pixel) >> 8; }

void RgbToPixels(const unsigned char* in, std::uint32_t* out, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4, in += 12) {
        const std::uint32_t a = Load32(in), b = Load32(in + 4), c = Load32(in + 8);
        out[x] = FromRgb(a & 0xFFFFFFu);
        out[x + 1] = FromRgb(((a >> 24) | (b << 8)) & 0xFFFFFFu);
        out[x + 2] = FromRgb(((b >> 16) | (c << 16)) & 0xFFFFFFu);
        out[x + 3] = FromRgb(c >> 8);
    }
    for (; x < width; ++x, in += 3)
        out[x] = 0xFF000000u | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
}

void RgbaToPixels(const unsigned char* in, std::uint32_t* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, in += 4) {
        const std::uint32_t rgba = Load32(in);  // 0xAABBGGRR
        out[x] = (rgba & 0xFF00FF00u) | ((rgba >> 16) & 0xFFu) | ((rgba & 0xFFu) << 16);
    }
}

void PixelsToRgb(const std::uint32_t* in, unsigned char* out, std::size_t width)
{
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4, out += 12) {
        const std::uint32_t p = ToRgb(in[x]), q = ToRgb(in[x + 1]), r = ToRgb(in[x + 2]), s = ToRgb(in[x + 3]);
        Store32(out, p | (q << 24));
        Store32(out + 4, (q >> 8) | (r << 16));
        Store32(out + 8, (r >> 16) | (s << 8));
    }
    for (; x < width; ++x, out += 3) {
        const std::uint32_t p = in[x];
        out[0] = static_cast<unsigned char>(p >> 16);
        out[1] = static_cast<unsigned char>(p >> 8);
        out[2] = static_cast<unsigned char>(p);
    }
}

void PixelsToRgba(const std::uint32_t* in, unsigned char* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, out += 4) {
        const std::uint32_t p = in[x];  // 0xAARRGGBB
        Store32(out, (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16));
    }
}

// Undoes one row's filter into `out`; `previous` is the row above, already undone (zeros above
// the first row). `bpp` is the bytes of one pixel.
bool Unfilter(unsigned filter, const unsigned char* in, const unsigned char* previous, unsigned char* out,
              std::size_t rowBytes, std::size_t bpp)
{
    switch (filter) {
    case 0:  // none
        std::memcpy(out, in, rowBytes);
        return true;
    case 1:  // sub
        std::memcpy(out, in, bpp);
        for (std::size_t i = bpp; i < rowBytes; ++i)
            out[i] = static_cast<unsigned char>(in[i] + out[i - bpp]);
        return true;
    case 2:  // up
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<unsigned char>(in[i] + previous[i]);
        return true;
    case 3:  // average
        for (std::size_t i = 0; i < bpp; ++i)
            out[i] = static_cast<unsigned char>(in[i] + (previous[i] >> 1));
        for (std::size_t i = bpp; i < rowBytes; ++i)
            out[i] = static_cast<unsigned char>(in[i] + ((unsigned{out[i - bpp]} + previous[i]) >> 1));
        return true;
    case 4:  // Paeth; with nothing to the left it predicts the byte above
        for (std::size_t i = 0; i < bpp; ++i)
            out[i] = static_cast<unsigned char>(in[i] + previous[i]);
        for (std::size_t i = bpp; i < rowBytes; ++i) {
            const int a = out[i - bpp];
            const int b = previous[i];
            const int c = previous[i - bpp];
            const int pa = std::abs(b - c);
            const int pb = std::abs(a - c);
            const int pc = std::abs(a + b - 2 * c);
            const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            out[i] = static_cast<unsigned char>(in[i] + predicted);
        }
        return true;
    default:
        return false;
    }
}

}  // namespace

QImage DecodeSimple(const unsigned char* data, std::size_t size, bool& damaged)
{
    damaged = true;
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return {};
    ChunkReader chunks(data, size);
    ChunkReader::Chunk chunk;
    if (!chunks.Next(chunk) || !chunk.Is("IHDR") || chunk.length != 13)
        return {};
    const std::uint32_t width = Be32(chunk.body);
    const std::uint32_t height = Be32(chunk.body + 4);
    const unsigned colorType = chunk.body[9];
    if (width == 0 || height == 0 || width > kMaxChunkLength || height > kMaxChunkLength ||
        std::uint64_t{width} * height > std::uint64_t(gdi::kMaxBitmapPixels))
        return {};
    damaged = false;
    if (chunk.body[8] != 8 || (colorType != 2 && colorType != 6) || chunk.body[10] != 0 || chunk.body[11] != 0 ||
        chunk.body[12] != 0)
        return {};

    // From here on a damaged chunk fails the file, and one beyond these, or out of this order,
    // leaves it to libspng.
    std::vector<std::pair<const unsigned char*, std::size_t>> idat;
    bool physical = false;
    bool ended = false;
    while (!ended) {
        if (!chunks.Next(chunk)) {
            damaged = true;
            return {};
        }
        if (chunk.Is("IDAT")) {
            if (!idat.empty() && idat.back().first + idat.back().second + 12 != chunk.body)
                return {};  // IDAT chunks come in one run
            idat.emplace_back(chunk.body, chunk.length);
        } else if (chunk.Is("pHYs")) {
            if (!idat.empty() || physical || chunk.length != 9 || chunk.body[8] > 1)
                return {};
            physical = true;
        } else if (chunk.Is("IEND")) {
            if (idat.empty() || chunk.length != 0)
                return {};
            ended = true;
        } else {
            return {};
        }
    }
    damaged = true;
    const unsigned char* compressed = idat.front().first;
    std::size_t compressedSize = idat.front().second;
    std::vector<unsigned char> joined;
    if (idat.size() > 1) {
        for (const auto& [body, length] : idat)
            joined.insert(joined.end(), body, body + length);
        compressed = joined.data();
        compressedSize = joined.size();
    }

    const std::size_t bpp = colorType == 6 ? 4 : 3;
    const std::size_t rowBytes = std::size_t(width) * bpp;
    const std::size_t filteredSize = (rowBytes + 1) * height;
    QImage image = gdi::NewPixelBuffer(int(width), int(height), bpp == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32,
                                       false);
    if (image.isNull())
        return {};
    // An RGB page's filtered rows are smaller than its pixels: inflated into the end of the
    // image, each row is read before the widened rows reach it, and no other buffer is needed.
    const std::size_t imageBytes = std::size_t(image.sizeInBytes());
    gdi::Block separate;
    unsigned char* filtered = nullptr;
    if (filteredSize <= imageBytes) {
        filtered = image.bits() + (imageBytes - filteredSize);
    } else {
        separate = gdi::NewBlock(filteredSize, false);
        if (!separate)
            return {};
        filtered = separate.get();
    }
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return {};
    std::size_t used = 0;
    std::size_t produced = 0;
    if (libdeflate_zlib_decompress_ex(decompressor.get(), compressed, compressedSize, filtered, filteredSize, &used,
                                      &produced) != LIBDEFLATE_SUCCESS ||
        used != compressedSize || produced != filteredSize)
        return {};

    std::vector<unsigned char> rows(2 * rowBytes, 0);
    unsigned char* previous = rows.data();
    unsigned char* current = previous + rowBytes;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* in = filtered + y * (rowBytes + 1);
        if (!Unfilter(in[0], in + 1, previous, current, rowBytes, bpp))
            return {};
        auto* out = reinterpret_cast<std::uint32_t*>(bits + qsizetype(y) * stride);
        if (bpp == 3)
            RgbToPixels(current, out, width);
        else
            RgbaToPixels(current, out, width);
        std::swap(previous, current);
    }
    damaged = false;
    return image;
}

namespace {

// Measured on 50 rendered pages (144 dpi) without row filters, compression alone per page:
// ISA-L level 1 2 ms for 232 KB, libdeflate level 1 18 ms for 203 KB, zlib level 1 13 ms for
// 201 KB, zlib's default 39 ms for 180 KB. ISA-L's level 2 is no smaller, level 3 ten times slower.
constexpr int kCompressionLevel = 1;
// Few chunks, yet small enough for any reader; the deflate output goes out one chunk at a time.
constexpr std::size_t kIdatBytes = std::size_t(1) << 20;

bool WriteChunk(std::FILE* file, const char (&type)[5], const unsigned char* body, std::size_t length)
{
    unsigned char head[8];
    PutBe32(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (length)
        crc = libdeflate_crc32(crc, body, length);
    unsigned char tail[4];
    PutBe32(tail, crc);
    return std::fwrite(head, 1, sizeof head, file) == sizeof head &&
           (length == 0 || std::fwrite(body, 1, length, file) == length) &&
           std::fwrite(tail, 1, sizeof tail, file) == sizeof tail;
}

// ISA-L's stream and its level's tables, kept by the thread: a page's worker writes every page.
struct Deflater {
    isal_zstream stream;
    std::uint8_t levelBuffer[ISAL_DEF_LVL1_DEFAULT];
    unsigned char out[kIdatBytes];
};

Deflater* ThreadDeflater()
{
    thread_local const std::unique_ptr<Deflater> deflater(new (std::nothrow) Deflater);
    return deflater.get();
}

// Deflates the rows into a zlib stream, written as IDAT chunks.
bool WriteImageData(std::FILE* file, unsigned char* rows, std::size_t size)
{
    Deflater* d = ThreadDeflater();
    if (!d || size > UINT32_MAX)
        return false;
    isal_zstream& z = d->stream;
    isal_deflate_init(&z);
    z.level = kCompressionLevel;
    z.level_buf = d->levelBuffer;
    z.level_buf_size = sizeof d->levelBuffer;
    z.gzip_flag = IGZIP_ZLIB;
    z.end_of_stream = 1;
    z.next_in = rows;
    z.avail_in = std::uint32_t(size);
    do {
        z.next_out = d->out;
        z.avail_out = sizeof d->out;
        const int result = isal_deflate(&z);
        // ISA-L leaves the upper vector state dirty, which slows MuPDF's SSE code after it.
        platform::CleanUpperVectorState();
        if (result != COMP_OK)
            return false;
        const std::size_t produced = sizeof d->out - z.avail_out;
        if (produced && !WriteChunk(file, "IDAT", d->out, produced))
            return false;
    } while (z.internal_state.state != ZSTATE_END);
    return true;
}

}  // namespace

bool Write(const QImage& image, std::FILE* file)
{
    const bool alpha = image.hasAlphaChannel();
    const std::size_t width = std::size_t(image.width());
    const std::size_t height = std::size_t(image.height());
    const std::size_t bpp = alpha ? 4 : 3;
    const std::size_t rowBytes = width * bpp;
    const std::size_t filteredSize = (rowBytes + 1) * height;
    if (width == 0 || height == 0)
        return false;

    const gdi::Block filtered = gdi::NewBlock(filteredSize, false);
    if (!filtered)
        return false;
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (std::size_t y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(bits + qsizetype(y) * stride);
        unsigned char* out = filtered.get() + y * (rowBytes + 1);
        out[0] = 0;  // no filter
        if (alpha)
            PixelsToRgba(in, out + 1, width);
        else
            PixelsToRgb(in, out + 1, width);
    }

    unsigned char header[13];
    PutBe32(header, std::uint32_t(width));
    PutBe32(header + 4, std::uint32_t(height));
    header[8] = 8;                 // bits per channel
    header[9] = alpha ? 6 : 2;     // RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
    return std::fwrite(kSignature, 1, sizeof kSignature, file) == sizeof kSignature &&
           WriteChunk(file, "IHDR", header, sizeof header) && WriteImageData(file, filtered.get(), filteredSize) &&
           WriteChunk(file, "IEND", nullptr, 0);
}

}  // namespace platform::png
