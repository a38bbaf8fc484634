// The page writer on its own: what it does with files it cannot use.
#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include "engine/page_image_writer.h"
#include "engine_harness.h"
#include "platform/testing.h"

namespace {

class PageWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::testing::SetMessageBoxHandler([this](const platform::testing::MessageBoxCall& call) {
            boxes.push_back(call.text);
            return IDOK;
        });
    }
    void TearDown() override { platform::testing::SetMessageBoxHandler(nullptr); }

    fs::path WritePng(const std::string& name, QColor colour)
    {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(colour);
        const fs::path path = scratch.path() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }

    ScratchFolder scratch;
    std::vector<std::u16string> boxes;
};

TEST_F(PageWriter, CopiesThePageInTheChosenFormat)
{
    const fs::path png = WritePng("0.png", QColor(10, 200, 30));
    ASSERT_TRUE(SavePageImage(Wide(png), Wide(scratch.path() / "0.BMP")));
    const QImage written(QString::fromStdString((scratch.path() / "0.BMP").string()));
    EXPECT_EQ(written.size(), QSize(30, 20));
    EXPECT_EQ(written.pixelColor(29, 19), QColor(10, 200, 30));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PageWriter, UnreadableTemporaryFileWritesNoPageFile)
{
    const fs::path bad = scratch.path() / "0.png";
    std::ofstream(bad) << "not an image";
    const struct {
        fs::path source;
    } cases[] = {{bad}, {scratch.path() / "missing.png"}};
    for (const auto& c : cases) {
        boxes.clear();
        EXPECT_FALSE(SavePageImage(Wide(c.source), Wide(scratch.path() / "0.jpg")));
        EXPECT_EQ(boxes, std::vector<std::u16string>{u"Image save failed!"});
        EXPECT_FALSE(fs::exists(scratch.path() / "0.jpg"));
    }
}

TEST_F(PageWriter, FailedSaveLeavesNothingBehind)
{
    const fs::path png = WritePng("0.png", Qt::red);
    fs::create_directory(scratch.path() / "0.jpg");  // in the way of the page file

    EXPECT_FALSE(SavePageImage(Wide(png), Wide(scratch.path() / "0.jpg")));

    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Image save failed!"});
    EXPECT_EQ(FileNames(scratch.path()), (std::set<std::string>{"0.png", "0.jpg"}));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "0.jpg"));
    EXPECT_FALSE(QImage(QString::fromStdString(png.string())).isNull());
}

TEST_F(PageWriter, PngReplacesTheTemporaryFileOfTheSameName)
{
    const fs::path png = WritePng("3.png", Qt::blue);
    ASSERT_TRUE(SavePageImage(Wide(png), Wide(png)));
    EXPECT_EQ(FileNames(scratch.path()), std::set<std::string>{"3.png"});
    EXPECT_EQ(QImage(QString::fromStdString(png.string())).pixelColor(0, 0), QColor(Qt::blue));
}

}  // namespace

namespace {

// The size check that runs before a page is rendered: the image class's pixel count, and each
// encoder's longest side, whatever the extension's case.
TEST(PageImageFits, TakesWhatTheImageClassAndTheEncoderTake)
{
    const struct {
        long long width;
        long long height;
        const char16_t* name;
        bool fits;
    } cases[] = {
        {1836, 2376, u"/out/0.jpg", true},
        {16384, 16384, u"/out/0.png", true},    // 2^28 pixels, the image class's limit
        {16384, 16385, u"/out/0.png", false},
        {16385, 16384, u"/out/0.bmp", false},
        {43200, 43200, u"/out/0.jpg", false},   // 14400 points at 216 dpi
        {65500, 4096, u"/out/0.jpg", true},     // JPEG's longest side
        {65501, 100, u"/out/0.jpg", false},
        {100, 65501, u"/out/0.JPEG", false},
        {65501, 100, u"/out/0.png", true},
        {100, 65501, u"/out/0.bmp", true},
        {1LL << 28, 1, u"/out/0.png", true},
        {(1LL << 28) + 1, 1, u"/out/0.bmp", false},
        {1LL << 40, 1LL << 40, u"/out/0.png", false},  // no overflow on the way
        {20000, 20000, u"/out/0.gif", false},  // no encoder: still no more pixels than an image holds
        {65501, 100, u"/out/0.gif", true},     // the save tells of the extension
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                     QString::fromStdU16String(c.name).toStdString());
        EXPECT_EQ(PageImageFits(c.width, c.height, CString(c.name)), c.fits);
    }
}

}  // namespace
