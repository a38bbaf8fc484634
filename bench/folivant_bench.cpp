// folivant-bench: converts documents exactly as a job of the program does, and tells where the
// time goes, page by page, and how much memory the job takes.
//
//   folivant-bench [--level 1|2|3] [--format jpg|png|bmp] [--out DIR] [--summary]
//                  [--synthetic-pdf PAGES] [--synthetic-xps PAGES] FILE...

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job_settings.h"
#include "engine/job_worker.h"
#include "engine/phase_timing.h"
#include "fixtures/documents.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ToUtf8(const CString& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size - 1));
    return bytes;
}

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
    long rssKb = 0;
    long hwmKb = 0;
};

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

// The one-minute load average. The worker runs in the idle scheduling class, so any other
// work on the machine starves it and the figures mean little.
double LoadAverage()
{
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

struct PageRecord {
    int document = 0;
    Clock::time_point at[kMarks]{};
    bool seen[kMarks]{};
    Memory memory;  // after the page is cleaned up

    double Between(ConvertPhase from, ConvertPhase to) const
    {
        const int a = static_cast<int>(from), b = static_cast<int>(to);
        return seen[a] && seen[b] ? Ms(at[b] - at[a]) : -1;
    }
    bool Complete() const { return seen[static_cast<int>(ConvertPhase::PageStart)] && seen[kMarks - 1]; }
};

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
    int currentDocument = -1;
};
Recorder g_recorder;

void OnPhase(ConvertPhase phase)
{
    const auto now = Clock::now();
    std::lock_guard lock(g_recorder.mutex);
    Recorder& r = g_recorder;
    switch (phase) {
    case ConvertPhase::DocumentStart:
        ++r.currentDocument;
        if (r.currentDocument < static_cast<int>(r.documents.size())) r.documents[r.currentDocument].start = now;
        return;
    case ConvertPhase::PageStart:
        r.pages.emplace_back();
        r.pages.back().document = r.currentDocument;
        if (r.currentDocument >= 0 && r.currentDocument < static_cast<int>(r.documents.size()) &&
            !r.documents[r.currentDocument].hasPage) {
            r.documents[r.currentDocument].hasPage = true;
            r.documents[r.currentDocument].firstPage = now;
        }
        break;
    default:
        if (r.pages.empty()) return;
        break;
    }
    PageRecord& page = r.pages.back();
    page.at[static_cast<int>(phase)] = now;
    page.seen[static_cast<int>(phase)] = true;
    // Reading /proc costs some microseconds; it falls between two pages, outside every phase.
    if (phase == ConvertPhase::PageEnd) page.memory = ReadMemory();
}

// The main window of the bench: it only takes the worker's progress messages.
class CBenchWnd : public CWnd {
public:
    bool m_jobEnded = false;
    Clock::time_point m_endedAt{};

protected:
    LRESULT OnConvertProgress(WPARAM wParam, LPARAM lParam)
    {
        if (wParam == static_cast<WPARAM>(-1)) {
            m_endedAt = Clock::now();
            m_jobEnded = true;
            return 0;
        }
        const Memory memory = ReadMemory();
        std::lock_guard lock(g_recorder.mutex);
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

CString JobFolderName(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    char digits[32];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
    return CString(u"转换结果") + FromUtf8(digits);
}

struct Options {
    int level = 2;
    std::string format = "jpg";
    std::string out = ".";
    bool summary = false;
    int syntheticPdfPages = 0;
    int syntheticXpsPages = 0;
    std::vector<std::string> files;
};

[[noreturn]] void Usage(const char* complaint)
{
    if (complaint) std::fprintf(stderr, "folivant-bench: %s\n", complaint);
    std::fputs("usage: folivant-bench [--level 1|2|3] [--format jpg|png|bmp] [--out DIR] [--summary]\n"
               "                      [--synthetic-pdf PAGES] [--synthetic-xps PAGES] FILE...\n",
               stderr);
    std::exit(2);
}

int PositiveNumber(const char* text)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 1 || n > 100000) Usage("expected a page count");
    return static_cast<int>(n);
}

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--level") {
            const std::string v = value();
            if (v != "1" && v != "2" && v != "3") Usage("--level takes 1, 2 or 3");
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
        } else if (arg == "-h" || arg == "--help") {
            Usage(nullptr);
        } else if (!arg.empty() && arg[0] == '-') {
            Usage(("unknown option " + arg).c_str());
        } else {
            o.files.push_back(arg);
        }
    }
    if (o.files.empty() && o.syntheticPdfPages == 0 && o.syntheticXpsPages == 0) Usage("no documents");
    return o;
}

struct PhaseSums {
    int pages = 0;
    double render = 0, temporaryPng = 0, load = 0, draw = 0, save = 0, other = 0, total = 0;

    void Add(const PageRecord& p)
    {
        using P = ConvertPhase;
        ++pages;
        render += p.Between(P::PageStart, P::Rendered);
        temporaryPng += p.Between(P::Rendered, P::TemporaryPng);
        load += p.Between(P::TemporaryPng, P::Loaded);
        draw += p.Between(P::Loaded, P::Drawn);
        save += p.Between(P::Drawn, P::Saved);
        other += p.Between(P::Saved, P::PageEnd);
        total += p.Between(P::PageStart, P::PageEnd);
    }
    double Mupdf() const { return render + temporaryPng; }
};

constexpr const char* kColumns = "  render  tmppng    load    draw    save   other   total";

void PrintPhases(const char* label, const PhaseSums& s, double divisor)
{
    std::printf("%-14s%8.1f%8.1f%8.1f%8.1f%8.1f%8.1f%8.1f\n", label, s.render / divisor, s.temporaryPng / divisor,
                s.load / divisor, s.draw / divisor, s.save / divisor, s.other / divisor, s.total / divisor);
}

void PrintReport(const Options& o, const Recorder& r, Clock::duration wall, double loadBefore)
{
    std::printf("\nfolivant-bench: level %d (%d dpi), format %s, %zu document(s)\n", o.level, 72 * o.level,
                o.format.c_str(), r.documents.size());
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const double loadAfter = LoadAverage();
    std::printf("load average before %.2f, after %.2f, on %ld CPUs%s\n", loadBefore, loadAfter, cpus,
                std::max(loadBefore, loadAfter) > cpus / 2.0 ? ": busy machine: the idle-priority worker may have been starved"
                                                            : "");
    std::printf("phases in ms: render = MuPDF draws the page; tmppng = MuPDF writes the temporary PNG;\n"
                "load = CImage::Load of it; draw = surface, white fill and CImage::Draw; save = CImage::Save;\n"
                "other = clean-up and deleting the temporary file\n");

    PhaseSums job;
    std::vector<const PageRecord*> complete;
    for (std::size_t d = 0; d < r.documents.size(); ++d) {
        const DocumentRecord& doc = r.documents[d];
        PhaseSums sums;
        int started = 0;
        Clock::time_point lastEnd = doc.start;
        if (!o.summary) std::printf("\n[%zu] %s\n  page%s   rss_MB  peak_MB\n", d, doc.path.c_str(), kColumns);
        for (const PageRecord& p : r.pages) {
            if (p.document != static_cast<int>(d)) continue;
            const int index = started++;
            if (!p.Complete()) {
                if (!o.summary) std::printf("  %4d  (not finished)\n", index);
                continue;
            }
            sums.Add(p);
            complete.push_back(&p);
            lastEnd = p.at[kMarks - 1];
            if (o.summary) continue;
            using P = ConvertPhase;
            std::printf("  %4d%8.1f%8.1f%8.1f%8.1f%8.1f%8.1f%8.1f%9.1f%9.1f\n", index, p.Between(P::PageStart, P::Rendered),
                        p.Between(P::Rendered, P::TemporaryPng), p.Between(P::TemporaryPng, P::Loaded),
                        p.Between(P::Loaded, P::Drawn), p.Between(P::Drawn, P::Saved), p.Between(P::Saved, P::PageEnd),
                        p.Between(P::PageStart, P::PageEnd), Mb(p.memory.rssKb), Mb(p.memory.hwmKb));
        }
        std::printf("\n[%zu] %s\n", d, doc.path.c_str());
        std::printf("  result: lParam %ld (%s), pages %d written of %d started, open %.1f ms, document %.1f ms\n",
                    static_cast<long>(doc.result),
                    !doc.reported ? "not reported" : doc.result == 0 ? "every page written" : "not every page written",
                    sums.pages, started, doc.hasPage ? Ms(doc.firstPage - doc.start) : 0.0, Ms(lastEnd - doc.start));
        std::printf("  memory when reported: rss %.1f MB, peak %.1f MB\n", Mb(doc.memoryAtReport.rssKb),
                    Mb(doc.memoryAtReport.hwmKb));
        if (sums.pages > 0) {
            std::printf("  %-12s%s\n", "ms", kColumns);
            PrintPhases("  per page", sums, sums.pages);
            PrintPhases("  total", sums, 1);
        }
        job.pages += sums.pages;
        job.render += sums.render;
        job.temporaryPng += sums.temporaryPng;
        job.load += sums.load;
        job.draw += sums.draw;
        job.save += sums.save;
        job.other += sums.other;
        job.total += sums.total;
    }

    std::printf("\njob: %d pages, wall %.1f ms from thread start to the end message\n", job.pages, Ms(wall));
    if (job.pages == 0) return;
    std::printf("%-14s%s\n", "ms", kColumns);
    PrintPhases("per page", job, job.pages);
    PrintPhases("total", job, 1);
    std::printf("ours / MuPDF's own work (render + tmppng): %.2f\n", job.total / job.Mupdf());
    auto memoryAt = [&](std::size_t n) {
        const PageRecord& p = *complete[std::min(n, complete.size()) - 1];
        std::printf("memory after page %zu: rss %.1f MB, peak %.1f MB\n", std::min(n, complete.size()),
                    Mb(p.memory.rssKb), Mb(p.memory.hwmKb));
    };
    memoryAt(1);
    if (complete.size() >= 10) memoryAt(10);
    if (complete.size() >= 100) memoryAt(100);
    memoryAt(complete.size());
    const Memory end = ReadMemory();
    std::printf("memory at the end: rss %.1f MB, peak %.1f MB\n", Mb(end.rssKb), Mb(end.hwmKb));
    // One line for scripts.
    std::printf("RESULT pages=%d wall_ms=%.1f per_page_ms=%.2f render=%.2f tmppng=%.2f load=%.2f draw=%.2f save=%.2f "
                "other=%.2f ratio=%.3f peak_mb=%.1f load_avg=%.2f\n",
                job.pages, Ms(wall), job.total / job.pages, job.render / job.pages, job.temporaryPng / job.pages,
                job.load / job.pages, job.draw / job.pages, job.save / job.pages, job.other / job.pages,
                job.total / job.Mupdf(), Mb(end.hwmKb), loadAfter);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = ParseOptions(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no window is ever shown

    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path out = fs::absolute(options.out, error);
    if (error || !fs::is_directory(out)) Usage("--out must name an existing folder");
    try {
        if (options.syntheticPdfPages > 0) {
            const fs::path file = out / "synthetic.pdf";
            fixtures::WritePdf(file, fixtures::Pages(options.syntheticPdfPages));
            options.files.push_back(file.string());
        }
        if (options.syntheticXpsPages > 0) {
            const fs::path file = out / "synthetic.xps";
            fixtures::WriteXps(file, fixtures::Pages(options.syntheticXpsPages));
            options.files.push_back(file.string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folivant-bench: %s\n", e.what());
        return 1;
    }

    platform::testing::UiScope ui;
    CWinApp app(u"folivant-bench");
    CBenchWnd mainWnd;
    if (!mainWnd.CreateEx(0, nullptr, u"folivant-bench", 0, 0, 0, 0, 0, HWND_MESSAGE, 0)) {
        std::fputs("folivant-bench: cannot create the message window\n", stderr);
        return 1;
    }
    app.m_pMainWnd = &mainWnd;
    platform::testing::SetMessageBoxHandler([](const platform::testing::MessageBoxCall& call) {
        std::fprintf(stderr, "message box: %s\n", ToUtf8(CString(call.text)).c_str());
        return IDOK;
    });

    // The job settings, as the start button fills them.
    g_fileList.RemoveAll();
    for (const std::string& file : options.files) {
        const fs::path path = fs::absolute(file, error);
        g_fileList.Add(FromUtf8(error ? file : path.string()));
        g_recorder.documents.emplace_back();
        g_recorder.documents.back().path = error ? file : path.string();
    }
    g_sizeLevel = options.level;
    g_imageExt = FromUtf8("." + options.format);
    g_outputDir = FromUtf8(out.string()) + u"/" + JobFolderName(std::time(nullptr));
    if (!PathIsDirectoryW(g_outputDir)) CreateDirectoryW(g_outputDir, nullptr);
    std::fprintf(stderr, "job folder: %s\n", ToUtf8(g_outputDir).c_str());

    const double loadBefore = LoadAverage();
    g_convertPhaseObserver = &OnPhase;
    g_recorder.pages.reserve(4096);
    const auto started = Clock::now();
    if (!AfxBeginThread(ConvertThreadProc, &mainWnd, THREAD_PRIORITY_IDLE)) {
        std::fputs("folivant-bench: cannot start the worker\n", stderr);
        return 1;
    }
    platform::testing::PumpMessagesUntil([&] { return mainWnd.m_jobEnded; }, INT_MAX);
    WaitForConvertWorkers();
    g_convertPhaseObserver = nullptr;
    platform::testing::SetMessageBoxHandler({});

    PrintReport(options, g_recorder, mainWnd.m_endedAt - started, loadBefore);
    app.m_pMainWnd = nullptr;
    mainWnd.DestroyWindow();
    return 0;
}
