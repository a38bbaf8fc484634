// The job folder: a folder of its own for every job, and only inside the output folder.
#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/job_folder.h"
#include "engine_harness.h"
#include "fixtures/documents.h"

namespace {

std::string Utf8(const CString& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return bytes;
}

// Jobs started in the same second, in as many threads at once, each get a folder of their
// own; two of them then convert documents of the same names, and neither touches the other's.
TEST(JobFolder, JobsStartedAtOneMomentGetFoldersOfTheirOwn)
{
    ScratchFolder scratch;
    const fs::path out = scratch.path() / "out";
    fs::create_directory(out);
    const CString name = MakeResultFolderName(CTime(1615248307));

    constexpr int kJobs = 8;
    std::vector<CString> folders(kJobs);
    std::mutex mutex;
    std::condition_variable go;
    int ready = 0;
    std::vector<std::thread> starts;
    for (int i = 0; i < kJobs; ++i) {
        starts.emplace_back([&, i] {
            {
                std::unique_lock lock(mutex);
                ++ready;
                go.notify_all();
                go.wait(lock, [&] { return ready == kJobs; });
            }
            folders[static_cast<std::size_t>(i)] = CreateJobFolder(Wide(out), name);
        });
    }
    for (auto& start : starts) start.join();

    std::set<std::string> expected;
    const std::string base = Utf8(name);
    expected.insert(base);
    for (int k = 2; k <= kJobs; ++k) expected.insert(base + " (" + std::to_string(k) + ")");
    std::set<std::string> made;
    for (const CString& folder : folders) {
        ASSERT_FALSE(folder.IsEmpty());
        const fs::path path(Utf8(folder));
        EXPECT_EQ(path.parent_path(), out);
        made.insert(path.filename().string());
    }
    EXPECT_EQ(made, expected) << "every job a folder of its own";
    EXPECT_EQ(FileNames(out), expected);

    fs::create_directories(scratch.path() / "a");
    fs::create_directories(scratch.path() / "b");
    fixtures::WritePdf(scratch.path() / "a" / "report.pdf", fixtures::Pages(3));
    fixtures::WritePdf(scratch.path() / "b" / "report.pdf", fixtures::Pages(1, fixtures::kA4));
    const fs::path first(Utf8(folders[0]));
    const fs::path second(Utf8(folders[1]));
    const JobResult one = RunJob({scratch.path() / "a" / "report.pdf"}, first, 1, u".png");
    const JobResult two = RunJob({scratch.path() / "b" / "report.pdf"}, second, 1, u".png");
    EXPECT_EQ(one.posts, (std::vector<std::pair<long long, long long>>{{0, 0}, {-1, 0}}));
    EXPECT_EQ(two.posts, (std::vector<std::pair<long long, long long>>{{0, 0}, {-1, 0}}));
    EXPECT_EQ(FileNames(first / "report_pdf"), (std::set<std::string>{"0.png", "1.png", "2.png"}));
    EXPECT_EQ(FileNames(second / "report_pdf"), std::set<std::string>{"0.png"});
    EXPECT_EQ(QImage(QString::fromStdString((first / "report_pdf" / "0.png").string())).size(), QSize(612, 792));
    EXPECT_EQ(QImage(QString::fromStdString((second / "report_pdf" / "0.png").string())).size(), QSize(595, 842));
}

// Only an existing output folder takes a job folder; otherwise nothing is made anywhere.
TEST(JobFolder, IsMadeOnlyInsideAnExistingOutputFolder)
{
    ScratchFolder scratch;
    const fs::path out = scratch.path() / "out";
    fs::create_directory(out);
    std::ofstream(scratch.path() / "a file") << "not a folder";
    // A name of this test's own, so that nothing else can have made it at the root.
    const std::string name = "转换结果-folivant-test-" + std::to_string(::getpid());
    std::ofstream(out / (name + " (2)")) << "a file in the way";
    fs::create_directory(out / name);

    const struct {
        std::string output;
        std::string expected;  // empty: no job folder
    } cases[] = {
        {out.string(), out.string() + "/" + name + " (3)"},  // the name and " (2)" are taken
        {out.string() + "/", out.string() + "//" + name + " (3)"},  // a separator at the end stays
        {"", ""},                                            // not the root of the file system
        {(scratch.path() / "gone").string(), ""},
        {(scratch.path() / "gone" / "deeper").string(), ""},
        {(scratch.path() / "a file").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.output + "'");
        const CString folder = CreateJobFolder(Wide(c.output), Wide(name));
        EXPECT_EQ(Utf8(folder), c.expected);
        if (!c.expected.empty()) {
            EXPECT_TRUE(fs::is_directory(c.expected));
            fs::remove(c.expected);
        }
    }
    EXPECT_FALSE(fs::exists(fs::path("/") / name));
    EXPECT_FALSE(fs::exists(scratch.path() / "gone"));
    EXPECT_EQ(FileNames(out), (std::set<std::string>{name, name + " (2)"}));
}

}  // namespace
