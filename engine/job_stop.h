// Stopping a job: the request, the worker's way of hearing it inside MuPDF, and how long the
// closing program waits for a worker.
#pragma once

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

// Whether a worker is running (started and not yet returned).
bool ConvertWorkerRunning();
// Whether there is nothing left to wait for: no worker runs or, after a stop, the one still
// running is beyond waiting for (blocked in the system for seconds, or running on for seconds
// of processor time where the stop does not reach). A worker that only gets little time on a
// busy machine is waited for. Ask again and again while waiting.
bool ConvertWorkersDone();
// Blocks until ConvertWorkersDone; returns whether no worker is running.
bool WaitForConvertWorkers();
