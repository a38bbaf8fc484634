// folivant-bench: converts documents exactly as a job of the program does, and tells where the
// time goes, page by page, and how much memory the job takes.
//
//   folivant-bench [--level 1|2|3] [--format jpg|png|bmp] [--out DIR] [--summary]
//                  [--synthetic-pdf PAGES] [--synthetic-xps PAGES] [--synthetic-scanned PAGES]
//                  [--synthetic-curves PAGES] [--synthetic-runaway-tiff image|strips]
//                  [--synthetic-largest-page] FILE...

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "engine/document_renderer.h"
#include "engine/job_folder.h"
#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/job_worker.h"
#include "engine/phase_timing.h"
#include "fixtures/documents.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a duration to milliseconds as a double, so fractions of a millisecond are kept.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The engine's own conversion, as MuPDF gets the names.
std::string ToUtf8(const CString& text) { return std::unique_ptr<char[]>(WideToUtf8(text)).get(); }

// The size returned counts the terminating null, so 1 or less means an empty or unconvertible
// input. For "ab", size is 3 and the string keeps 2 characters.
CString FromUtf8(const std::string& bytes)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, nullptr, 0);
    if (size <= 1) return {};
    CString text;
    MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, text.GetBufferSetLength(size), size);
    text.ReleaseBuffer(size - 1);
    return text;
}

// Resident and peak resident memory of the process, in KiB, from /proc/self/status.
struct Memory {
    // Both fields stay 0 when the status file cannot be read.
    long rssKb = 0;
    long hwmKb = 0;
};

// Lines read like "VmRSS:   1234 kB"; atol skips the spaces and stops at " kB".
Memory ReadMemory()
{
    Memory m;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) m.rssKb = std::atol(line + 6);
        if (std::strncmp(line, "VmHWM:", 6) == 0) m.hwmKb = std::atol(line + 6);
    }
    std::fclose(f);
    return m;
}

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

// The one-minute load average. The worker runs at the lowest ordinary priority (nice 19), so
// any other work on the machine slows it down and the figures mean little.
double LoadAverage()
{
    // -1 stands for a load that could not be read.
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// What the observer collects on the worker thread. The main thread reads it under the lock
// while the job runs, and freely once the worker has ended.
constexpr int kMarks = static_cast<int>(ConvertPhase::PageEnd) + 1;

// The worker's own processor time: unlike the wall clock it does not count the time the
// idle-priority worker waits while other programs run.
double ThreadCpuMs()
{
    // The clock covers only the calling thread, so it must be read on the worker.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

enum class TimeKind { Wall, Cpu };

// Each phase has a slot in at, cpuMs and seen, indexed by its number in ConvertPhase.
struct PageRecord {
    int document = 0;
    Clock::time_point at[kMarks]{};
    double cpuMs[kMarks]{};
    bool seen[kMarks]{};
    Memory memory;  // after the page is cleaned up

    // Returns -1 when either mark is missing. Marks at 10.0 and 12.5 ms give 2.5.
    double Between(ConvertPhase from, ConvertPhase to, TimeKind kind) const
    {
        const int a = static_cast<int>(from), b = static_cast<int>(to);
        if (!seen[a] || !seen[b]) return -1;
        return kind == TimeKind::Wall ? Ms(at[b] - at[a]) : cpuMs[b] - cpuMs[a];
    }
    // A page counts as finished only when both its start mark and its PageEnd mark were seen.
    bool Complete() const { return seen[static_cast<int>(ConvertPhase::PageStart)] && seen[kMarks - 1]; }
};

// One per job document, in g_fileList order, so the worker's wParam indexes it directly.
struct DocumentRecord {
    std::string path;
    Clock::time_point start{};
    Clock::time_point firstPage{};
    bool hasPage = false;
    bool reported = false;
    LPARAM result = 0;
    Memory memoryAtReport;  // when its WM_CONVERT_PROGRESS arrived
};

struct Recorder {
    std::mutex mutex;
    std::vector<PageRecord> pages;
    std::vector<DocumentRecord> documents;
    // The worker's document: the number it has ended, since it marks the end of every one,
    // also of one it gives up before the renderer (which marks the start) is called.
    int currentDocument = 0;
};
// OnPhase is installed as a plain function pointer, so it can reach this state only as a global.
Recorder g_recorder;

// Both clocks are read before the lock, so a main thread that holds the lock does not delay the
// stamps.
void OnPhase(ConvertPhase phase)
{
    const auto now = Clock::now();
    const double cpu = ThreadCpuMs();
    std::lock_guard lock(g_recorder.mutex);
    Recorder& r = g_recorder;
    // Once more documents have ended than the list holds, start times and first-page times are no
    // longer recorded.
    const bool known = r.currentDocument >= 0 && r.currentDocument < static_cast<int>(r.documents.size());
    switch (phase) {
    case ConvertPhase::DocumentStart:
        if (known) r.documents[r.currentDocument].start = now;
        return;
    case ConvertPhase::DocumentEnd:
        // Only the end mark advances the document number, so a document given up before it starts
        // still moves the count on.
        ++r.currentDocument;
        return;
    case ConvertPhase::PageStart:
        // Each page start opens a new record. The first one of a document also sets firstPage,
        // which gives the document's open time.
        r.pages.emplace_back();
        r.pages.back().document = r.currentDocument;
        if (known && !r.documents[r.currentDocument].hasPage) {
            r.documents[r.currentDocument].hasPage = true;
            r.documents[r.currentDocument].firstPage = now;
        }
        break;
    default:
        // A phase mark that comes before any page has started has no record to go into and is
        // dropped.
        if (r.pages.empty()) return;
        break;
    }
    // Every mark after PageStart belongs to the most recently started page.
    PageRecord& page = r.pages.back();
    page.at[static_cast<int>(phase)] = now;
    page.cpuMs[static_cast<int>(phase)] = cpu;
    page.seen[static_cast<int>(phase)] = true;
    // Reading /proc costs some microseconds; it falls between two pages, outside every phase.
    if (phase == ConvertPhase::PageEnd) page.memory = ReadMemory();
}

// The main window of the bench: it only takes the worker's progress messages.
class CBenchWnd : public CWnd {
public:
    // The message pump in main polls this flag; only the end message sets it.
    bool m_jobEnded = false;
    Clock::time_point m_endedAt{};

protected:
    LRESULT OnConvertProgress(WPARAM wParam, LPARAM lParam)
    {
        // wParam -1 is the worker's end-of-job message.
        if (wParam == static_cast<WPARAM>(-1)) {
            m_endedAt = Clock::now();
            m_jobEnded = true;
            return 0;
        }
        // Memory is read before the lock is taken, so the worker is never held up by the /proc
        // read.
        const Memory memory = ReadMemory();
        std::lock_guard lock(g_recorder.mutex);
        // wParam is unsigned, so this one check rejects any index past the document list.
        if (wParam < g_recorder.documents.size()) {
            DocumentRecord& d = g_recorder.documents[wParam];
            d.reported = true;
            d.result = lParam;
            d.memoryAtReport = memory;
            std::fprintf(stderr, "finished %zu/%zu: %s (lParam %ld)\n", static_cast<std::size_t>(wParam) + 1,
                         g_recorder.documents.size(), d.path.c_str(), static_cast<long>(lParam));
        }
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBenchWnd, CWnd)
    ON_MESSAGE(WM_CONVERT_PROGRESS, &CBenchWnd::OnConvertProgress)
END_MESSAGE_MAP()

struct Options {
    // The defaults are level 2, jpg, and the current folder for output.
    int level = 2;
    std::string format = "jpg";
    std::string out = ".";
    bool summary = false;
    int syntheticPdfPages = 0;
    int syntheticXpsPages = 0;
    int syntheticScannedPages = 0;
    int syntheticCurvesPages = 0;
    bool runawayTiffImage = false;
    bool runawayTiffStrips = false;
    bool largestPage = false;
    std::vector<std::string> files;
};

// Prints the complaint, if there is one, then the usage, and exits with status 2.
[[noreturn]] void Usage(const char* complaint)
{
    if (complaint) std::fprintf(stderr, "folivant-bench: %s\n", complaint);
    std::fputs("usage: folivant-bench [--level 1|2|3] [--format jpg|png|bmp] [--out DIR] [--summary]\n"
               "                      [--synthetic-pdf PAGES] [--synthetic-xps PAGES] [--synthetic-scanned PAGES]\n"
               "                      [--synthetic-curves PAGES] [--synthetic-runaway-tiff image|strips]\n"
               "                      [--synthetic-largest-page] FILE...\n",
               stderr);
    std::exit(2);
}

int PositiveNumber(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 100000: "12x" is rejected, and so is an empty
    // string, which parses as 0.
    if (*end != '\0' || n < 1 || n > 100000) Usage("expected a page count");
    return static_cast<int>(n);
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value, so the value is not read again as a file name.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--level") {
            const std::string v = value();
            if (v != "1" && v != "2" && v != "3") Usage("--level takes 1, 2 or 3");
            // Only "1", "2" or "3" get this far, so the single digit becomes the level.
            o.level = v[0] - '0';
        } else if (arg == "--format") {
            o.format = value();
            if (o.format != "jpg" && o.format != "png" && o.format != "bmp") Usage("--format takes jpg, png or bmp");
        } else if (arg == "--out") {
            o.out = value();
        } else if (arg == "--summary") {
            o.summary = true;
        } else if (arg == "--synthetic-pdf") {
            o.syntheticPdfPages = PositiveNumber(value());
        } else if (arg == "--synthetic-xps") {
            o.syntheticXpsPages = PositiveNumber(value());
        } else if (arg == "--synthetic-scanned") {
            o.syntheticScannedPages = PositiveNumber(value());
        } else if (arg == "--synthetic-curves") {
            o.syntheticCurvesPages = PositiveNumber(value());
        } else if (arg == "--synthetic-runaway-tiff") {
            const std::string v = value();
            if (v == "image")
                o.runawayTiffImage = true;
            else if (v == "strips")
                o.runawayTiffStrips = true;
            else
                Usage("--synthetic-runaway-tiff takes image or strips");
        } else if (arg == "--synthetic-largest-page") {
            o.largestPage = true;
        } else if (arg == "-h" || arg == "--help") {
            Usage(nullptr);
        } else if (!arg.empty() && arg[0] == '-') {
            Usage(("unknown option " + arg).c_str());
        } else {
            o.files.push_back(arg);
        }
    }
    // Each source (a file, a synthetic page count, a runaway TIFF or the largest page) counts;
    // with none of them, there is nothing to convert.
    if (o.files.empty() && o.syntheticPdfPages == 0 && o.syntheticXpsPages == 0 && o.syntheticScannedPages == 0 &&
        o.syntheticCurvesPages == 0 && !o.runawayTiffImage && !o.runawayTiffStrips &&
        !o.largestPage)
        Usage("no documents");
    return o;
}

// The columns of every table: each phase runs from one mark to the next.
struct PhaseColumn {
    const char* name;
    ConvertPhase from;
    ConvertPhase to;
};
// The first six columns run from each mark to the next, so when every mark is seen they add up to
// the seventh, total.
constexpr PhaseColumn kPhases[] = {
    {"render", ConvertPhase::PageStart, ConvertPhase::Rendered},
    {"tmppng", ConvertPhase::Rendered, ConvertPhase::TemporaryPng},
    {"load", ConvertPhase::TemporaryPng, ConvertPhase::Loaded},
    {"draw", ConvertPhase::Loaded, ConvertPhase::Drawn},
    {"save", ConvertPhase::Drawn, ConvertPhase::Saved},
    {"other", ConvertPhase::Saved, ConvertPhase::PageEnd},
    {"total", ConvertPhase::PageStart, ConvertPhase::PageEnd},
};
constexpr int kColumns = std::size(kPhases);
// The index of the "total" column, 6.
constexpr int kTotal = kColumns - 1;

// Per-phase figures of a set of finished pages.
struct PhaseStats {
    // Points into the recorder's pages, which no longer grow once the report is printed.
    std::vector<const PageRecord*> pages;

    std::vector<double> Values(int column, TimeKind kind) const
    {
        std::vector<double> values;
        for (const PageRecord* p : pages) values.push_back(p->Between(kPhases[column].from, kPhases[column].to, kind));
        return values;
    }
    double Sum(int column, TimeKind kind) const
    {
        double sum = 0;
        for (double v : Values(column, kind)) sum += v;
        return sum;
    }
    // An empty set gives 0 rather than dividing by zero.
    double Mean(int column, TimeKind kind) const { return pages.empty() ? 0 : Sum(column, kind) / pages.size(); }
    double Median(int column, TimeKind kind) const
    {
        std::vector<double> values = Values(column, kind);
        if (values.empty()) return 0;
        // For an even count this takes the upper middle: with four values it is the third
        // smallest.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }
    // The whole page against what MuPDF itself does for it: rendering and the temporary PNG.
    double Ratio(TimeKind kind) const { return Sum(kTotal, kind) / (Sum(0, kind) + Sum(1, kind)); }
};

void PrintHeader(const char* label)
{
    std::printf("%-16s", label);
    for (const PhaseColumn& c : kPhases) std::printf("%8s", c.name);
}

void PrintRow(const char* label, const std::function<double(int)>& value)
{
    std::printf("%-16s", label);
    for (int c = 0; c < kColumns; ++c) std::printf("%8.1f", value(c));
    std::printf("\n");
}

void PrintStats(const char* indent, const PhaseStats& s)
{
    const std::string in = indent;
    PrintHeader((in + "ms").c_str());
    std::printf("\n");
    // Each row gets one figure per column from the lambda, indexed by the column number.
    PrintRow((in + "per page").c_str(), [&](int c) { return s.Mean(c, TimeKind::Wall); });
    PrintRow((in + "median").c_str(), [&](int c) { return s.Median(c, TimeKind::Wall); });
    PrintRow((in + "cpu per page").c_str(), [&](int c) { return s.Mean(c, TimeKind::Cpu); });
    PrintRow((in + "total").c_str(), [&](int c) { return s.Sum(c, TimeKind::Wall); });
    std::printf("%sours / MuPDF's own work (render + tmppng): %.2f wall, %.2f cpu\n", indent, s.Ratio(TimeKind::Wall),
                s.Ratio(TimeKind::Cpu));
}

void PrintReport(const Options& o, const Recorder& r, Clock::duration wall, double loadBefore)
{
    // The level times 72 gives the dpi: level 2 is 144 dpi.
    std::printf("\nfolivant-bench: level %d (%d dpi), format %s, %zu document(s)\n", o.level, 72 * o.level,
                o.format.c_str(), r.documents.size());
    // A load above half the CPU count marks the machine as busy: 2.5 on 4 CPUs is busy.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const double loadAfter = LoadAverage();
    std::printf("load average before %.2f, after %.2f, on %ld CPUs%s\n", loadBefore, loadAfter, cpus,
                std::max(loadBefore, loadAfter) > cpus / 2.0 ? ": busy machine, the idle-priority worker may have been held back"
                                                            : "");
    std::printf("phases in ms: render = MuPDF draws the page; tmppng = MuPDF writes the temporary PNG;\n"
                "load = CImage::Load of it; draw = surface, white fill and CImage::Draw; save = CImage::Save;\n"
                "other = clean-up and deleting the temporary file. cpu = the worker thread's processor time\n");

    PhaseStats job;
    for (std::size_t d = 0; d < r.documents.size(); ++d) {
        const DocumentRecord& doc = r.documents[d];
        PhaseStats stats;
        // Counts every page the document started, finished or not, so the page indexes follow the
        // start order.
        int started = 0;
        // A document with no finished page gets a document time of 0.
        Clock::time_point lastEnd = doc.start;
        if (!o.summary) {
            std::printf("\n[%zu] %s\n", d, doc.path.c_str());
            PrintHeader("  page");
            std::printf("  rss_MB peak_MB\n");
        }
        for (const PageRecord& p : r.pages) {
            if (p.document != static_cast<int>(d)) continue;
            const int index = started++;
            if (!p.Complete()) {
                if (!o.summary) std::printf("  %-14d(not finished)\n", index);
                continue;
            }
            stats.pages.push_back(&p);
            lastEnd = p.at[kMarks - 1];
            // The summary skips the per-page lines but still collects the figures.
            if (o.summary) continue;
            std::printf("  %-14d", index);
            for (const PhaseColumn& c : kPhases) std::printf("%8.1f", p.Between(c.from, c.to, TimeKind::Wall));
            std::printf("%8.1f%8.1f\n", Mb(p.memory.rssKb), Mb(p.memory.hwmKb));
        }
        std::printf("\n[%zu] %s\n", d, doc.path.c_str());
        std::printf("  result: lParam %ld (%s), pages %zu finished of %d started, open %.1f ms, document %.1f ms\n",
                    static_cast<long>(doc.result),
                    !doc.reported ? "not reported" : doc.result == 0 ? "every page written" : "not every page written",
                    stats.pages.size(), started, doc.hasPage ? Ms(doc.firstPage - doc.start) : 0.0,
                    Ms(lastEnd - doc.start));
        std::printf("  memory when reported: rss %.1f MB, peak %.1f MB\n", Mb(doc.memoryAtReport.rssKb),
                    Mb(doc.memoryAtReport.hwmKb));
        if (!stats.pages.empty()) PrintStats("  ", stats);
        job.pages.insert(job.pages.end(), stats.pages.begin(), stats.pages.end());
    }

    const std::size_t n = job.pages.size();
    std::printf("\njob: %zu pages, wall %.1f ms from thread start to the end message\n", n, Ms(wall));
    // With no finished page there are no statistics or memory checkpoints to print.
    if (n == 0) return;
    PrintStats("", job);
    // Resident memory read at the end of a page is only exact to a few hundred KiB: the kernel
    // keeps per-thread counts that it folds in now and then.
    auto memoryAt = [&](std::size_t page) {
        // Takes a page number counted from 1.
        const PageRecord& p = *job.pages[page - 1];
        std::printf("memory after page %zu: rss %.1f MB, peak %.1f MB\n", page, Mb(p.memory.rssKb), Mb(p.memory.hwmKb));
    };
    for (std::size_t page : {std::size_t(1), std::size_t(10), std::size_t(100), std::size_t(1000)})
        if (page < n) memoryAt(page);
    memoryAt(n);
    const Memory end = ReadMemory();
    std::printf("memory at the end: rss %.1f MB, peak %.1f MB\n", Mb(end.rssKb), Mb(end.hwmKb));
    // One line for scripts.
    std::printf("RESULT pages=%zu wall_ms=%.1f", n, Ms(wall));
    // The mean wall time of each column, by its short name.
    for (int c = 0; c < kColumns; ++c) std::printf(" %s=%.2f", kPhases[c].name, job.Mean(c, TimeKind::Wall));
    std::printf(" ratio=%.3f cpu_total=%.2f cpu_ratio=%.3f peak_mb=%.1f load_avg=%.2f\n", job.Ratio(TimeKind::Wall),
                job.Mean(kTotal, TimeKind::Cpu), job.Ratio(TimeKind::Cpu), Mb(end.hwmKb), loadAfter);
}

// 40 images of 9 MB: more than MuPDF's store keeps.
constexpr int kLargestPageFillers = 40;

// Writes a synthetic document in a child process, so that the memory it took (a scanned book
// holds hundreds of MB of images) counts in neither the peak nor the heap of the job.
bool WriteInChild(const std::function<void()>& write)
{
    // Output is flushed before the fork, so buffered text is not written by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("folivant-bench: fork");
        return false;
    }
    if (child == 0) {
        try {
            write();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "folivant-bench: %s\n", e.what());
            std::fflush(stderr);
            // _exit skips the exit handlers and static destructors of the copy of the parent.
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    // A wait cut short by a signal is repeated.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            std::perror("folivant-bench: waitpid");
            return false;
        }
    if (WIFSIGNALED(status)) std::fprintf(stderr, "folivant-bench: the writer died of signal %d\n", WTERMSIG(status));
    // Only a normal exit with status 0 counts as written.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::OpenMissingStandardStreams();
    // Its report piped into a reader that has gone (head) must not end the job half-way.
    platform::SurviveBrokenPipes();
    Options options = ParseOptions(argc, argv);
    // The last argument 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no window is ever shown

    namespace fs = std::filesystem;
    std::error_code error;
    // canonical fails on a path that does not exist, so the check below catches both cases.
    const fs::path out = fs::canonical(options.out, error);
    if (error || !fs::is_directory(out)) Usage("--out must name an existing folder");
    const struct {
        int pages;
        const char* name;
        // The lambdas capture nothing, so each one converts to this plain function pointer.
        void (*write)(const fs::path&, int);
    } synthetic[] = {
        {options.syntheticPdfPages, "synthetic.pdf",
         [](const fs::path& f, int n) { fixtures::WritePdf(f, fixtures::Pages(n)); }},
        {options.syntheticXpsPages, "synthetic.xps",
         [](const fs::path& f, int n) { fixtures::WriteXps(f, fixtures::Pages(n)); }},
        {options.syntheticScannedPages, "synthetic-scanned.pdf",
         [](const fs::path& f, int n) { fixtures::WriteScannedPdf(f, n); }},
        {options.syntheticCurvesPages, "synthetic-curves.pdf",
         [](const fs::path& f, int n) { fixtures::WriteCurvesPdf(f, n); }},
        {options.runawayTiffImage ? 1 : 0, "synthetic-tiff-image.xps",
         [](const fs::path& f, int) { fixtures::WriteXpsWithRunawayTiff(f, fixtures::RunawayTiff::HugeImage); }},
        {options.runawayTiffStrips ? 1 : 0, "synthetic-tiff-strips.xps",
         [](const fs::path& f, int) { fixtures::WriteXpsWithRunawayTiff(f, fixtures::RunawayTiff::HugeStripCount); }},
    };
    for (const auto& s : synthetic) {
        if (s.pages <= 0) continue;
        const fs::path file = out / s.name;
        // A failed writer ends the bench with status 1 before any job starts.
        if (!WriteInChild([&] { s.write(file, s.pages); })) return 1;
        options.files.push_back(file.string());
    }
    if (options.largestPage) {
        // Scanned pages whose images, each drawn at its full 1500 x 2000 pixels, fill MuPDF's
        // store, then the largest page a page file takes at the job's level (16384 x 16383
        // pixels, just under kMaxImagePixels), a scanned image stretched over it.
        const float level = static_cast<float>(options.level);
        // Each size is divided by the level, so at 72 times the level in dpi the page comes out at
        // 1500 by 2000 pixels; at level 2 that is 750 by 1000.
        std::vector<fixtures::PageSpec> pages(kLargestPageFillers, {1500 / level, 2000 / level});
        pages.push_back({16384 / level, 16383 / level});
        const fs::path file = out / "synthetic-largest.pdf";
        if (!WriteInChild([&] { fixtures::WriteScannedPdf(file, pages); })) return 1;
        options.files.push_back(file.string());
    }

    platform::testing::UiScope ui;
    CWinApp app(u"folivant-bench");
    CBenchWnd mainWnd;
    // A message-only window: it receives the worker's posted messages but is never shown.
    if (!mainWnd.CreateEx(0, nullptr, u"folivant-bench", 0, 0, 0, 0, 0, HWND_MESSAGE, 0)) {
        std::fputs("folivant-bench: cannot create the message window\n", stderr);
        return 1;
    }
    app.m_pMainWnd = &mainWnd;
    // Every message box is logged to stderr and answered OK, so the job never waits for input.
    platform::testing::SetMessageBoxHandler([](const platform::testing::MessageBoxCall& call) {
        std::fprintf(stderr, "message box: %s\n", ToUtf8(CString(call.text)).c_str());
        return IDOK;
    });

    // The job settings, as the start button fills them.
    g_fileList.RemoveAll();
    for (const std::string& file : options.files) {
        const fs::path path = fs::absolute(file, error);
        // If the path cannot be made absolute, the name is kept as it was given.
        g_fileList.Add(FromUtf8(error ? file : path.string()));
        g_recorder.documents.emplace_back();
        // The report's copy of the path stays in UTF-8, at the same index as in the job list.
        g_recorder.documents.back().path = error ? file : path.string();
    }
    g_sizeLevel = options.level;
    g_imageExt = FromUtf8("." + options.format);
    // The job folder exactly as the window makes it.
    g_outputDir = CreateJobFolder(FromUtf8(out.string()), MakeResultFolderName(CTime(_time64(nullptr))));
    // An empty name means the folder could not be created.
    if (g_outputDir.IsEmpty()) {
        std::fputs("folivant-bench: cannot create the job folder\n", stderr);
        return 1;
    }
    std::fprintf(stderr, "job folder: %s\n", ToUtf8(g_outputDir).c_str());

    const double loadBefore = LoadAverage();
    // The observer is installed before the worker starts, so no mark is missed.
    g_convertPhaseObserver = &OnPhase;
    // The first 4096 pages get their records without the vector moving while the job runs.
    g_recorder.pages.reserve(4096);
    // The wall time runs from here, just before the thread starts, to the end message.
    const auto started = Clock::now();
    // The worker posts its progress to the bench window, as it does to the dialog in the program.
    if (!AfxBeginThread(ConvertThreadProc, &mainWnd, THREAD_PRIORITY_IDLE)) {
        std::fputs("folivant-bench: cannot start the worker\n", stderr);
        return 1;
    }
    platform::testing::PumpMessagesUntil([&] { return mainWnd.m_jobEnded; }, INT_MAX);
    // The end message can arrive before the worker has fully ended; the recorder is read without
    // the lock only after this wait.
    WaitForConvertWorkers();
    // The observer is cleared once the worker has ended and no more marks can come.
    g_convertPhaseObserver = nullptr;
    platform::testing::SetMessageBoxHandler({});

    PrintReport(options, g_recorder, mainWnd.m_endedAt - started, loadBefore);
    // The window is detached from the application before it is destroyed.
    app.m_pMainWnd = nullptr;
    mainWnd.DestroyWindow();
    return 0;
}
