// The image class: decoders and encoders for PNG (our own over libdeflate, libspng for what ours
// leaves aside), JPEG (libjpeg-turbo) and BMP (our own writer), with Qt's image reader for any
// other format. Pixels stay in the bitmap's 32-bit buffer; decoders write into it and encoders
// read from it.
#include "platform/image.h"

#include "gdi/gdi_internal.h"
#include "gdi/png_codec.h"
#include "kernel/unicode.h"
#include "platform/files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <spng.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

using platform::gdi::kMaxBitmapPixels;

namespace {

// The bytes of a file-system path; nothing for a name that can name no file.
std::optional<std::string> PathBytes(LPCWSTR name)
{
    if (!name)
        return std::nullopt;
    return platform::FileNameBytes(name);
}

// The encoder whose list of extensions holds the name's extension.
ImageFormat FormatFromName(LPCWSTR name)
{
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = name; *p; ++p) {
        if (*p == u'.')
            dot = p;
        else if (*p == u'/')
            dot = nullptr;
    }
    if (!dot)
        return ImageFormat::None;
    std::string ext;
    for (const WCHAR* p = dot + 1; *p; ++p) {
        if (*p > 0x7F)
            return ImageFormat::None;
        ext += char(*p >= u'A' && *p <= u'Z' ? *p - u'A' + u'a' : *p);
    }
    if (ext == "bmp" || ext == "dib" || ext == "rle")
        return ImageFormat::BMP;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif")
        return ImageFormat::JPEG;
    if (ext == "png")
        return ImageFormat::PNG;
    return ImageFormat::None;
}

// The whole file in memory; the file is closed before this returns.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& data)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        data.resize(std::size_t(info.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        data.resize(done);
        ok = true;
    }
    ::close(fd);
    return ok;
}

bool FitsBitmap(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width * height <= kMaxBitmapPixels;
}

// R, G, B, A bytes to B, G, R, A words, in place.
void SwapRedBlue(std::uint32_t* row, int width)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = row[x];
        row[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

QImage DecodePng(const std::vector<unsigned char>& data)
{
    bool damaged = false;
    QImage simple = platform::png::DecodeSimple(data.data(), data.size(), damaged);
    if (!simple.isNull() || damaged)
        return simple;
    // The chunks' CRCs already guard the compressed data; skipping the second checksum over
    // the inflated rows saves about a fifth of the decoding time of a page.
    SpngContext ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (!ctx)
        return {};
    spng_set_chunk_limits(ctx.get(), std::size_t(1) << 26, std::size_t(1) << 26);
    spng_ihdr ihdr{};
    if (spng_set_png_buffer(ctx.get(), data.data(), data.size()) || spng_get_ihdr(ctx.get(), &ihdr) ||
        !FitsBitmap(ihdr.width, ihdr.height))
        return {};
    spng_trns trns{};
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx.get(), &trns) == 0;
    const int width = int(ihdr.width);
    const int height = int(ihdr.height);
    QImage image =
        platform::gdi::NewPixelBuffer(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();

    if (!alpha && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && ihdr.bit_depth == 8 && ihdr.interlace_method == 0) {
        // The usual case, a rendered page: decode each RGB row and widen it into the bitmap.
        std::vector<unsigned char> row(std::size_t(width) * 3);
        if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE))
            return {};
        for (int y = 0; y < height; ++y) {
            const int error = spng_decode_row(ctx.get(), row.data(), row.size());
            if (error && !(error == SPNG_EOI && y == height - 1))
                return {};
            auto* out = reinterpret_cast<std::uint32_t*>(bits + y * stride);
            const unsigned char* in = row.data();
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = 0xFF000000u | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        }
        return image;
    }
    // Anything else: libspng converts to RGBA straight into the bitmap (rows are packed, as a
    // 32-bit QImage has no padding), then red and blue change places.
    if (spng_decode_image(ctx.get(), bits, std::size_t(stride) * height, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return {};
    for (int y = 0; y < height; ++y)
        SwapRedBlue(reinterpret_cast<std::uint32_t*>(bits + y * stride), width);
    return image;
}

// Returns a null image with `useQt` set for CMYK, which Qt converts and libjpeg-turbo does not.
QImage DecodeJpeg(const std::vector<unsigned char>& data, bool& useQt)
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return {};
    QImage image;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data.data(), data.size(), &width, &height, &subsampling, &colorspace) == 0) {
        if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
            useQt = true;
        } else if (FitsBitmap(width, height)) {
            image = platform::gdi::NewPixelBuffer(width, height, QImage::Format_RGB32);
            // A warning (a truncated file, say) still gives a picture, as other readers show it.
            if (!image.isNull() &&
                tjDecompress2(handle, data.data(), data.size(), image.bits(), width, int(image.bytesPerLine()),
                              height, TJPF_BGRX, 0) != 0 &&
                tjGetErrorCode(handle) != TJERR_WARNING)
                image = QImage();
        }
    }
    tjDestroy(handle);
    return image;
}

QImage DecodeWithQt(const std::vector<unsigned char>& data)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && !FitsBitmap(size.width(), size.height()))
        return {};
    QImage image = reader.read();
    if (image.isNull() || !FitsBitmap(image.width(), image.height()))
        return {};
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage Decode(const std::vector<unsigned char>& data)
{
    static const unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= sizeof pngSignature && std::memcmp(data.data(), pngSignature, sizeof pngSignature) == 0)
        return DecodePng(data);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        bool useQt = false;
        QImage image = DecodeJpeg(data, useQt);
        if (!useQt)
            return image;
    }
    return DecodeWithQt(data);
}

// A file written whole or not at all: a new file with a unique name beside the target,
// renamed over the target by Commit. Anything else removes it again. The temporary file is
// reached through its folder, so that its longer name is never what makes a deep path fail.
class AtomicFile {
public:
    explicit AtomicFile(std::string target) : m_target(std::move(target)) {}
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile()
    {
        Abandon();
        if (m_folder >= 0)
            ::close(m_folder);
    }

    FILE* Open()
    {
        // An existing target we may not write stays as it is, as it would if opened for writing.
        if (::access(m_target.c_str(), F_OK) == 0 && ::access(m_target.c_str(), W_OK) != 0)
            return nullptr;
        const std::size_t slash = m_target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : m_target.substr(0, slash + 1);
        m_name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return nullptr;
        // Unique among our threads by the counter, among processes by the id; O_EXCL settles
        // the rest.
        static std::atomic<unsigned> counter{0};
        const auto clock = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 16; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, ".~img%ld-%u-%08x.tmp", long(::getpid()), counter++, clock);
            m_temporary = name;
            const int fd = ::openat(m_folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_unfinished.emplace(m_folder, name);
                m_file = ::fdopen(fd, "wb");
                if (!m_file) {
                    ::close(fd);
                    ::unlinkat(m_folder, name, 0);
                    m_temporary.clear();
                    m_unfinished.reset();
                    return nullptr;
                }
                std::setvbuf(m_file, nullptr, _IOFBF, std::size_t(1) << 16);
                return m_file;
            }
            if (errno != EEXIST)
                break;
        }
        m_temporary.clear();
        return nullptr;
    }

    bool Commit()
    {
        if (!m_file)
            return false;
        const bool written = std::fflush(m_file) == 0 && !std::ferror(m_file);
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!written || !closed || ::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) != 0) {
            Abandon();
            return false;
        }
        m_temporary.clear();
        m_unfinished.reset();
        return true;
    }

private:
    void Abandon()
    {
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        if (!m_temporary.empty()) {
            ::unlinkat(m_folder, m_temporary.c_str(), 0);
            m_temporary.clear();
        }
        m_unfinished.reset();
    }

    std::string m_target;
    std::string m_name;       // the target's name in its folder
    std::string m_temporary;  // the temporary file's name in the same folder
    int m_folder = -1;
    FILE* m_file = nullptr;
    std::optional<platform::UnfinishedFile> m_unfinished;  // removed should the process end now
};

void PutLE16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void PutLE32(unsigned char* p, std::uint32_t v)
{
    PutLE16(p, v & 0xFFFF);
    PutLE16(p + 2, v >> 16);
}

// 24-bit bottom-up uncompressed BMP with a BITMAPINFOHEADER, 96 dots per inch.
bool WriteBmp(const QImage& image, FILE* file)
{
    const int width = image.width();
    const int height = image.height();
    const std::size_t rowBytes = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    const std::uint64_t pixelBytes = std::uint64_t(rowBytes) * std::uint64_t(height);
    if (pixelBytes + 54 > 0xFFFFFFFFu)
        return false;
    unsigned char header[54] = {'B', 'M'};
    PutLE32(header + 2, std::uint32_t(pixelBytes + 54));
    PutLE32(header + 10, 54);
    PutLE32(header + 14, 40);
    PutLE32(header + 18, std::uint32_t(width));
    PutLE32(header + 22, std::uint32_t(height));
    PutLE16(header + 26, 1);
    PutLE16(header + 28, 24);
    PutLE32(header + 30, 0);
    PutLE32(header + 34, std::uint32_t(pixelBytes));
    PutLE32(header + 38, 3780);
    PutLE32(header + 42, 3780);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return false;

    // Several rows at a time, converted into one buffer.
    const int rowsPerChunk = std::max(1, int((std::size_t(1) << 18) / rowBytes));
    std::vector<unsigned char> chunk(rowBytes * std::size_t(std::min(rowsPerChunk, height)), 0);
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    int y = height - 1;
    while (y >= 0) {
        const int rows = std::min(rowsPerChunk, y + 1);
        for (int i = 0; i < rows; ++i, --y) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(bits + y * stride);
            unsigned char* out = chunk.data() + std::size_t(i) * rowBytes;
            for (int x = 0; x < width; ++x, out += 3) {
                const std::uint32_t p = in[x];
                out[0] = static_cast<unsigned char>(p);
                out[1] = static_cast<unsigned char>(p >> 8);
                out[2] = static_cast<unsigned char>(p >> 16);
            }
        }
        const std::size_t bytes = rowBytes * std::size_t(rows);
        if (std::fwrite(chunk.data(), 1, bytes, file) != bytes)
            return false;
    }
    return true;
}

// Quality 75, 4:2:0, compressed straight from the 32-bit buffer.
bool WriteJpeg(const QImage& image, FILE* file)
{
    tjhandle handle = tjInitCompress();
    if (!handle)
        return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    bool ok = tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                          TJPF_BGRX, &jpeg, &size, TJSAMP_420, 75, 0) == 0;
    ok = ok && std::fwrite(jpeg, 1, size, file) == size;
    tjFree(jpeg);
    tjDestroy(handle);
    return ok;
}

}  // namespace

static_assert(kMaxBitmapPixels == kMaxImagePixels);

int MaxImageSide(LPCWSTR fileName)
{
    switch (FormatFromName(fileName)) {
    case ImageFormat::JPEG:
        return 65500;  // libjpeg's JPEG_MAX_DIMENSION
    case ImageFormat::BMP:
    case ImageFormat::PNG:
        return INT_MAX;  // both store 32-bit sizes; the pixel count is the limit
    case ImageFormat::None:
        break;
    }
    return 0;
}

CImage::~CImage() { Destroy(); }

HRESULT CImage::Load(LPCWSTR fileName)
{
    Destroy();
    const std::optional<std::string> path = PathBytes(fileName);
    if (!path)
        return E_FAIL;
    try {
        std::vector<unsigned char> data;
        if (!ReadWholeFile(*path, data))
            return E_FAIL;
        m_bitmap = platform::gdi::AddBitmap(Decode(data));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // a file too large for memory
    }
    m_owned = m_bitmap != nullptr;
    return m_bitmap ? S_OK : E_FAIL;
}

HRESULT CImage::Save(LPCWSTR fileName, ImageFormat fileType) const
{
    const std::shared_ptr<const platform::gdi::Bitmap> bitmap = platform::gdi::FindBitmap(m_bitmap);
    const std::optional<std::string> path = PathBytes(fileName);
    if (!bitmap || !path)
        return E_FAIL;
    const ImageFormat format = fileType == ImageFormat::None ? FormatFromName(fileName) : fileType;
    if (format == ImageFormat::None)
        return E_FAIL;

    // Encoders read 32-bit pixels; only a monochrome bitmap needs converting.
    const QImage& pixels = bitmap->image;
    const QImage converted =
        pixels.depth() == 32 ? QImage() : pixels.convertToFormat(QImage::Format_RGB32);
    const QImage& image = converted.isNull() ? pixels : converted;

    AtomicFile file(*path);
    FILE* stream = file.Open();
    if (!stream)
        return E_FAIL;
    bool written = false;
    try {
        switch (format) {
        case ImageFormat::BMP:
            written = WriteBmp(image, stream);
            break;
        case ImageFormat::JPEG:
            written = WriteJpeg(image, stream);
            break;
        case ImageFormat::PNG:
            written = platform::png::Write(image, stream);
            break;
        case ImageFormat::None:
            break;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // the temporary file goes with `file`
    }
    return written && file.Commit() ? S_OK : E_FAIL;
}

void CImage::Attach(HBITMAP bitmap, DIBOrientation /*orientation*/)
{
    Destroy();
    if (platform::gdi::FindBitmap(bitmap))
        m_bitmap = bitmap;
}

HBITMAP CImage::Detach()
{
    const HBITMAP bitmap = m_bitmap;
    m_bitmap = nullptr;
    m_owned = false;
    return bitmap;
}

void CImage::Destroy()
{
    if (m_owned)
        DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_owned = false;
}

bool CImage::IsNull() const { return m_bitmap == nullptr; }

int CImage::GetWidth() const
{
    const auto bitmap = platform::gdi::FindBitmap(m_bitmap);
    return bitmap ? bitmap->image.width() : 0;
}

int CImage::GetHeight() const
{
    const auto bitmap = platform::gdi::FindBitmap(m_bitmap);
    return bitmap ? bitmap->image.height() : 0;
}

int CImage::GetBPP() const
{
    const auto bitmap = platform::gdi::FindBitmap(m_bitmap);
    return bitmap ? bitmap->image.depth() : 0;
}

BOOL CImage::Draw(HDC dest, const RECT& destRect) const
{
    const auto bitmap = platform::gdi::FindBitmap(m_bitmap);
    if (!bitmap)
        return FALSE;
    const QImage& image = bitmap->image;
    const qint64 width = qint64{destRect.right} - destRect.left;
    const qint64 height = qint64{destRect.bottom} - destRect.top;
    if (width < INT_MIN || width > INT_MAX || height < INT_MIN || height > INT_MAX)
        return FALSE;
    return platform::gdi::StretchImage(dest, destRect.left, destRect.top, int(width), int(height), image, 0, 0,
                                       image.width(), image.height(), true);
}
