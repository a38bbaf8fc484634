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
