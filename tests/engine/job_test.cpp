// Conversion jobs end to end: the worker, the renderer and the page writer together.
#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/document_renderer.h"
#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/job_worker.h"
#include "engine/phase_timing.h"
#include "engine_harness.h"
#include "fixtures/documents.h"
#include "platform/testing.h"

namespace {

using Posts = std::vector<std::pair<long long, long long>>;

std::set<std::string> PageNames(int count, const std::string& ext)
{
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) names.insert(std::to_string(i) + ext);
    return names;
}

// Peak signal-to-noise ratio of a page file against MuPDF's own render of the page.
double Psnr(const QImage& file, const fixtures::RgbImage& reference)
{
    const QImage rgb = file.convertToFormat(QImage::Format_RGB888);
    double squared = 0;
    for (int y = 0; y < reference.height; ++y) {
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < reference.width * 3; ++x) {
            const double d = double(row[x]) - double(reference.rgb[std::size_t(y) * reference.width * 3 + x]);
            squared += d * d;
        }
    }
    const double mse = squared / (double(reference.width) * reference.height * 3);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// Counts the pages that MuPDF rendered, through the engine's phase marks.
class RenderCount {
public:
    RenderCount()
    {
        s_rendered = 0;
        g_convertPhaseObserver = [](ConvertPhase phase) {
            if (phase == ConvertPhase::Rendered) ++s_rendered;
        };
    }
    ~RenderCount() { g_convertPhaseObserver = nullptr; }
    int rendered() const { return s_rendered; }

private:
    static inline std::atomic<int> s_rendered{0};
};

struct FormatCase {
    std::u16string ext;
    std::string fileExt;
    double minPsnr;  // infinity: lossless
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.fileExt; }
};

class TwelvePages : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TwelvePages, WritesOnePageFilePerPageAndNothingElse)
{
    const FormatCase& format = GetParam();
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "report.pdf";
    fixtures::WritePdf(document, fixtures::Pages(12));

    const JobResult job = RunJob({document}, scratch.path(), 2, format.ext);

    EXPECT_EQ(job.posts, (Posts{{0, 0}, {-1, 0}}));
    EXPECT_TRUE(job.boxes.empty());
    const fs::path folder = scratch.path() / "report_pdf";
    EXPECT_EQ(FileNames(folder), PageNames(12, format.fileExt));
    for (int page : {0, 5, 11}) {
        SCOPED_TRACE(page);
        const QImage image(QString::fromStdString((folder / (std::to_string(page) + format.fileExt)).string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1224, 1584));
        EXPECT_GE(Psnr(image, fixtures::RenderReference(document, page, 2)), format.minPsnr);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TwelvePages,
                         ::testing::Values(FormatCase{u".jpg", ".jpg", 30.0}, FormatCase{u".png", ".png", INFINITY},
                                           FormatCase{u".bmp", ".bmp", INFINITY}),
                         [](const auto& info) { return info.param.fileExt.substr(1); });

TEST(Job, PageSizeFollowsTheLevel)
{
    ScratchFolder scratch;
    const fs::path pdf = scratch.path() / "letter.pdf";
    const fs::path xps = scratch.path() / "letter.xps";
    fixtures::WritePdf(pdf, fixtures::Pages(1));
    fixtures::WriteXps(xps, fixtures::Pages(1));
    const struct {
        int level;
        QSize size;
    } cases[] = {{1, {612, 792}}, {2, {1224, 1584}}, {3, {1836, 2376}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const fs::path jobFolder = scratch.path() / ("job" + std::to_string(c.level));
        fs::create_directory(jobFolder);
        const JobResult job = RunJob({pdf, xps}, jobFolder, c.level, u".png");
        EXPECT_EQ(job.posts, (Posts{{0, 0}, {1, 0}, {-1, 0}}));
        for (const char* folder : {"letter_pdf", "letter_xps"}) {
            const QImage image(QString::fromStdString((jobFolder / folder / "0.png").string()));
            EXPECT_EQ(image.size(), c.size) << folder;
        }
    }
}

TEST(Job, DocumentFolderNames)
{
    ScratchFolder scratch;
    const fs::path docs = scratch.path() / "docs";
    const fs::path other = scratch.path() / "other";
    const fs::path job = scratch.path() / "job";
    fs::create_directories(docs);
    fs::create_directories(other);
    fs::create_directories(job / "keep_pdf");
    std::ofstream(job / "keep_pdf" / "old.txt") << "kept";

    const std::vector<fs::path> documents = {
        docs / "report.pdf", docs / "Report.PDF", docs / "a.b.c.xps", docs / ".pdf",  docs / "report.",
        docs / "README",     "bare.pdf",          other / "report.pdf", docs / "report.xps", docs / "keep.pdf",
    };
    const JobResult result = RunJob(documents, job, 1, u".jpg");

    // None of these files exists: every document fails, in order, and the job still ends.
    Posts expected;
    for (long long i = 0; i < static_cast<long long>(documents.size()); ++i) expected.emplace_back(i, 1);
    expected.emplace_back(-1, 0);
    EXPECT_EQ(result.posts, expected);
    EXPECT_EQ(FileNames(job), (std::set<std::string>{"report_pdf", "Report_PDF", "a.b.c_xps", "_pdf", "report_",
                                                     "README_", "bare_pdf", "report_pdf (2)", "report_xps", "keep_pdf"}));
    EXPECT_EQ(FileNames(job / "keep_pdf"), std::set<std::string>{"old.txt"});
}

TEST(Job, SameNameFromTwoFoldersKeepsBothDocumentsPages)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.path() / "a");
    fs::create_directories(scratch.path() / "b");
    fixtures::WritePdf(scratch.path() / "a" / "report.pdf", fixtures::Pages(3));
    fixtures::WritePdf(scratch.path() / "b" / "report.pdf", fixtures::Pages(1));
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    const JobResult result = RunJob({scratch.path() / "a" / "report.pdf", scratch.path() / "b" / "report.pdf"}, job, 1, u".bmp");

    EXPECT_EQ(result.posts, (Posts{{0, 0}, {1, 0}, {-1, 0}}));
    EXPECT_EQ(FileNames(job / "report_pdf"), PageNames(3, ".bmp"));
    EXPECT_EQ(FileNames(job / "report_pdf (2)"), PageNames(1, ".bmp"));
}

TEST(Job, FailuresEndOnlyTheirDocument)
{
    ScratchFolder scratch;
    const fs::path good = scratch.path() / "good.xps";
    const fs::path empty = scratch.path() / "empty.pdf";
    const fs::path broken = scratch.path() / "broken.pdf";
    const fs::path missing = scratch.path() / "missing.pdf";
    const fs::path badPage = scratch.path() / "badpage.pdf";
    fixtures::WriteXps(good, fixtures::Pages(2));
    fixtures::WritePdfWithoutPages(empty);
    fixtures::WriteBrokenFile(broken);
    fixtures::WritePdfWithUnrenderablePage(badPage, 8, 5);
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);
    std::ofstream(job / "blocked_pdf") << "a file where the folder should go";
    const fs::path blocked = scratch.path() / "blocked.pdf";
    fixtures::WritePdf(blocked, fixtures::Pages(1));

    const JobResult result = RunJob({empty, broken, missing, badPage, blocked, good}, job, 1, u".jpg");

    EXPECT_EQ(result.posts, (Posts{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}, {-1, 0}}));
    EXPECT_NE(result.stderrText.find("page number out of range: 1 (page count 0)\n"), std::string::npos);
    EXPECT_NE(result.stderrText.find("cannot open document: "), std::string::npos);
    EXPECT_NE(result.stderrText.find("cannot render page: "), std::string::npos);
    EXPECT_TRUE(FileNames(job / "empty_pdf").empty());
    EXPECT_TRUE(FileNames(job / "broken_pdf").empty());
    EXPECT_TRUE(FileNames(job / "missing_pdf").empty());
    EXPECT_EQ(FileNames(job / "badpage_pdf"), PageNames(5, ".jpg"));
    EXPECT_TRUE(fs::is_regular_file(job / "blocked_pdf"));
    EXPECT_EQ(FileNames(job / "good_xps"), PageNames(2, ".jpg"));
    EXPECT_TRUE(result.boxes.empty());
}

// A socket file at `path`, bound and left behind.
bool MakeSocket(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

// What is no file fails at once, before MuPDF opens it: a FIFO would keep it waiting for ever,
// /dev/zero reading for ever. The next document still converts.
TEST(Job, WhatIsNoRegularFileFailsAtOnce)
{
    ScratchFolder scratch;
    const fs::path fifo = scratch.path() / "fifo.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = scratch.path() / "zero.pdf";
    fs::create_symlink("/dev/zero", zero);
    const fs::path linkToFifo = scratch.path() / "link.xps";
    fs::create_symlink(fifo, linkToFifo);
    const fs::path folder = scratch.path() / "folder.pdf";
    fs::create_directory(folder);
    const fs::path socket = scratch.path() / "socket.pdf";  // which no open reaches
    ASSERT_TRUE(MakeSocket(socket));
    const fs::path good = scratch.path() / "good.pdf";
    fixtures::WritePdf(good, fixtures::Pages(1));
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    const JobResult result = RunJob({fifo, zero, linkToFifo, folder, socket, good}, job, 1, u".jpg");

    EXPECT_EQ(result.posts, (Posts{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}, {-1, 0}}));
    for (const fs::path& document : {fifo, zero, linkToFifo, folder, socket})
        EXPECT_NE(result.stderrText.find("cannot open document: not a regular file: " + document.string() + "\n"),
                  std::string::npos)
            << result.stderrText;
    EXPECT_EQ(FileNames(job / "good_pdf"), PageNames(1, ".jpg"));
}

// A name that turns into a FIFO after it was found to be a file must not keep the job waiting:
// `race.pdf` is swapped, all the while, between a link to a PDF and a link to a FIFO that
// nobody writes. Each row converts or fails as no regular file, and the job ends. Should the
// worker be held (no mark of its for 20 s), a writer that comes and goes lets it go on.
TEST(Job, ANameSwappedForAFifoNeverHoldsTheJob)
{
    ScratchFolder scratch;
    const fs::path good = scratch.path() / "good.pdf";
    fixtures::WritePdf(good, fixtures::Pages(1, {100, 80}));
    const fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path race = scratch.path() / "race.pdf";
    fs::create_symlink(good, race);
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    static std::atomic<int> s_marks;
    static std::atomic<int> s_documents;
    s_marks = s_documents = 0;
    g_convertPhaseObserver = [](ConvertPhase phase) {
        ++s_marks;
        if (phase == ConvertPhase::DocumentStart) ++s_documents;
    };
    std::atomic<bool> ended{false};
    std::atomic<int> heldAt{0};  // the document the worker was held in, from 1
    std::thread swapper([&] {
        using Clock = std::chrono::steady_clock;
        const fs::path next = scratch.path() / "next";
        int marks = s_marks;
        Clock::time_point moved = Clock::now();
        for (int i = 0; !ended; ++i) {
            // A new link put over the name in one step: the name is never missing.
            fs::create_symlink(i % 2 ? good : fifo, next);
            fs::rename(next, race);
            if (s_marks != marks) {
                marks = s_marks;
                moved = Clock::now();
            } else if (Clock::now() - moved > std::chrono::seconds(20)) {
                heldAt = s_documents.load();
                break;
            }
        }
        while (!ended) {
            const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    const std::vector<fs::path> documents(200, race);
    const JobResult result = RunJob(documents, job, 1, u".jpg");
    ended = true;
    swapper.join();
    g_convertPhaseObserver = nullptr;

    EXPECT_EQ(heldAt, 0) << "the worker waited for the FIFO";
    ASSERT_EQ(result.posts.size(), documents.size() + 1);
    EXPECT_EQ(result.posts.back(), (std::pair<long long, long long>{-1, 0}));
    int failed = 0;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(result.posts[i].first, static_cast<long long>(i));
        failed += result.posts[i].second != 0;
    }
    const std::string noFile = "cannot open document: not a regular file: " + race.string();
    int noFileLines = 0;
    std::string otherLines;
    std::istringstream lines(result.stderrText);
    for (std::string line; std::getline(lines, line);) {
        if (line == noFile)
            ++noFileLines;
        else
            otherLines += line + "\n";
    }
    EXPECT_EQ(noFileLines, failed);
    EXPECT_EQ(otherLines, "");
    // Both kinds were met, or the swap showed nothing.
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, static_cast<int>(documents.size()));
}

// Everything but a folder, a FIFO, a device or a socket is left to MuPDF, which names the
// cause: a missing document (or a link to nothing) gets MuPDF's own lines, and a link to a
// document converts.
TEST(Job, WhatIsNoFolderFifoDeviceOrSocketIsLeftToMupdf)
{
    ScratchFolder scratch;
    const fs::path good = scratch.path() / "good.pdf";
    fixtures::WritePdf(good, fixtures::Pages(2, {100, 80}));
    const fs::path link = scratch.path() / "link.pdf";
    fs::create_symlink(good, link);
    const fs::path dangling = scratch.path() / "dangling.xps";
    fs::create_symlink(scratch.path() / "gone.xps", dangling);
    const fs::path missing = scratch.path() / "missing.pdf";
    const fs::path inMissingFolder = scratch.path() / "nowhere" / "missing.pdf";
    const fs::path unreadable = scratch.path() / "unreadable.pdf";
    fixtures::WritePdf(unreadable, fixtures::Pages(1, {100, 80}));
    fs::permissions(unreadable, fs::perms::none);
    struct Case {
        const fs::path& document;
        const char* cause;  // none: converts
    };
    std::vector<Case> cases = {
        {link, nullptr},
        {missing, "No such file or directory"},
        {dangling, "No such file or directory"},
        {inMissingFolder, "No such file or directory"},
    };
    if (::geteuid() != 0) cases.push_back({unreadable, "Permission denied"});  // root reads it
    std::vector<fs::path> documents;
    for (const auto& c : cases) documents.push_back(c.document);
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    const JobResult result = RunJob(documents, job, 1, u".png");

    ASSERT_EQ(result.posts.size(), cases.size() + 1);
    std::string lines;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.document.string());
        EXPECT_EQ(result.posts[i], (std::pair<long long, long long>{static_cast<long long>(i), c.cause ? 1 : 0}));
        if (!c.cause) continue;
        const std::string message = "cannot open " + c.document.string() + ": " + c.cause;
        lines += "error: " + message + "\ncannot open document: " + message + "\n";
    }
    EXPECT_EQ(result.stderrText, lines);
    EXPECT_EQ(FileNames(job / "link_pdf"), PageNames(2, ".png"));
    EXPECT_TRUE(result.boxes.empty());
}

// A document folder whose name the file system refuses as too long says so, naming it; the
// document fails and the job goes on.
TEST(Job, DocumentFolderNameTooLongIsSaidSo)
{
    ScratchFolder scratch;
    const std::string noDot(255, 'x');        // its folder "xxx…_" is 256 bytes
    const std::string longName(251, 'y');     // "yyy….pdf" is 255 bytes, its folder too
    for (const char* sub : {"a", "b"}) fs::create_directory(scratch.path() / sub);
    const fs::path documents[] = {scratch.path() / "a" / noDot, scratch.path() / "a" / (longName + ".pdf"),
                                  scratch.path() / "b" / (longName + ".pdf")};
    for (const fs::path& document : documents) fixtures::WritePdf(document, fixtures::Pages(1));
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    const JobResult result = RunJob({documents[0], documents[1], documents[2]}, job, 1, u".jpg");

    // The second document of the same name would take " (2)": 259 bytes.
    EXPECT_EQ(result.posts, (Posts{{0, 1}, {1, 0}, {2, 1}, {-1, 0}}));
    for (const std::string& folder : {noDot + "_", longName + "_pdf (2)"})
        EXPECT_NE(result.stderrText.find("cannot create folder: name too long: " + (job / folder).string() + "\n"),
                  std::string::npos)
            << result.stderrText;
    EXPECT_EQ(result.stderrText.find("cannot remove file"), std::string::npos) << result.stderrText;
    EXPECT_EQ(FileNames(job), std::set<std::string>{longName + "_pdf"});
}

// Every document's end is marked before its result is posted, also of one given up before the
// renderer (which marks the start): the bench counts documents by it.
TEST(Job, EveryDocumentsEndIsMarked)
{
    ScratchFolder scratch;
    const fs::path tooLong = scratch.path() / std::string(255, 'x');  // its folder "xxx…_" is 256 bytes
    const fs::path good = scratch.path() / "good.pdf";
    fixtures::WritePdf(tooLong, fixtures::Pages(1));
    fixtures::WritePdf(good, fixtures::Pages(2));
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);
    static std::string marks;
    marks.clear();
    g_convertPhaseObserver = [](ConvertPhase phase) {
        if (phase == ConvertPhase::DocumentStart) marks += 'S';
        if (phase == ConvertPhase::DocumentEnd) marks += 'E';
        if (phase == ConvertPhase::PageStart) marks += 'P';
    };

    const JobResult result = RunJob({tooLong, good, scratch.path() / "missing.pdf"}, job, 1, u".jpg");
    g_convertPhaseObserver = nullptr;

    EXPECT_EQ(result.posts, (Posts{{0, 1}, {1, 0}, {2, 1}, {-1, 0}}));
    EXPECT_EQ(marks, "ESPPESE");
}

TEST(Job, UnknownImageExtensionFailsEveryPageAndWritesNothing)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "two.pdf";
    fixtures::WritePdf(document, fixtures::Pages(2));

    const JobResult result = RunJob({document}, scratch.path(), 1, u".gif");

    EXPECT_EQ(result.posts, (Posts{{0, 1}, {-1, 0}}));
    EXPECT_EQ(result.boxes, (std::vector<std::u16string>{u"Image save failed!", u"Image save failed!"}));
    EXPECT_TRUE(FileNames(scratch.path() / "two_pdf").empty());
}

TEST(Job, ChineseAndCyrillicNames)
{
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "文档";
    fs::create_directories(folder);
    const fs::path document = folder / "Отчёт 报告.pdf";
    fixtures::WritePdf(document, fixtures::Pages(2));
    const fs::path job = scratch.path() / "转换结果20261217193000";
    fs::create_directory(job);

    const JobResult result = RunJob({document}, job, 1, u".png");

    EXPECT_EQ(result.posts, (Posts{{0, 0}, {-1, 0}}));
    EXPECT_EQ(FileNames(job / "Отчёт 报告_pdf"), PageNames(2, ".png"));
}

// A folder path of exactly `bytes` bytes below `base`: folders of 80 "长" (240 bytes each), then
// ASCII to make up the rest.
fs::path FolderOfLength(const fs::path& base, std::size_t bytes)
{
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "长";
    fs::path folder = base;
    while (bytes - folder.string().size() > wide.size() + 1 + 200) folder /= wide;
    std::size_t rest = bytes - folder.string().size() - 1;
    while (rest > 200) {
        folder /= std::string(100, 'a');
        rest = bytes - folder.string().size() - 1;
    }
    folder /= std::string(rest, 'b');
    fs::create_directories(folder);
    return folder;
}

// The temporary name is as long as it needs to be: a job folder of 1500 bytes converts, and
// only a name the system refuses (4096 bytes with its terminator) ends the document.
TEST(Job, LongFoldersConvertUpToWhatTheSystemTakes)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "doc.pdf";
    fixtures::WritePdf(document, fixtures::Pages(2));
    // doc_pdf/0.png adds 14 bytes: at 4082 the document folder is made, but the page's
    // temporary name is 4096 bytes long, one more than the system takes. At 4070 every name the
    // job itself uses fits, though the image class's own temporary file beside a page would not
    // as a whole path.
    const struct {
        std::size_t jobFolderBytes;
        bool converts;
    } cases[] = {{1500, true}, {4000, true}, {4070, true}, {4081, true}, {4082, false}, {4085, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobFolderBytes);
        const fs::path job = FolderOfLength(scratch.path() / std::to_string(c.jobFolderBytes), c.jobFolderBytes);
        ASSERT_EQ(job.string().size(), c.jobFolderBytes);

        RenderCount count;
        const JobResult result = RunJob({document}, job, 1, u".jpg");

        if (c.converts) {
            EXPECT_EQ(result.posts, (Posts{{0, 0}, {-1, 0}}));
            EXPECT_EQ(FileNames(job / "doc_pdf"), PageNames(2, ".jpg"));
            EXPECT_EQ(result.stderrText, "");
        } else {
            EXPECT_EQ(result.posts, (Posts{{0, 1}, {-1, 0}}));
            EXPECT_NE(result.stderrText.find("cannot write page 0: temporary file name longer than 4095 bytes"),
                      std::string::npos)
                << result.stderrText;
            EXPECT_EQ(count.rendered(), 0) << "said before the page is rendered";
            EXPECT_TRUE(FileNames(job / "doc_pdf").empty());
        }
        EXPECT_TRUE(result.boxes.empty());
    }
}

// A user password that the empty one does not unlock: MuPDF would render blank pages, so the
// document fails as one that cannot be opened. An owner password alone stops nobody.
TEST(Job, PasswordLockedDocumentsFailAndOwnerOnlyOnesConvert)
{
    ScratchFolder scratch;
    const struct {
        const char* name;
        const char* method;
        const char* user;
        bool converts;
    } cases[] = {
        {"owner-aes256.pdf", "aes-256", "", true},
        {"owner-rc4.pdf", "rc4-128", "", true},
        {"user-aes256.pdf", "aes-256", "user", false},
        {"user-aes128.pdf", "aes-128", "user", false},
        {"user-rc4.pdf", "rc4-40", "user", false},
    };
    std::vector<fs::path> documents;
    Posts expected;
    for (const auto& c : cases) {
        documents.push_back(scratch.path() / c.name);
        fixtures::WriteEncryptedPdf(documents.back(), fixtures::Pages(2, {100, 80}), c.method, c.user, "owner");
        expected.emplace_back(static_cast<long long>(expected.size()), c.converts ? 0 : 1);
    }
    expected.emplace_back(-1, 0);
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    const JobResult result = RunJob(documents, job, 2, u".png");

    EXPECT_EQ(result.posts, expected);
    EXPECT_TRUE(result.boxes.empty());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path folder = job / (documents[i].stem().string() + "_pdf");
        const std::string line = "cannot open document: needs a password: " + documents[i].string() + "\n";
        if (c.converts) {
            EXPECT_EQ(FileNames(folder), PageNames(2, ".png"));
            const QImage image(QString::fromStdString((folder / "1.png").string()));
            EXPECT_GE(Psnr(image, fixtures::RenderReference(documents[i], 1, 2)), INFINITY) << "the content, decrypted";
            EXPECT_EQ(result.stderrText.find(line), std::string::npos);
        } else {
            EXPECT_TRUE(FileNames(folder).empty());
            EXPECT_NE(result.stderrText.find(line), std::string::npos) << result.stderrText;
        }
    }
}

// A page of 14400 × 14400 points at 大 would be 43200 × 43200 pixels, far more than an image
// can hold: it fails before it is rendered, so it never takes the memory, and the pages
// before it and the next document are converted.
TEST(Job, PageTooLargeForThePageFilesFailsBeforeItIsRendered)
{
    ScratchFolder scratch;
    const fs::path huge = scratch.path() / "huge.pdf";
    const fs::path next = scratch.path() / "next.pdf";
    fixtures::WritePdf(huge, {{100, 80}, {14400, 14400}, {100, 80}});
    fixtures::WritePdf(next, {{100, 80}});
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    RenderCount count;
    const JobResult result = RunJob({huge, next}, job, 3, u".jpg");

    EXPECT_EQ(result.posts, (Posts{{0, 1}, {1, 0}, {-1, 0}}));
    EXPECT_EQ(count.rendered(), 2) << "page 0 of each document, and not the huge page";
    EXPECT_NE(result.stderrText.find("cannot render page: 43200 x 43200 pixels, more than a page file can take\n"),
              std::string::npos)
        << result.stderrText;
    EXPECT_EQ(FileNames(job / "huge_pdf"), PageNames(1, ".jpg"));
    EXPECT_EQ(FileNames(job / "next_pdf"), PageNames(1, ".jpg"));
    EXPECT_TRUE(result.boxes.empty());
}

// A TIFF of a few hundred bytes asking MuPDF for gigabytes meets the document's budget: the
// allocation is refused, MuPDF ends the page or leaves the image out as it sees fit, and the
// job goes on to the next document.
TEST(Job, ImagesAskingForGigabytesAreRefused)
{
    ScratchFolder scratch;
    const fs::path image = scratch.path() / "image.xps";
    const fs::path strips = scratch.path() / "strips.xps";
    const fs::path next = scratch.path() / "next.pdf";
    fixtures::WriteXpsWithRunawayTiff(image, fixtures::RunawayTiff::HugeImage);
    fixtures::WriteXpsWithRunawayTiff(strips, fixtures::RunawayTiff::HugeStripCount);
    fixtures::WritePdf(next, fixtures::Pages(1));
    const fs::path job = scratch.path() / "job";
    fs::create_directory(job);

    const JobResult result = RunJob({image, strips, next}, job, 2, u".jpg");

    ASSERT_EQ(result.posts.size(), 4u);
    EXPECT_EQ(result.posts[0].first, 0);
    EXPECT_EQ(result.posts[1].first, 1);
    EXPECT_EQ(result.posts[2], (std::pair<long long, long long>{2, 0}));
    EXPECT_EQ(result.posts[3], (std::pair<long long, long long>{-1, 0}));
    // MuPDF's own words for the refusals: the 16-bit colour of 30000 x 30000 pixels, and one
    // table of 400,000,000 strips.
    for (const char* line : {"malloc of 5400000000 bytes failed", "malloc of 1600000000 bytes failed"})
        EXPECT_NE(result.stderrText.find(line), std::string::npos) << result.stderrText;
    EXPECT_EQ(FileNames(job / "next_pdf"), PageNames(1, ".jpg"));
    EXPECT_TRUE(result.boxes.empty());
}

// Without its job folder (none could be made, or it has gone) no document is written anywhere:
// an empty job folder must not put the documents' folders at the root of the file system.
TEST(Job, WithoutItsJobFolderNothingIsWritten)
{
    ScratchFolder scratch;
    // A name of this test's own, so that nothing else can have made its folder at the root.
    const std::string stem = "folivant-nowhere-" + std::to_string(::getpid());
    const fs::path document = scratch.path() / (stem + ".pdf");
    fixtures::WritePdf(document, fixtures::Pages(1));
    for (const fs::path& job : {fs::path(), scratch.path() / "gone"}) {
        SCOPED_TRACE(job.string());
        const JobResult result = RunJob({document, document}, job, 1, u".jpg");
        EXPECT_EQ(result.posts, (Posts{{0, 1}, {1, 1}, {-1, 0}}));
        EXPECT_NE(result.stderrText.find("cannot convert document: no job folder: " + document.string() + "\n"),
                  std::string::npos)
            << result.stderrText;
        EXPECT_FALSE(fs::exists(fs::path("/") / (stem + "_pdf")));
        EXPECT_FALSE(fs::exists(job));
    }
    EXPECT_EQ(FileNames(scratch.path()), std::set<std::string>{stem + ".pdf"});
}

TEST(Job, EmptyListPostsOnlyTheEnd)
{
    ScratchFolder scratch;
    const JobResult result = RunJob({}, scratch.path(), 2, u".jpg");
    EXPECT_EQ(result.posts, (Posts{{-1, 0}}));
    EXPECT_TRUE(FileNames(scratch.path()).empty());
}

TEST(Job, StopRequestEndsTheJobAfterThePageInProgress)
{
    ScratchFolder scratch;
    const fs::path first = scratch.path() / "first.pdf";
    fixtures::WritePdf(first, fixtures::Pages(4));
    // The box for page 0 holds the worker; the stop arrives while it waits.
    platform::testing::SetMessageBoxHandler([](const platform::testing::MessageBoxCall&) {
        RequestConvertStop();
        return IDOK;
    });
    g_fileList.RemoveAll();
    g_fileList.Add(Wide(first));
    g_fileList.Add(Wide(first));
    g_outputDir = Wide(scratch.path());
    g_imageExt = u".gif";  // every save fails, so page 0 shows the box
    g_sizeLevel = 1;
    ProgressWindow window;
    AfxGetApp()->m_pMainWnd = &window;
    AfxBeginThread(ConvertThreadProc, nullptr, THREAD_PRIORITY_IDLE);
    platform::testing::PumpMessagesUntil(ConvertStopRequested, 30000);
    WaitForConvertWorkers();
    g_fileList.RemoveAll();  // the stopped worker reads no setting any more
    platform::testing::PumpMessagesUntil([] { return false; }, 100);
    AfxGetApp()->m_pMainWnd = nullptr;
    platform::testing::SetMessageBoxHandler(nullptr);
    ResumeConversion();

    EXPECT_TRUE(window.posts.empty());
    EXPECT_EQ(FileNames(scratch.path()), (std::set<std::string>{"first.pdf", "first_pdf"}));
    EXPECT_TRUE(FileNames(scratch.path() / "first_pdf").empty());
}

TEST(Job, WorkerStartedAfterAStopDoesNothing)
{
    ScratchFolder scratch;
    RequestConvertStop();
    const JobResult result = RunJob({scratch.path() / "any.pdf"}, scratch.path(), 1, u".jpg", false);
    ResumeConversion();
    EXPECT_TRUE(result.posts.empty());
    EXPECT_TRUE(FileNames(scratch.path()).empty());
}

TEST(WideToUtf8, EncodesEveryCharacter)
{
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {{u"", ""}, {u"C:/a.pdf", "C:/a.pdf"}, {u"报告", "\xE6\x8A\xA5\xE5\x91\x8A"}, {u"\U0001F600", "\xF0\x9F\x98\x80"}};
    for (const auto& c : cases) {
        char* bytes = WideToUtf8(c.wide.c_str());
        EXPECT_EQ(std::string(bytes), c.utf8);
        delete[] bytes;
    }
}

}  // namespace
