// MuPDF's temporary PNG through the fast compressor, and every other zlib stream left to zlib.
#include <gtest/gtest.h>

#include <QImage>

#include <zlib.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

extern "C" {
#include <mupdf/fitz.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/fast_png_deflate.h"
#include "engine/phase_timing.h"
#include "engine_harness.h"
#include "fixtures/documents.h"

namespace {

std::string Bytes(const unsigned char* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first two bytes of the image data: the zlib header. 78 9C is zlib's default level, 78 01
// the fastest kind.
std::string ZlibHeader(const std::string& png)
{
    const std::size_t idat = png.find("IDAT");
    return idat == std::string::npos ? std::string() : png.substr(idat + 4, 2);
}
const std::string kFastHeader("\x78\x01", 2);
const std::string kDefaultHeader("\x78\x9C", 2);

fixtures::RgbImage Noise(int width, int height)
{
    fixtures::RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    std::mt19937 random(7);
    for (auto& byte : image.rgb) byte = static_cast<std::uint8_t>(random());
    return image;
}

fixtures::RgbImage White(int width, int height)
{
    return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 0xFF)};
}

// Whether a PNG, read by Qt's decoder, holds exactly these pixels.
::testing::AssertionResult DecodesTo(const std::string& png, const fixtures::RgbImage& expected)
{
    const QImage decoded = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG")
                               .convertToFormat(QImage::Format_RGB888);
    if (decoded.isNull()) return ::testing::AssertionFailure() << "not a PNG that Qt reads";
    if (decoded.width() != expected.width || decoded.height() != expected.height)
        return ::testing::AssertionFailure() << "size " << decoded.width() << "x" << decoded.height();
    for (int y = 0; y < expected.height; ++y)
        if (std::memcmp(decoded.constScanLine(y), expected.At(0, y), std::size_t(expected.width) * 3) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

struct Context {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    ~Context() { fz_drop_context(ctx); }
};

// MuPDF's PNG writer, band by band through one reused band buffer, as a banded renderer feeds
// it. With `finish` false the writer is dropped after the first band. Empty if MuPDF failed.
std::string WritePngInBands(fz_context* ctx, const fixtures::RgbImage& image, int bandHeight, bool finish)
{
    const std::size_t rowBytes = std::size_t(image.width) * 3;
    fz_buffer* buffer = nullptr;
    fz_output* out = nullptr;
    fz_band_writer* writer = nullptr;
    unsigned char* band = nullptr;
    bool failed = false;
    fz_var(failed);
    fz_var(buffer);
    fz_var(out);
    fz_var(writer);
    fz_var(band);
    fz_try(ctx)
    {
        buffer = fz_new_buffer(ctx, 1024);
        out = fz_new_output_with_buffer(ctx, buffer);
        writer = fz_new_png_band_writer(ctx, out);
        fz_write_header(ctx, writer, image.width, image.height, 3, 0, 144, 144, 0, fz_device_rgb(ctx), nullptr);
        band = static_cast<unsigned char*>(fz_malloc(ctx, rowBytes * std::size_t(bandHeight)));
        for (int y = 0; y < image.height; y += bandHeight) {
            const int rows = std::min(bandHeight, image.height - y);
            std::memcpy(band, image.At(0, y), rowBytes * std::size_t(rows));
            fz_write_band(ctx, writer, int(rowBytes), rows, band);
            if (!finish) break;
        }
        if (finish) {
            fz_close_band_writer(ctx, writer);
            fz_close_output(ctx, out);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, band);
        fz_drop_band_writer(ctx, writer);
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) failed = true;
    unsigned char* data = nullptr;
    const std::size_t size = buffer ? fz_buffer_storage(ctx, buffer, &data) : 0;
    std::string png = failed ? std::string() : Bytes(data, size);
    fz_drop_buffer(ctx, buffer);
    return png;
}

// fz_save_pixmap_as_png of a pixmap with these pixels, as the renderer writes a page.
std::string SavePixmapAsPng(fz_context* ctx, const fixtures::RgbImage& image, const fs::path& file)
{
    fz_pixmap* pixmap = nullptr;
    bool failed = false;
    fz_var(pixmap);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), image.width, image.height, nullptr, 0);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(fz_pixmap_samples(ctx, pixmap) + std::size_t(y) * fz_pixmap_stride(ctx, pixmap), image.At(0, y),
                        std::size_t(image.width) * 3);
        fz_save_pixmap_as_png(ctx, pixmap, file.string().c_str());
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pixmap);
    fz_catch(ctx) failed = true;
    return failed ? std::string() : ReadFile(file);
}

TEST(FastPngDeflate, MupdfsPngWriterDecodesToThePixmapExactly)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "page.pdf";
    fixtures::WritePdf(document, fixtures::Pages(1));
    const fixtures::RgbImage page = fixtures::RenderReference(document, 0, 2);
    const fixtures::RgbImage noise = Noise(640, 480);
    const fixtures::RgbImage blank = White(1224, 1584);
    const fixtures::RgbImage pixel = Noise(1, 1);
    const struct {
        const char* name;
        const fixtures::RgbImage& image;
        int bandHeight;  // 0: the whole pixmap through fz_save_pixmap_as_png
    } cases[] = {
        {"rendered page", page, 0},
        {"rendered page in bands of 7 rows", page, 7},
        {"noise in bands of 50 rows", noise, 50},
        {"blank page", blank, 0},
        {"one pixel", pixel, 0},
    };
    Context m;
    ASSERT_NE(m.ctx, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string png;
        {
            const FastPngDeflate fast;
            png = c.bandHeight ? WritePngInBands(m.ctx, c.image, c.bandHeight, true)
                               : SavePixmapAsPng(m.ctx, c.image, scratch.path() / "0.png");
        }
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(ZlibHeader(png), kFastHeader);
        EXPECT_TRUE(DecodesTo(png, c.image));
    }
}

TEST(FastPngDeflate, WriterDroppedHalfWayFreesItsStream)
{
    Context m;
    ASSERT_NE(m.ctx, nullptr);
    const FastPngDeflate fast;
    StderrCapture capture;  // MuPDF warns of the unfinished stream and output
    WritePngInBands(m.ctx, Noise(300, 200), 20, false);
    capture.Finish();
    // The sanitizer build tells if anything of the stream was left behind; and the next PNG
    // is whole.
    const fixtures::RgbImage image = Noise(30, 20);
    EXPECT_TRUE(DecodesTo(WritePngInBands(m.ctx, image, 20, true), image));
}

// A direct zlib stream at the default level in a scope, fed in small pieces from one reused
// buffer into a tiny output buffer: the stream ends whole, with zlib's answers.
TEST(FastPngDeflate, StreamFedInPiecesIntoATinyBuffer)
{
    std::string input(300000, '\0');
    std::mt19937 random(3);
    for (std::size_t i = 0; i < input.size(); ++i)  // runs of white, and some noise
        input[i] = char(i % 3000 < 2500 ? 0xFF : random());

    const FastPngDeflate fast;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
    EXPECT_GE(deflateBound(&z, uLong(input.size())), input.size());
    std::string compressed;
    unsigned char piece[1000];
    unsigned char out[64];
    auto drain = [&](int flush) {
        int result;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            result = deflate(&z, flush);
            compressed.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
        } while (result == Z_OK && z.avail_out == 0);
        return result;
    };
    for (std::size_t done = 0; done < input.size(); done += sizeof piece) {
        const std::size_t n = std::min(sizeof piece, input.size() - done);
        std::memcpy(piece, input.data() + done, n);
        z.next_in = piece;
        z.avail_in = uInt(n);
        ASSERT_EQ(drain(Z_NO_FLUSH), Z_OK);
        ASSERT_EQ(z.avail_in, 0u);
        std::memset(piece, 0xAB, sizeof piece);  // the stream must not read a piece again
    }
    int result = Z_OK;
    while (result == Z_OK) result = drain(Z_FINISH);
    ASSERT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.total_in, input.size());
    EXPECT_EQ(z.total_out, compressed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_STREAM_ERROR);
    EXPECT_EQ(deflateEnd(&z), Z_OK);

    EXPECT_EQ(compressed.substr(0, 2), kFastHeader);
    std::string inflated(input.size(), '\0');
    uLongf inflatedSize = uLongf(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                         reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())),
              Z_OK);
    EXPECT_EQ(inflatedSize, input.size());
    EXPECT_TRUE(inflated == input);

    z_stream unfinished{};
    ASSERT_EQ(deflateInit(&unfinished, Z_DEFAULT_COMPRESSION), Z_OK);
    unfinished.next_in = reinterpret_cast<Bytef*>(input.data());
    unfinished.avail_in = 5000;
    unfinished.next_out = out;
    unfinished.avail_out = sizeof out;
    deflate(&unfinished, Z_NO_FLUSH);
    EXPECT_EQ(deflateEnd(&unfinished), Z_DATA_ERROR);  // as zlib answers for a stream cut short
}

// Where no progress is possible zlib answers Z_BUF_ERROR, and a caller may stop on it; a stream
// that has ended says so again only when it is asked to finish with room to write and nothing
// more to take. The fast stream answers the same, each call against a stream of zlib's in the
// same state.
TEST(FastPngDeflate, AnswersLikeZlibWhereNoProgressIsPossible)
{
    const std::string input(5000, 'a');
    enum class Before { Nothing, Fed, Ended };  // Fed: a first call took all the input, with room to spare
    const struct {
        const char* name;
        Before before;
        uInt in;
        uInt outRoom;
        int flush;
        int zlibAnswers;
    } cases[] = {
        {"no room to write", Before::Nothing, 1000, 0, Z_NO_FLUSH, Z_BUF_ERROR},
        {"no room to write the end", Before::Fed, 0, 0, Z_FINISH, Z_BUF_ERROR},
        {"nothing to do", Before::Fed, 0, 1000, Z_NO_FLUSH, Z_BUF_ERROR},
        {"no room to write after the end", Before::Ended, 0, 0, Z_FINISH, Z_BUF_ERROR},
        {"more input after the end", Before::Ended, 1000, 1000, Z_FINISH, Z_BUF_ERROR},
        {"the end once more", Before::Ended, 0, 1000, Z_FINISH, Z_STREAM_END},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answers[2];
        for (const bool fastScope : {false, true}) {
            std::optional<FastPngDeflate> fast;
            if (fastScope) fast.emplace();
            z_stream z{};
            ASSERT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
            unsigned char out[20000];
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            z.next_out = out;
            if (c.before != Before::Nothing) {
                z.avail_in = uInt(input.size());
                z.avail_out = sizeof out;
                ASSERT_EQ(deflate(&z, c.before == Before::Ended ? Z_FINISH : Z_NO_FLUSH),
                          c.before == Before::Ended ? Z_STREAM_END : Z_OK);
                ASSERT_EQ(z.avail_in, 0u);
            }
            z.avail_in = c.in;
            z.avail_out = c.outRoom;
            answers[fastScope] = deflate(&z, c.flush);
            deflateEnd(&z);
        }
        EXPECT_EQ(answers[0], c.zlibAnswers);
        EXPECT_EQ(answers[1], answers[0]);
    }
}

// zlib's own one-call compression, which the wrapper cannot reach (it runs inside the shared
// library), against the same data through deflateInit/deflate/deflateEnd from here.
std::string Compress2(const std::string& input, int level)
{
    std::string out(compressBound(uLong(input.size())), '\0');
    uLongf size = uLongf(out.size());
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(input.data()),
                        uLong(input.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

std::string DeflateHere(const std::string& input, int level)
{
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return {};
    std::string out(deflateBound(&z, uLong(input.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END ? out : std::string();
}

TEST(FastPngDeflate, OtherStreamsStayWithZlib)
{
    std::string input;
    for (int i = 0; input.size() < 200000; ++i) input += "line " + std::to_string(i * 7919 % 1000) + " of a page\n";
    const struct {
        const char* name;
        int level;
        bool scope;
        bool otherThread;
    } cases[] = {
        {"default level, no scope", Z_DEFAULT_COMPRESSION, false, false},
        {"level 1 in a scope", 1, true, false},
        {"level 9 in a scope", 9, true, false},
        {"default level on another thread during a scope", Z_DEFAULT_COMPRESSION, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string here;
        {
            std::optional<FastPngDeflate> fast;
            if (c.scope) fast.emplace();
            if (c.otherThread)
                std::thread([&] { here = DeflateHere(input, c.level); }).join();
            else
                here = DeflateHere(input, c.level);
        }
        EXPECT_TRUE(here == Compress2(input, c.level));
    }
}

TEST(FastPngDeflate, MupdfsOwnCompressionOutsideTheScopeStaysWithZlib)
{
    const std::string input(100000, 'x');
    Context m;
    ASSERT_NE(m.ctx, nullptr);
    std::string deflated(fz_deflate_bound(m.ctx, input.size()), '\0');
    std::size_t size = deflated.size();
    fz_deflate(m.ctx, reinterpret_cast<unsigned char*>(deflated.data()), &size,
               reinterpret_cast<const unsigned char*>(input.data()), input.size(), FZ_DEFLATE_DEFAULT);
    deflated.resize(size);
    EXPECT_TRUE(deflated == Compress2(input, Z_DEFAULT_COMPRESSION));

    ScratchFolder scratch;
    const fixtures::RgbImage image = Noise(40, 30);
    const std::string png = SavePixmapAsPng(m.ctx, image, scratch.path() / "plain.png");
    EXPECT_EQ(ZlibHeader(png), kDefaultHeader);
    EXPECT_TRUE(DecodesTo(png, image));
}

// What the worker's temporary PNGs held, read the moment MuPDF had written each.
std::mutex g_temporaryMutex;
fs::path g_temporaryFolder;
std::vector<std::string> g_temporaryPngs;

void KeepTemporaryPng(ConvertPhase phase)
{
    if (phase != ConvertPhase::TemporaryPng) return;
    std::lock_guard lock(g_temporaryMutex);
    g_temporaryPngs.push_back(ReadFile(g_temporaryFolder / (std::to_string(g_temporaryPngs.size()) + ".png")));
}

TEST(FastPngDeflate, JobsTemporaryPngsAreFastAndExact)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "report.pdf";
    fixtures::WritePdf(document, fixtures::Pages(3));
    g_temporaryFolder = scratch.path() / "report_pdf";
    g_temporaryPngs.clear();
    g_convertPhaseObserver = &KeepTemporaryPng;
    RunJob({document}, scratch.path(), 2, u".jpg");
    g_convertPhaseObserver = nullptr;

    std::lock_guard lock(g_temporaryMutex);
    ASSERT_EQ(g_temporaryPngs.size(), 3u);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(ZlibHeader(g_temporaryPngs[page]), kFastHeader);
        EXPECT_TRUE(DecodesTo(g_temporaryPngs[page], fixtures::RenderReference(document, page, 2)));
    }
}

// Whether the upper halves of the YMM registers are in use (XINUSE bit 2, from XGETBV with ECX
// 1), where the processor can tell.
std::optional<bool> UpperVectorStateInUse()
{
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
        return std::nullopt;
    if (!__get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) || !(eax & (1u << 2)))  // XGETBV with ECX 1
        return std::nullopt;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & 4u) != 0;
#else
    return std::nullopt;
#endif
}

// fz_save_pixmap_as_png alone, so that nothing else runs between it and the caller.
bool SavePixmap(fz_context* ctx, fz_pixmap* pixmap, const fs::path& file)
{
    fz_try(ctx) fz_save_pixmap_as_png(ctx, pixmap, file.string().c_str());
    fz_catch(ctx) return false;
    return true;
}

// ISA-L's AVX code leaves the upper halves of the vector registers in use, which slows the SSE
// code of MuPDF that runs next on the thread: the fast stream cleans up before it returns.
TEST(FastPngDeflate, LeavesTheVectorRegistersClean)
{
    if (!UpperVectorStateInUse()) GTEST_SKIP() << "the processor does not tell";
    const fixtures::RgbImage noise = Noise(800, 600);
    const FastPngDeflate fast;
    {
        SCOPED_TRACE("a stream at the default level");
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
        std::vector<unsigned char> out(deflateBound(&z, uLong(noise.rgb.size())));
        z.next_in = const_cast<Bytef*>(noise.rgb.data());
        z.avail_in = uInt(noise.rgb.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int result = deflate(&z, Z_FINISH);
        const std::optional<bool> inUse = UpperVectorStateInUse();
        EXPECT_EQ(result, Z_STREAM_END);
        EXPECT_EQ(inUse, false);
        EXPECT_EQ(deflateEnd(&z), Z_OK);
    }
    {
        SCOPED_TRACE("MuPDF's temporary PNG");
        ScratchFolder scratch;
        Context m;
        ASSERT_NE(m.ctx, nullptr);
        fz_pixmap* pixmap = fz_new_pixmap(m.ctx, fz_device_rgb(m.ctx), noise.width, noise.height, nullptr, 0);
        for (int y = 0; y < noise.height; ++y)
            std::memcpy(fz_pixmap_samples(m.ctx, pixmap) + std::size_t(y) * fz_pixmap_stride(m.ctx, pixmap),
                        noise.At(0, y), std::size_t(noise.width) * 3);
        const bool saved = SavePixmap(m.ctx, pixmap, scratch.path() / "0.png");
        const std::optional<bool> inUse = UpperVectorStateInUse();
        fz_drop_pixmap(m.ctx, pixmap);
        EXPECT_TRUE(saved);
        EXPECT_EQ(inUse, false);
    }
}

}  // namespace
