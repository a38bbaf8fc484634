// The image class: loading, saving by extension, whole-or-nothing writes, bitmap ownership, and
// the page writer's sequence of calls. Files are checked with Qt's own image reader.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "platform/image.h"

namespace fs = std::filesystem;

namespace {

// Qt reads the path's narrow string as UTF-8, so names such as "页面一.bmp" reach CImage as the same
// characters in UTF-16.
std::u16string Wide(const fs::path& path) { return QString::fromStdString(path.string()).toStdU16String(); }

// Returns file names only, not full paths, so tests can compare a folder's contents with a literal
// set; an empty folder gives an empty set.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names the file's kind by its first bytes alone, whatever its extension; any other content, an
// empty file included, gives "?".
std::string Magic(const fs::path& path)
{
    const std::string bytes = ReadBytes(path);
    // rfind at position 0 matches only at the very start, so this acts as a starts-with test.
    if (bytes.rfind("BM", 0) == 0)
        return "bmp";
    if (bytes.rfind("\xFF\xD8\xFF", 0) == 0)
        return "jpeg";
    if (bytes.rfind("\x89PNG", 0) == 0)
        return "png";
    return "?";
}

// Read by content: Qt takes ".dib" for a headerless bitmap, but our files all have headers.
QImage ReadBack(const fs::path& path)
{
    QImageReader reader(QString::fromStdString(path.string()));
    // Without this the reader would pick a decoder by extension; here the bytes decide.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

int OpenDescriptors()
{
    // Counts the entries of the process's descriptor folder; the listing holds one descriptor of
    // its own, but it does so on every call, so two counts can still be compared.
    return int(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Flat 16 x 16 blocks, so that JPEG's loss stays small, in an odd size, so BMP rows need padding.
QImage BlockPattern(int width = 61, int height = 37)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Each 16 x 16 block has one colour; e.g. pixel (20, 40) is in block (1, 2), giving red 90,
    // green 210 and blue (1 + 2) % 2 * 200 + 25 = 225; the largest values, 230 and 225, stay under
    // 255.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x / 16) * 70 + 20, (y / 16) * 90 + 30, (x / 16 + y / 16) % 2 * 200 + 25));
    return image;
}

QImage Noise(int width, int height)
{
    // A fixed seed gives the same noise on every run, so a failing case can be repeated; the OR
    // sets the alpha byte so each pixel is opaque.
    std::mt19937 random(7);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random() | 0xFF000000u);
    return image;
}

// The largest difference of any colour channel; -1 if the sizes differ. JPEG smooths colour
// across block edges, so its files are compared at the centres of the pattern's blocks.
int MaxDifference(const QImage& a, const QImage& b, bool blockCentres = false)
{
    if (a.size() != b.size())
        return -1;
    // With block centres the samples fall at 8, 24, 40, 56, …; for the 61 x 37 pattern that is x
    // at 8, 24, 40 and 56 and y at 8 and 24, one sample per block, the partial edge blocks
    // included.
    const int first = blockCentres ? 8 : 0;
    const int step = blockCentres ? 16 : 1;
    int worst = 0;
    for (int y = first; y < a.height(); y += step) {
        for (int x = first; x < a.width(); x += step) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Only red, green and blue are compared; alpha is ignored, so an image read back with
            // or without an alpha channel can still match.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// The image's pixels as CImage::Draw puts them on a fresh 32-bit surface.
QImage DrawnPixels(const CImage& image)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // The surface is compatible with the screen, so the pixels go through the same conversion as
    // the page writer's drawing.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    EXPECT_TRUE(image.Draw(dc, RECT{0, 0, width, height}));
    QImage pixels(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            pixels.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    }
    // The bitmap is selected out again before it is deleted, because GDI does not delete a bitmap
    // that is still selected into a DC.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The page writer's calls, in its order; returns what the save returned.
HRESULT WritePage(const std::u16string& temporaryName, const std::u16string& pageFileName)
{
    // The load result is not checked: a missing or unreadable source leaves the image null, with
    // width and height 0, and the writer goes on with that empty size.
    CImage source;
    source.Load(temporaryName.c_str());
    const int width = source.GetWidth();
    const int height = source.GetHeight();

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // When the source failed to load, this bitmap is made with zero width and height; the test for
    // that case expects the page it saves to be 1 x 1.
    HBITMAP surface = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, surface);
    EXPECT_NE(previous, nullptr);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const RECT rect{0, 0, width, height};
    EXPECT_NE(FillRect(memory, &rect, white), 0);
    if (!source.IsNull()) {
        // A fresh memory DC must still have the default stretch mode; the returned old mode shows
        // that nothing set it before.
        EXPECT_EQ(SetStretchBltMode(memory, HALFTONE), BLACKONWHITE);
        EXPECT_TRUE(SetBrushOrgEx(memory, 0, 0, nullptr));
        EXPECT_TRUE(source.Draw(memory, rect));
    }
    CImage target;
    // The surface is still selected into the memory DC while it is attached and saved, so Save
    // must read a bitmap that a DC holds.
    target.Attach(surface);
    const HRESULT saved = target.Save(pageFileName.c_str());
    // Detach must hand back the same handle; without it the CImage would keep a bitmap the writer
    // deletes below.
    EXPECT_EQ(target.Detach(), surface);
    source.Destroy();
    // Selecting the old object back must return the surface, which proves the surface stayed
    // selected through Attach, Save and Detach.
    EXPECT_EQ(SelectObject(memory, previous), surface);
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(surface));
    // ReleaseDC returns 1 when the screen DC was released.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    return saved;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the six X's in place and creates the folder, so each test gets a new,
        // empty folder.
        std::string pattern = (fs::temp_directory_path() / "folivant-image-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // u8path keeps non-ASCII test names as UTF-8, matching what Wide converts back.
    fs::path Path(const std::string& name) const { return m_folder / fs::u8path(name); }

    // A bitmap of the screen's format holding `pixels`, owned by the test.
    HBITMAP MakeBitmap(const QImage& pixels)
    {
        // The counter gives each call its own file name, so two bitmaps made in one test never
        // share a file.
        const fs::path file = Path("made-" + std::to_string(m_made++) + ".png");
        EXPECT_TRUE(pixels.save(QString::fromStdString(file.string()), "PNG"));
        CImage image;
        EXPECT_EQ(image.Load(Wide(file).c_str()), S_OK);
        fs::remove(file);
        // Detach hands the loaded bitmap to the caller, so the CImage's destructor does not delete
        // it and the caller must call DeleteObject.
        return image.Detach();
    }

    fs::path m_folder;
    int m_made = 0;
};

TEST_F(ImageTest, PageWriterSequenceWritesThePageInEachFormat)
{
    const QImage page = BlockPattern();
    struct Case {
        const char* pageName;
        const char* format;
        bool lossy;
    };
    // The last flag chooses the comparison: lossy files are compared only at block centres and
    // allow a difference of 6.
    const Case cases[] = {
        {"page.png", "png", false},  // the page file replaces the temporary file of the same name
        {"page 1.jpg", "jpeg", true},
        {"页面一.bmp", "bmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageName);
        const fs::path temporary = Path("page.png");
        ASSERT_TRUE(page.save(QString::fromStdString(temporary.string()), "PNG"));
        const fs::path pageFile = Path(c.pageName);

        EXPECT_EQ(WritePage(Wide(temporary), Wide(pageFile)), S_OK);

        EXPECT_EQ(Magic(pageFile), c.format);
        const QImage written = ReadBack(pageFile);
        // Lossless formats must match exactly; JPEG may differ by up to 6 per channel at the block
        // centres.
        const int tolerance = c.lossy ? 6 : 0;
        const int difference = MaxDifference(written, page, c.lossy);
        EXPECT_GE(difference, 0);  // -1: the sizes differ
        EXPECT_LE(difference, tolerance);

        CImage reloaded;
        ASSERT_EQ(reloaded.Load(Wide(pageFile).c_str()), S_OK);
        EXPECT_EQ(reloaded.GetWidth(), page.width());
        EXPECT_EQ(reloaded.GetHeight(), page.height());
        EXPECT_EQ(reloaded.GetBPP(), 32);
        EXPECT_LE(MaxDifference(DrawnPixels(reloaded), page, c.lossy), tolerance);

        // In the first case both names are "page.png", so the set holds one name: the page
        // replaced the temporary file, and no helper file was left behind in any case.
        std::set<std::string> expected{"page.png", fs::u8path(c.pageName).filename().string()};
        EXPECT_EQ(Listing(m_folder), expected);
        fs::remove(pageFile);
        fs::remove(temporary);
    }
}

TEST_F(ImageTest, PageWriterWithoutASourceWritesOnePixel)
{
    // Text in a file with an image extension, so the writer meets a source that exists but does
    // not decode, as well as one that is missing.
    WriteBytes(Path("not-an-image.png"), "plain text");
    for (const char* name : {"one.png", "one.jpg", "one.bmp"}) {
        for (const char* source : {"missing.png", "not-an-image.png"}) {
            SCOPED_TRACE(std::string(source) + " -> " + name);
            EXPECT_EQ(WritePage(Wide(Path(source)), Wide(Path(name))), S_OK);
            // An empty source still yields a saved page, 1 x 1 in every format, and not a failure.
            EXPECT_EQ(ReadBack(Path(name)).size(), QSize(1, 1));
        }
    }
}

TEST_F(ImageTest, ExtensionChoosesTheEncoderWhateverItsCase)
{
    const QImage pattern = BlockPattern(20, 10);
    HBITMAP bitmap = MakeBitmap(pattern);
    CImage image;
    image.Attach(bitmap);
    // The extension is matched without regard to case ("JfIf", "Rle"), only the text after the
    // last dot counts ("i.j.png"), and non-ASCII names work.
    const std::pair<const char*, const char*> cases[] = {
        {"a.bmp", "bmp"}, {"b.DIB", "bmp"},   {"c.Rle", "bmp"},  {"d.jpg", "jpeg"}, {"e.JPEG", "jpeg"},
        {"f.jpe", "jpeg"}, {"g.JfIf", "jpeg"}, {"h.PNG", "png"}, {"i.j.png", "png"}, {"图像 x.png", "png"},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        // One attached bitmap is saved again and again; Save leaves it attached and usable each
        // time.
        EXPECT_EQ(image.Save(Wide(Path(name)).c_str()), S_OK);
        EXPECT_EQ(Magic(Path(name)), format);
        EXPECT_EQ(ReadBack(Path(name)).size(), pattern.size());
    }
    // A file type given explicitly wins over the extension.
    EXPECT_EQ(image.Save(Wide(Path("k.gif")).c_str(), ImageFormat::PNG), S_OK);
    EXPECT_EQ(Magic(Path("k.gif")), "png");
    image.Detach();
    DeleteObject(bitmap);
}

// MaxImageSide is what each encoder really writes: JPEG a side of its limit but not one pixel
// more, PNG and BMP longer sides; no encoder, no side.
TEST_F(ImageTest, MaxImageSideIsTheLongestSideEachEncoderWrites)
{
    // For JPEG names the limit is 65500 whatever the case of the extension; a name with no encoder
    // gives 0.
    EXPECT_EQ(MaxImageSide(u"/out/0.jpg"), 65500);
    EXPECT_EQ(MaxImageSide(u"/out/0.JFIF"), 65500);
    EXPECT_EQ(MaxImageSide(u"/out/0.gif"), 0);
    // Only the last path component's extension counts: a folder called "out.png" does not make its
    // file a PNG.
    EXPECT_EQ(MaxImageSide(u"/out.png/0"), 0);
    const struct {
        const char* name;
        int width;
        int height;
        HRESULT result;
    } cases[] = {
        {"wide.jpg", 65500, 2, S_OK},  {"tall.jpg", 2, 65500, S_OK},  {"wider.jpg", 65501, 2, E_FAIL},
        {"taller.jpg", 2, 65501, E_FAIL}, {"wider.png", 65501, 2, S_OK}, {"wider.bmp", 65501, 2, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name = Wide(Path(c.name));
        const int side = MaxImageSide(name.c_str());
        // Ties MaxImageSide to Save: a save must succeed exactly when both sides are within the
        // returned side, so for PNG and BMP the side must be at least 65501.
        EXPECT_EQ(c.result == S_OK, c.width <= side && c.height <= side);
        QImage pixels(c.width, c.height, QImage::Format_RGB32);
        pixels.fill(Qt::white);
        // A 65501 x 2 bitmap is built through Qt's PNG writer, so Qt must be able to write that
        // width.
        HBITMAP bitmap = MakeBitmap(pixels);
        CImage image;
        image.Attach(bitmap);
        EXPECT_EQ(image.Save(name.c_str()), c.result);
        // A refused save must leave no file at all, not an empty or partial one.
        EXPECT_EQ(fs::exists(Path(c.name)), c.result == S_OK);
        image.Detach();
        DeleteObject(bitmap);
    }
}

TEST_F(ImageTest, UnknownExtensionFailsAndWritesNothing)
{
    HBITMAP bitmap = MakeBitmap(BlockPattern(8, 8));
    CImage image;
    image.Attach(bitmap);
    fs::create_directory(Path("folder.png"));
    const std::set<std::string> before = Listing(m_folder);
    // Names without a known extension, among them no extension, a trailing dot, an extra suffix
    // and a path inside a folder that merely ends in ".png", each fail.
    for (const char* name : {"x.gif", "x.tif", "x", "x.", "x.png.txt", "x.jpgx", ".png2", "folder.png/x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(image.Save(Wide(Path(name)).c_str()), E_FAIL);
    }
    // Comparing with the listing taken before proves that failed saves left neither target nor
    // helper files.
    EXPECT_EQ(Listing(m_folder), before);
    EXPECT_TRUE(fs::is_empty(Path("folder.png")));
    image.Detach();
    DeleteObject(bitmap);

    // A CImage that never held a bitmap cannot be saved, and it creates no file either.
    CImage empty;
    EXPECT_EQ(empty.Save(Wide(Path("empty.png")).c_str()), E_FAIL);
    EXPECT_EQ(Listing(m_folder), before);
}

TEST_F(ImageTest, FailedSaveLeavesTheExistingFileAndNoStrayFile)
{
    // Big enough, and random enough, that no encoder gets it under the file size limit below.
    HBITMAP bitmap = MakeBitmap(Noise(300, 200));
    CImage image;
    image.Attach(bitmap);

    // The disk fills up during the write: simulated with a file size limit.
    struct rlimit saved {};
    // The current limits are kept so that the limit can be lowered for the save alone and then
    // restored exactly.
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the size limit raises SIGXFSZ, which would end the process by default; ignored,
    // the write fails with an error that Save must report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const char* name : {"old.png", "old.jpg", "old.bmp"}) {
        SCOPED_TRACE(name);
        WriteBytes(Path(name), "the page written before");
        struct rlimit limit = saved;
        // 4096 bytes is far below what 300 x 200 noise needs in any of the three encodings.
        limit.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const HRESULT result = image.Save(Wide(Path(name)).c_str());
        // The limit is restored at once, before any check, so the test's own file work afterwards
        // is not cut short.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(ReadBytes(Path(name)), "the page written before");
        fs::remove(Path(name));
        // After the target is removed the folder must be empty: the failed save left no partly
        // written helper file.
        EXPECT_TRUE(fs::is_empty(m_folder));
    }
    std::signal(SIGXFSZ, previousHandler);

    // The target cannot be replaced (it is a folder), or its folder does not exist.
    fs::create_directory(Path("page.bmp"));
    WriteBytes(Path("page.bmp") / "inside", "x");
    EXPECT_EQ(image.Save(Wide(Path("page.bmp")).c_str()), E_FAIL);
    EXPECT_EQ(image.Save(Wide(Path("no such folder/page.bmp")).c_str()), E_FAIL);
    // Neither failed save changed the folder: only the "page.bmp" folder remains, and its file is
    // untouched.
    EXPECT_EQ(Listing(m_folder), std::set<std::string>{"page.bmp"});
    EXPECT_EQ(Listing(Path("page.bmp")), std::set<std::string>{"inside"});

    image.Detach();
    DeleteObject(bitmap);
}

TEST_F(ImageTest, FailedLoadLeavesTheImageEmptyAndNoFileOpen)
{
    const fs::path good = Path("good.png");
    ASSERT_TRUE(BlockPattern().save(QString::fromStdString(good.string()), "PNG"));
    const std::string png = ReadBytes(good);
    WriteBytes(Path("empty.png"), "");
    WriteBytes(Path("text.png"), "not an image at all");
    WriteBytes(Path("truncated.png"), png.substr(0, png.size() / 2));
    WriteBytes(Path("header-only.jpg"), "\xFF\xD8\xFF\xE0");
    fs::create_directory(Path("folder.png"));

    HDC screen = GetDC(nullptr);
    for (const char* name :
         {"missing.png", "empty.png", "text.png", "truncated.png", "header-only.jpg", "folder.png"}) {
        SCOPED_TRACE(name);
        CImage image;
        // Each case starts from a loaded image, so the check below shows that a failed load clears
        // the earlier content and does not keep it.
        ASSERT_EQ(image.Load(Wide(good).c_str()), S_OK);
        // Counted after the good load, so any descriptor the failed load leaves open changes the
        // count.
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(image.Load(Wide(Path(name)).c_str()), E_FAIL);
        EXPECT_TRUE(image.IsNull());
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetBPP(), 0);
        // Drawing a cleared image must fail, not draw the earlier picture.
        EXPECT_FALSE(image.Draw(screen, RECT{0, 0, 1, 1}));
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    ReleaseDC(nullptr, screen);
    // A successful load holds nothing open either; the file can go at once.
    const int descriptors = OpenDescriptors();
    CImage image;
    EXPECT_EQ(image.Load(Wide(good).c_str()), S_OK);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(ImageTest, LoadDecodesCommonKindsAsQtDoes)
{
    // Alpha takes the values 0, 127 and 254 in turn along x, so fully transparent, half and almost
    // opaque pixels all occur.
    QImage alpha(40, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            alpha.setPixel(x, y, qRgba(x * 6, y * 12, 90, (x % 3) * 127));
    QImage gray = BlockPattern().convertToFormat(QImage::Format_Grayscale8);
    QImage indexed = BlockPattern().convertToFormat(QImage::Format_Indexed8);
    QImage deep = BlockPattern().convertToFormat(QImage::Format_RGBA64);

    struct Case {
        const char* name;
        QImage image;
        const char* format;
        int tolerance;
    };
    const Case cases[] = {
        {"rgb.png", BlockPattern(), "PNG", 0},   {"alpha.png", alpha, "PNG", 0},
        {"gray.png", gray, "PNG", 0},            {"indexed.png", indexed, "PNG", 0},
        {"deep.png", deep, "PNG", 0},            {"photo.jpg", Noise(50, 30), "JPEG", 1},
        {"picture.bmp", BlockPattern(), "BMP", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = QString::fromStdString(Path(c.name).string());
        ASSERT_TRUE(c.image.save(file, c.format));
        // The file is read back with Qt, so the comparison uses Qt's decoding of the same bytes,
        // which for JPEG is not the source pixels.
        QImage expected(file);
        ASSERT_FALSE(expected.isNull());
        // Colour channels only: transparent pixels keep their colour when drawn.
        expected = expected.convertToFormat(QImage::Format_ARGB32);
        expected.reinterpretAsFormat(QImage::Format_RGB32);

        CImage image;
        ASSERT_EQ(image.Load(Wide(Path(c.name)).c_str()), S_OK);
        // Every kind, gray, indexed, 16-bit and JPEG alike, is expected to load as 32 bits per
        // pixel.
        EXPECT_EQ(image.GetBPP(), 32);
        const int difference = MaxDifference(DrawnPixels(image), expected);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
    }
}

TEST_F(ImageTest, SavingAnImageWithTransparencyKeepsItsAlpha)
{
    // A partial alpha of 77 checks that the value is kept, not just whether a pixel is opaque.
    const QRgb color = qRgba(10, 200, 30, 77);
    QImage rgba(9, 4, QImage::Format_ARGB32);
    rgba.fill(color);
    QImage palette(9, 4, QImage::Format_Indexed8);  // transparency in a tRNS chunk
    palette.setColorTable({qRgb(1, 2, 3), color});
    // Every pixel uses index 1, the colour whose alpha the PNG holds in its transparency chunk.
    palette.fill(1);
    for (const QImage& source : {rgba, palette}) {
        ASSERT_TRUE(source.save(QString::fromStdString(Path("in.png").string()), "PNG"));
        CImage image;
        ASSERT_EQ(image.Load(Wide(Path("in.png")).c_str()), S_OK);
        ASSERT_EQ(image.Save(Wide(Path("out.png")).c_str()), S_OK);
        const QImage written = ReadBack(Path("out.png"));
        ASSERT_TRUE(written.hasAlphaChannel());
        // (8, 3) is the last pixel of the 9 x 4 image, so the whole image went through.
        EXPECT_EQ(written.pixel(8, 3), color);
    }
}

TEST_F(ImageTest, AttachNeverOwnsDetachGivesBackDestroyDeletesOnlyLoaded)
{
    HBITMAP bitmap = MakeBitmap(BlockPattern(5, 4));
    BITMAP info{};
    {
        CImage image;
        // The top-down flag does not change the reported size: 5 x 4 stays 5 x 4.
        image.Attach(bitmap, CImage::DIBOR_TOPDOWN);
        EXPECT_FALSE(image.IsNull());
        EXPECT_EQ(static_cast<HBITMAP>(image), bitmap);
        EXPECT_EQ(image.GetWidth(), 5);
        EXPECT_EQ(image.GetHeight(), 4);
        // Destroy drops only the attachment; GetObjectW still succeeding shows the bitmap was not
        // deleted.
        image.Destroy();
        EXPECT_TRUE(image.IsNull());
        EXPECT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
        image.Attach(bitmap);
    }  // going out of scope does not delete an attached bitmap either
    EXPECT_NE(GetObjectW(bitmap, sizeof info, &info), 0);

    const fs::path file = Path("five.png");
    ASSERT_TRUE(BlockPattern(5, 4).save(QString::fromStdString(file.string()), "PNG"));
    HBITMAP loaded = nullptr;
    {
        CImage image;
        ASSERT_EQ(image.Load(Wide(file).c_str()), S_OK);
        // The conversion only reads the handle; the image still owns the loaded bitmap.
        loaded = image;
        // Attach over a loaded bitmap deletes that bitmap, so GetObjectW on the old handle fails
        // next.
        image.Attach(bitmap);  // replaces, and so deletes, the loaded bitmap
        EXPECT_EQ(GetObjectW(loaded, sizeof info, &info), 0);
        EXPECT_EQ(image.Detach(), bitmap);
        EXPECT_TRUE(image.IsNull());

        ASSERT_EQ(image.Load(Wide(file).c_str()), S_OK);
        // After Detach the handle outlives the image's scope, so the caller must delete it, as
        // below.
        loaded = image.Detach();  // now the caller's
    }
    EXPECT_NE(GetObjectW(loaded, sizeof info, &info), 0);
    EXPECT_TRUE(DeleteObject(loaded));
    {
        CImage image;
        ASSERT_EQ(image.Load(Wide(file).c_str()), S_OK);
        // Taken without Detach, so the image's destructor deletes this bitmap at the end of the
        // block.
        loaded = image;
    }
    // GetObjectW failing proves the destructor deleted the loaded bitmap.
    EXPECT_EQ(GetObjectW(loaded, sizeof info, &info), 0);

    CImage image;
    // Attaching a handle that was already deleted leaves the image null, not holding a dead
    // handle.
    image.Attach(loaded);  // stale
    EXPECT_TRUE(image.IsNull());
    EXPECT_TRUE(DeleteObject(bitmap));
    // Same for the attached bitmap once it has been deleted.
    image.Attach(bitmap);
    EXPECT_TRUE(image.IsNull());
}

// PNG files made byte by byte, so that the row filters, the chunks and the damage are ours to
// choose; zlib streams from Qt.
std::uint32_t Crc32(const std::string& bytes)
{
    // Starts from all ones and is inverted at the end, computed one bit at a time, as PNG chunk
    // CRCs are; the result is written big-endian after each chunk.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant
        // is XORed in only for a set bit, with no branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string Be32(std::uint32_t v)
{
    // Most significant byte first, the byte order PNG uses for lengths, sizes and CRCs.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& body)
{
    // The CRC covers type and body but not the length, as a PNG chunk requires.
    return Be32(std::uint32_t(body.size())) + type + body + Be32(Crc32(type + body));
}

std::string Zlib(const std::string& bytes)
{
    const QByteArray packed = qCompress(reinterpret_cast<const uchar*>(bytes.data()), qsizetype(bytes.size()), 6);
    // qCompress puts a 4-byte big-endian length before the zlib stream; an IDAT must hold the zlib
    // stream alone.
    return packed.mid(4).toStdString();  // without Qt's length prefix
}

const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

std::string Ihdr(std::uint32_t width, std::uint32_t height, bool alpha)
{
    // The brace list makes five bytes: bit depth 8, colour type 6 for RGBA or 2 for RGB, then
    // compression, filter and interlace all 0.
    return Chunk("IHDR", Be32(width) + Be32(height) + std::string{8, char(alpha ? 6 : 2), 0, 0, 0});
}

// The image's rows as RGB or RGBA bytes, row y filtered with filters[y % size].
std::string FilteredRows(const QImage& image, bool alpha, const std::vector<int>& filters)
{
    // Bytes per pixel, which is also how far back the left neighbour a and the upper-left c lie
    // within a row.
    const int bpp = alpha ? 4 : 3;
    const int rowBytes = image.width() * bpp;
    std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
    std::string out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const std::uint8_t channels[4] = {std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)),
                                              std::uint8_t(qAlpha(p))};
            std::copy(channels, channels + bpp, row.begin() + x * bpp);
        }
        // Filters repeat over the rows: with {4, 0, 3, 1, 2}, row 5 uses 4 again; each row begins
        // with its filter byte.
        const int filter = filters[y % filters.size()];
        out += char(filter);
        for (int i = 0; i < rowBytes; ++i) {
            // Pixels left of the first one and the row above the first row count as 0, which is
            // why above starts zeroed.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above[i];
            const int c = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            if (filter == 1) {
                predicted = a;
            } else if (filter == 2) {
                predicted = b;
            } else if (filter == 3) {
                // The values are not negative, so / 2 rounds down, as the average filter requires.
                predicted = (a + b) / 2;
            } else if (filter == 4) {
                // The Paeth predictor picks whichever of a, b, c is closest to a + b - c,
                // preferring a, then b, on ties.
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The difference wraps modulo 256: a byte of 10 predicted as 250 is stored as 16.
            out += char(std::uint8_t(row[i] - predicted));
        }
        // The unfiltered row becomes the next row's "above", since filters predict from raw bytes,
        // not filtered ones.
        above = row;
    }
    return out;
}

// IHDR, an optional pHYs, the zlib stream cut into `parts` IDAT chunks, IEND.
std::string SimplePng(int width, int height, bool alpha, const std::string& zlib, int parts = 1, bool phys = false)
{
    std::string png = kPngSignature + Ihdr(width, height, alpha);
    if (phys)
        png += Chunk("pHYs", Be32(5669) + Be32(5669) + std::string(1, '\1'));
    // The +1 keeps the part above zero when the stream is shorter than parts; e.g. 100 bytes in 3
    // parts gives IDATs of 34, 34 and 32.
    const std::size_t part = zlib.size() / parts + 1;
    for (std::size_t done = 0; done < zlib.size(); done += part)
        png += Chunk("IDAT", zlib.substr(done, part));
    return png + Chunk("IEND", "");
}

QImage RandomImage(int width, int height, bool alpha, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // For alpha images alpha is random too; otherwise each random pixel is forced opaque.
    const std::uint32_t opaque = alpha ? 0 : 0xFF000000u;
    // Where (x / 5 + y) % 3 is 0 the pixel is opaque white: runs of five on row 0 at x 0 to 4, 15
    // to 19 and so on, shifting each row.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)  // runs of one colour too, as on a page
            image.setPixel(x, y, (x / 5 + y) % 3 == 0 ? 0xFFFFFFFFu : std::uint32_t(random()) | opaque);
    return image;
}

// Exact, alpha included.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

TEST_F(ImageTest, PngRowFiltersAreUndoneForRgbAndRgba)
{
    const std::vector<std::vector<int>> filterRuns = {{0}, {1}, {2}, {3}, {4}, {4, 0, 3, 1, 2}};
    for (const bool alpha : {false, true}) {
        for (const int width : {3, 37}) {  // under one group of four pixels, and groups with a rest
            const QImage pixels = RandomImage(width, 23, alpha, unsigned(width));
            for (std::size_t f = 0; f < filterRuns.size(); ++f) {
                SCOPED_TRACE(testing::Message() << (alpha ? "RGBA" : "RGB") << " width " << width << " filters #" << f);
                // Only the mixed filter run is split into 3 IDATs and gets a pHYs chunk; the
                // others use one IDAT without pHYs.
                const int parts = f == filterRuns.size() - 1 ? 3 : 1;  // the last with pHYs, several IDAT
                const std::string rows = FilteredRows(pixels, alpha, filterRuns[f]);
                WriteBytes(Path("filtered.png"), SimplePng(width, 23, alpha, Zlib(rows), parts, parts > 1));
                CImage image;
                ASSERT_EQ(image.Load(Wide(Path("filtered.png")).c_str()), S_OK);
                EXPECT_EQ(MaxDifference(DrawnPixels(image), pixels), 0);
                // Alpha by way of our writer and Qt's reader.
                ASSERT_EQ(image.Save(Wide(Path("saved.png")).c_str()), S_OK);
                const QImage saved = ReadBack(Path("saved.png"));
                // An opaque image must be written without an alpha channel, and an RGBA one with
                // it.
                EXPECT_EQ(saved.hasAlphaChannel(), alpha);
                EXPECT_TRUE(SamePixels(saved.convertToFormat(pixels.format()), pixels));
            }
        }
    }
}

TEST_F(ImageTest, PngFilesWeWriteReadBackExactly)
{
    // Large enough for several IDAT chunks and for page-size buffers.
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const QImage pixels = RandomImage(1100, 700, alpha, 3);
        const fs::path file = Path("big.png");
        ASSERT_TRUE(pixels.save(QString::fromStdString(file.string()), "PNG"));
        CImage image;
        ASSERT_EQ(image.Load(Wide(file).c_str()), S_OK);
        ASSERT_EQ(image.Save(Wide(Path("again.png")).c_str()), S_OK);
        const std::string written = ReadBytes(Path("again.png"));
        // More than 1 MiB of random pixels, so the writer needs several IDAT chunks.
        EXPECT_GT(written.size(), std::size_t(1) << 20);
        // An ordinary PNG: 8 bits per channel, RGB or RGBA, as IHDR says.
        ASSERT_GT(written.size(), std::size_t(26));
        // 8 signature bytes and the 4-byte length put the first chunk's type at 12; IHDR must come
        // first.
        EXPECT_EQ(written.substr(12, 4), "IHDR");
        // The IHDR body starts at 16 after the type, so width and height fill 16 to 23, the bit
        // depth is at 24 and the colour type at 25.
        EXPECT_EQ(int(written[24]), 8);
        EXPECT_EQ(int(written[25]), alpha ? 6 : 2);
        EXPECT_TRUE(SamePixels(ReadBack(Path("again.png")).convertToFormat(pixels.format()), pixels));
        CImage reloaded;
        ASSERT_EQ(reloaded.Load(Wide(Path("again.png")).c_str()), S_OK);
        ASSERT_EQ(reloaded.Save(Wide(Path("again.bmp")).c_str()), S_OK);
        EXPECT_EQ(MaxDifference(ReadBack(Path("again.bmp")), pixels), 0);
    }
}

TEST_F(ImageTest, DamagedPngsFailToLoad)
{
    const QImage pixels = RandomImage(37, 23, false, 5);
    const std::string rows = FilteredRows(pixels, false, {4, 0, 3, 1, 2});
    const std::string good = SimplePng(37, 23, false, Zlib(rows), 2);
    // IEND is 12 bytes with an empty body, so this is where the last IDAT ends.
    const std::size_t iend = good.size() - 12;

    std::string badFilter = rows;
    // Each RGB row is 1 filter byte plus 37 * 3 = 111 pixel bytes, so 3 * 112 is row 3's filter
    // byte; 5 is outside filters 0 to 4.
    badFilter[3 * (37 * 3 + 1)] = 5;
    std::string reservedBlock = Zlib(rows);
    // Byte 2 is the first deflate block header after the 2-byte zlib header; setting its two type
    // bits gives block type 3, which deflate does not allow.
    reservedBlock[2] = char(reservedBlock[2] | 0x06);  // block type 3
    std::string crcIhdr = good, crcIdat = good;
    // 8 signature bytes, 8 bytes of length and type, 13 bytes of body: this is the first byte of
    // IHDR's CRC.
    crcIhdr[8 + 8 + 13] ^= 1;
    // The last byte before IEND is the final byte of the last IDAT's CRC.
    crcIdat[iend - 1] ^= 1;

    const std::pair<const char*, std::string> cases[] = {
        {"CRC of IHDR", crcIhdr},
        {"CRC of IDAT", crcIdat},
        {"unknown row filter", SimplePng(37, 23, false, Zlib(badFilter))},
        {"rows missing", SimplePng(37, 23, false, Zlib(rows.substr(0, rows.size() - (37 * 3 + 1))))},
        {"reserved block type", SimplePng(37, 23, false, reservedBlock)},
        {"far larger than its data", SimplePng(16000, 16000, false, Zlib(rows))},
        {"IHDR not first", kPngSignature + Chunk("pHYs", std::string(9, '\0')) + good.substr(8)},
        {"no IDAT", kPngSignature + Ihdr(37, 23, false) + Chunk("IEND", "")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteBytes(Path("damaged.png"), bytes);
        CImage image;
        EXPECT_EQ(image.Load(Wide(Path("damaged.png")).c_str()), E_FAIL);
        EXPECT_TRUE(image.IsNull());
    }
    // Cut anywhere before the end of the image data.
    for (std::size_t size = 0; size < iend; ++size) {
        WriteBytes(Path("cut.png"), good.substr(0, size));
        CImage image;
        ASSERT_EQ(image.Load(Wide(Path("cut.png")).c_str()), E_FAIL) << "cut at " << size;
    }
}

TEST_F(ImageTest, RandomlyDamagedPngsLoadOrFailWithoutHarm)
{
    const QImage pixels = RandomImage(37, 23, true, 9);
    const std::string good = SimplePng(37, 23, true, Zlib(FilteredRows(pixels, true, {4, 0, 3, 1, 2})), 2, true);
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // Between 1 and 4 random bytes change, never inside the 8-byte signature, so the file is
        // still recognised as PNG.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            bytes[8 + random() % (bytes.size() - 8)] = char(random());
        if (round % 2 == 0) {
            // Put every CRC right again, so the damage reaches the image data.
            for (std::size_t pos = 8; pos + 12 <= bytes.size();) {
                // Reads the chunk's big-endian length; pos starts at 8, just past the signature.
                const std::uint32_t length = (std::uint32_t(std::uint8_t(bytes[pos])) << 24) |
                                             (std::uint32_t(std::uint8_t(bytes[pos + 1])) << 16) |
                                             (std::uint32_t(std::uint8_t(bytes[pos + 2])) << 8) |
                                             std::uint8_t(bytes[pos + 3]);
                // A length damaged past the end stops the repair; later chunks keep their old
                // CRCs.
                if (length > bytes.size() - pos - 12)
                    break;
                // The new CRC is computed over type and body, 4 + length bytes from pos + 4, and
                // written over the old one.
                bytes.replace(pos + 8 + length, 4, Be32(Crc32(bytes.substr(pos + 4, 4 + length))));
                pos += 12 + length;
            }
        }
        WriteBytes(Path("mutated.png"), bytes);
        CImage image;
        // A damaged file may either load or fail; when it loads, reading every pixel must work.
        if (image.Load(Wide(Path("mutated.png")).c_str()) == S_OK)
            DrawnPixels(image);  // every pixel is there to be read
    }
}

TEST_F(ImageTest, DrawingOnACopyLeavesTheOtherAlone)
{
    // The page writer's copy of the whole image; then each side is drawn on in turn.
    const QImage pixels = RandomImage(90, 70, false, 1);
    const auto colorAt = [&pixels](int x, int y) {
        const QRgb p = pixels.pixel(x, y);
        return RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
    };
    HBITMAP source = MakeBitmap(pixels);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, 90, 70);
    HGDIOBJ previous = SelectObject(memory, surface);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT all{0, 0, 90, 70};
    const RECT corner{0, 0, 10, 10};
    CImage image;
    image.Attach(source);
    // Draw copies pixels onto the surface; the fill below changes only the surface.
    EXPECT_TRUE(image.Draw(memory, all));
    EXPECT_NE(FillRect(memory, &corner, red), 0);
    // The source still matches the original pixels after the surface was drawn on.
    EXPECT_EQ(MaxDifference(DrawnPixels(image), pixels), 0);  // the source kept its pixels
    EXPECT_EQ(GetPixel(memory, 0, 0), RGB(255, 0, 0));
    // RECT excludes its right and bottom edges, so (10, 10) lies outside the 10 x 10 corner and
    // keeps its drawn colour.
    EXPECT_EQ(GetPixel(memory, 10, 10), colorAt(10, 10));

    EXPECT_TRUE(image.Draw(memory, all));
    HDC other = CreateCompatibleDC(screen);
    // The attached source is selected into a second DC while still attached, so the source itself
    // can be drawn on.
    HGDIOBJ otherPrevious = SelectObject(other, source);
    EXPECT_NE(FillRect(other, &corner, red), 0);  // now on the source
    EXPECT_EQ(GetPixel(other, 0, 0), RGB(255, 0, 0));
    // The surface still has the colour drawn from the source: filling the source did not reach the
    // copy.
    EXPECT_EQ(GetPixel(memory, 0, 0), colorAt(0, 0));
    SelectObject(other, otherPrevious);
    DeleteDC(other);

    image.Detach();
    SelectObject(memory, previous);
    DeleteObject(red);
    DeleteDC(memory);
    DeleteObject(surface);
    DeleteObject(source);
    ReleaseDC(nullptr, screen);
}

TEST_F(ImageTest, NewBitmapsAreSavedBlackAndWholeFillsInTheirColour)
{
    // Small and page-size bitmaps take different memory.
    for (const QSize size : {QSize(5, 3), QSize(1000, 800)}) {
        SCOPED_TRACE(size.width());
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, size.width(), size.height());
        CImage image;
        image.Attach(bitmap);
        // A compatible bitmap that was never drawn on is saved as black.
        ASSERT_EQ(image.Save(Wide(Path("new.bmp")).c_str()), S_OK);
        QImage black(size, QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_TRUE(SamePixels(ReadBack(Path("new.bmp")).convertToFormat(QImage::Format_RGB32), black));

        HGDIOBJ previous = SelectObject(memory, bitmap);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        const RECT all{0, 0, size.width(), size.height()};
        const RECT first{0, 0, 1, 1};
        EXPECT_NE(FillRect(memory, &all, blue), 0);
        EXPECT_NE(FillRect(memory, &all, green), 0);
        // Each fill covers the one before; the last covers only pixel (0, 0), so the image is
        // green except a blue first pixel.
        EXPECT_NE(FillRect(memory, &first, blue), 0);
        ASSERT_EQ(image.Save(Wide(Path("filled.png")).c_str()), S_OK);
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(QColor(0, 255, 0));
        expected.setPixel(0, 0, qRgb(0, 0, 255));
        EXPECT_TRUE(SamePixels(ReadBack(Path("filled.png")).convertToFormat(QImage::Format_RGB32), expected));

        image.Detach();
        SelectObject(memory, previous);
        DeleteObject(blue);
        DeleteObject(green);
        DeleteDC(memory);
        DeleteObject(bitmap);
        ReleaseDC(nullptr, screen);
    }
}

}  // namespace
