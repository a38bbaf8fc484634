// Stopping a job: the request, the worker's way of hearing it inside MuPDF, and how long the
// closing program waits for a worker.
#pragma once

#include <chrono>

// Asks a running worker to stop: the page in progress is left inside MuPDF where it can be
// (or else finished), and the worker then writes no further page, reads no job setting and
// posts nothing. Workers started later stop at once, until ResumeConversion. Callable from any
// thread.
void RequestConvertStop();
bool ConvertStopRequested();
void ResumeConversion();

// While it lives, a stop request sets `flag` (a MuPDF cookie's abort flag), at once if the stop
// came before.
class AbortOnStop {
public:
    explicit AbortOnStop(int& flag);
    ~AbortOnStop();
    AbortOnStop(const AbortOnStop&) = delete;
    AbortOnStop& operator=(const AbortOnStop&) = delete;

private:
    int& m_flag;
};

// The calling thread counts as a running worker while this lives (the worker's procedure).
class RunningWorker {
public:
    RunningWorker();
    ~RunningWorker();
    RunningWorker(const RunningWorker&) = delete;
    RunningWorker& operator=(const RunningWorker&) = delete;

    struct Record;

private:
    Record* m_record;
};

// While it lives, the calling worker's page is past its drawing: what remains (writing the
// pixels out) ends by itself and is waited for, however much processor time it takes.
class FinishingPage {
public:
    FinishingPage();
    ~FinishingPage();
    FinishingPage(const FinishingPage&) = delete;
    FinishingPage& operator=(const FinishingPage&) = delete;
};

// When a stopped worker is given up: after this long asleep in the system without a break (a
// file that never answers), or after this much processor time since the stop spent where the
// stop does not reach (MuPDF opening or repairing a document, a page that ignores the stop).
struct ConvertStopLimits {
    std::chrono::nanoseconds blocked;
    std::chrono::nanoseconds ignored;
};
inline constexpr ConvertStopLimits kConvertStopLimits{std::chrono::seconds(5), std::chrono::seconds(3)};
extern ConvertStopLimits g_convertStopLimits;  // kConvertStopLimits; tests shorten them

// Whether a worker is running (started and not yet returned).
bool ConvertWorkerRunning();
// Whether there is nothing left to wait for: no worker runs or, after a stop, the one still
// running is beyond waiting for (see ConvertStopLimits). A worker that is ready to run but
// gets little time on a busy machine is waited for, and so is one finishing its page. Ask again
// and again while waiting.
bool ConvertWorkersDone();
// Blocks until ConvertWorkersDone; returns whether no worker is running.
bool WaitForConvertWorkers();
