// Runs conversion jobs the way the main window does and records what the worker reports.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/strings.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace fs = std::filesystem;

// Receives the worker's progress messages.
class ProgressWindow : public CWnd {
public:
    ProgressWindow();
    std::vector<std::pair<long long, long long>> posts;  // (wParam as signed, lParam)
    bool ended = false;

protected:
    LRESULT OnConvertProgress(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

struct JobResult {
    std::vector<std::pair<long long, long long>> posts;
    std::string stderrText;
    std::vector<std::u16string> boxes;
};

// A scratch folder of its own per test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

CString Wide(const fs::path& path);
CString Wide(const std::string& utf8);

// Fills the job settings, starts ConvertThreadProc and waits for the end of the job (or, with
// waitForEnd false, only for the worker to finish). Message boxes are answered OK and recorded.
JobResult RunJob(const std::vector<fs::path>& documents, const fs::path& jobFolder, int level, const std::u16string& ext,
                 bool waitForEnd = true);

// The names of the files in a folder, sorted.
std::set<std::string> FileNames(const fs::path& folder);

// Captures what the process writes to the standard error stream.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string Finish();

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    bool m_done = false;
};
