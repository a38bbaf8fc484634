// Stopping a job that would never end: a page that never finishes, a worker blocked in the
// system, a document that MuPDF reads without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/job_worker.h"
#include "engine/phase_timing.h"
#include "engine_harness.h"
#include "fixtures/documents.h"
#include "platform/testing.h"

namespace {

// Starts a job of one document as the main window does and returns once the worker has begun
// on it and has had `grace` to get stuck; the caller stops it.
class StuckJob {
public:
    StuckJob(const fs::path& document, const fs::path& jobFolder, std::chrono::milliseconds grace)
    {
        s_pages = 0;
        g_convertPhaseObserver = [](ConvertPhase phase) {
            if (phase == ConvertPhase::DocumentStart || phase == ConvertPhase::PageStart) ++s_pages;
        };
        g_fileList.RemoveAll();
        g_fileList.Add(Wide(document));
        g_outputDir = Wide(jobFolder);
        g_imageExt = u".jpg";
        g_sizeLevel = 1;
        AfxGetApp()->m_pMainWnd = &m_window;
        AfxBeginThread(ConvertThreadProc, nullptr, THREAD_PRIORITY_IDLE);
        EXPECT_TRUE(platform::testing::PumpMessagesUntil([] { return s_pages > 0; }, 30000));
        std::this_thread::sleep_for(grace);
    }

    // Stops the job and waits as the program does; whether the worker returned (rather than
    // being given up).
    bool Stop()
    {
        RequestConvertStop();
        const bool returned = WaitForConvertWorkers();
        platform::testing::PumpMessagesUntil([] { return false; }, 50);
        return returned;
    }

    ~StuckJob()
    {
        g_convertPhaseObserver = nullptr;
        AfxGetApp()->m_pMainWnd = nullptr;
        ResumeConversion();
    }

    const ProgressWindow& window() const { return m_window; }

private:
    ProgressWindow m_window;
    static inline std::atomic<int> s_pages{0};
};

std::chrono::nanoseconds ProcessCpuTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Shorter limits for one test.
class StopLimits {
public:
    StopLimits(std::chrono::milliseconds blocked, std::chrono::milliseconds ignored)
    {
        g_convertStopLimits = {blocked, ignored};
    }
    ~StopLimits() { g_convertStopLimits = kConvertStopLimits; }
};

// For a worker given up and then let go.
bool WorkerReturns()
{
    return platform::testing::PumpMessagesUntil([] { return !ConvertWorkerRunning(); }, 30000);
}

TEST(JobStop, APageThatNeverFinishesIsLeftInsideMupdf)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "endless.pdf";
    fixtures::WritePdfWithEndlessPage(document);
    StderrCapture capture;
    {
        StuckJob job(document, scratch.path(), std::chrono::milliseconds(300));
        EXPECT_TRUE(job.Stop()) << "the worker went on drawing";
        EXPECT_TRUE(job.window().posts.empty());
    }
    EXPECT_EQ(capture.Finish(), "") << "an interrupted page is no failure to report";
    EXPECT_TRUE(FileNames(scratch.path() / "endless_pdf").empty()) << "no page file, no temporary file";
}

// The worker writes its line into a pipe that nobody reads and that is full already: it is
// blocked in the system, and the stop gives it up after a few seconds instead of waiting for
// ever. Emptying the pipe lets it go.
TEST(JobStop, AWorkerBlockedInTheSystemIsGivenUp)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "broken.pdf";
    fixtures::WriteBrokenFile(document);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
    const char fill[4096] = {};
    while (::write(pipe[1], fill, sizeof fill) > 0) {
    }
    ::fcntl(pipe[1], F_SETFL, 0);
    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);

    {
        StuckJob job(document, scratch.path(), std::chrono::milliseconds(500));
        const auto stop = std::chrono::steady_clock::now();
        EXPECT_FALSE(job.Stop()) << "the blocked worker was waited for";
        EXPECT_LT(std::chrono::steady_clock::now() - stop, kConvertStopLimits.blocked * 4)
            << "given up far later than its limit";
        EXPECT_TRUE(ConvertWorkerRunning());

        std::thread drain([&] {
            char buffer[4096];
            while (ConvertWorkerRunning()) {
                if (::read(pipe[0], buffer, sizeof buffer) <= 0) break;
            }
        });
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(pipe[1]);
        EXPECT_TRUE(WorkerReturns());
        drain.join();
        EXPECT_TRUE(job.window().posts.empty());
    }
    ::close(savedStderr);
    ::close(pipe[0]);
}

// A 64 GiB file of nothing (sparse, it takes no disk) named .pdf: MuPDF's repair reads it to
// its end, with no cookie to stop it. After a few seconds of processor time since the stop the
// worker is given up (the process would end with it). Cutting the file lets it go.
TEST(JobStop, AWorkerThatRunsOnPastTheStopIsGivenUp)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "nothing.pdf";
    std::ofstream(document).close();
    fs::resize_file(document, std::uintmax_t{64} << 30);
    StderrCapture capture;
    StuckJob job(document, scratch.path(), std::chrono::milliseconds(200));
    // Counted in processor time, as the limit is: a busy machine stretches the seconds.
    const auto cpu = ProcessCpuTime();
    EXPECT_FALSE(job.Stop()) << "the document did end";
    EXPECT_LT(ProcessCpuTime() - cpu, kConvertStopLimits.ignored * 4) << "given up far later than its limit";
    EXPECT_TRUE(ConvertWorkerRunning());

    fs::resize_file(document, 0);
    EXPECT_TRUE(WorkerReturns());
    EXPECT_TRUE(job.window().posts.empty());
}

TEST(JobStop, AbortOnStopSetsItsFlagOnlyWhileItLives)
{
    int before = 0, during = 0, after = 0;
    RequestConvertStop();
    {
        const AbortOnStop abort(before);
    }
    ResumeConversion();
    {
        const AbortOnStop abort(during);
        EXPECT_EQ(during, 0);
        RequestConvertStop();
    }
    ResumeConversion();
    {
        const AbortOnStop abort(after);
    }
    RequestConvertStop();
    ResumeConversion();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(after, 0) << "the flag was touched after its guard had gone";
}

int s_busyCpu = 0;
void PinToTheBusyProcessor()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(s_busyCpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

// The worker is ready to run but gets no processor: sixteen busy threads share its processor,
// and it runs at nice 19. That is a busy machine, not a worker stuck in the system: it is
// waited for, and leaves whole files only.
TEST(JobStop, AWorkerThatGetsNoProcessorIsWaitedFor)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "pages.pdf";
    fixtures::WritePdf(document, std::vector<fixtures::PageSpec>(40, fixtures::kA4));
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) s_busyCpu = cpu;

    const StopLimits limits(std::chrono::milliseconds(1000), std::chrono::milliseconds(3000));
    std::atomic<bool> busy{true};
    std::vector<std::thread> spinners;
    {
        StuckJob job(document, scratch.path(), std::chrono::milliseconds(0));
        g_convertPhaseObserver = [](ConvertPhase phase) {
            if (phase == ConvertPhase::PageStart) PinToTheBusyProcessor();
        };
        for (int i = 0; i < 16; ++i)
            spinners.emplace_back([&] {
                PinToTheBusyProcessor();
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            busy = false;
        });
        EXPECT_TRUE(job.Stop()) << "a worker that was only starved was given up";
        busy = false;
        release.join();
    }
    for (std::thread& spinner : spinners) spinner.join();
    for (const std::string& name : FileNames(scratch.path() / "pages_pdf")) {
        EXPECT_EQ(fs::path(name).extension(), ".jpg") << name;
        EXPECT_GT(fs::file_size(scratch.path() / "pages_pdf" / name), 1000u) << name;
    }
}

// Stopped just after its drawing, the page is written out however much processor time that
// takes: here more than the limit for a worker that ignores the stop.
TEST(JobStop, APageBeingWrittenOutIsFinished)
{
    ScratchFolder scratch;
    const fs::path document = scratch.path() / "pages.pdf";
    fixtures::WritePdf(document, {fixtures::kA4, fixtures::kA4});
    const StopLimits limits(std::chrono::milliseconds(5000), std::chrono::milliseconds(50));
    {
        StuckJob job(document, scratch.path(), std::chrono::milliseconds(0));
        g_convertPhaseObserver = [](ConvertPhase phase) {
            if (phase != ConvertPhase::Rendered || ConvertStopRequested()) return;
            RequestConvertStop();
            // Writing as slow as a huge page's: 300 ms of processor time.
            const auto cpu = ProcessCpuTime();
            while (ProcessCpuTime() - cpu < std::chrono::milliseconds(300)) {
            }
        };
        ASSERT_TRUE(platform::testing::PumpMessagesUntil(ConvertStopRequested, 30000));
        EXPECT_TRUE(job.Stop()) << "the page being written out was given up";
    }
    EXPECT_EQ(FileNames(scratch.path() / "pages_pdf"), std::set<std::string>{"0.jpg"});
}

}  // namespace
