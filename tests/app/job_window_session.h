// Runs the real main window for the job-control and folder-scan tests: the window modally, the
// worker held at each document's start until a test lets it go on, message boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/folivant_dlg.h"
#include "engine/job_settings.h"
#include "engine/job_stop.h"
#include "engine/phase_timing.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/device_context.h"
#include "platform/testing.h"
#include "platform/windows.h"

namespace session {

namespace fs = std::filesystem;

inline std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
inline std::string Utf8(const CString& text) { return Utf8(std::u16string(text.GetString())); }
inline std::u16string U16(const fs::path& path) { return QString::fromStdString(path.string()).toStdU16String(); }
inline CString Wide(const fs::path& path) { return CString(U16(path)); }

// A folder of its own per test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string name = (fs::temp_directory_path() / "folivant-app-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder");
        m_path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Sets TZ for a scope (POSIX rules, so no time-zone database is needed).
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

// Holds the worker at the start of each document until the test allows it. Open by default.
class WorkerGate {
public:
    static WorkerGate& Instance()
    {
        static WorkerGate gate;
        return gate;
    }
    // Lets the next `documents` documents start, counted from those already let through (all
    // of them when negative).
    void Allow(int documents)
    {
        std::lock_guard lock(m_mutex);
        m_allowed = documents < 0 ? kOpen : m_passed + documents;
        m_changed.notify_all();
    }
    void Close() { Allow(0); }
    void Open() { Allow(-1); }
    // How many documents have reached their start so far (passed or held).
    int Arrived()
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    // Waits, without dispatching messages, until `count` documents have reached their start.
    bool WaitArrived(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_arrived >= count; });
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_arrived = 0;
        m_passed = 0;
        m_allowed = kOpen;
        m_changed.notify_all();
    }

private:
    static constexpr int kOpen = 1 << 30;

    WorkerGate() { g_convertPhaseObserver = &Observe; }

    static void Observe(ConvertPhase phase)
    {
        if (phase != ConvertPhase::DocumentStart) return;
        WorkerGate& gate = Instance();
        std::unique_lock lock(gate.m_mutex);
        const int me = gate.m_arrived++;
        gate.m_changed.notify_all();
        gate.m_changed.wait(lock, [&] { return me < gate.m_allowed; });
        ++gate.m_passed;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    int m_passed = 0;
    int m_allowed = kOpen;
};

// Waits, without dispatching messages, until no worker runs, so that all of a finished
// worker's posts are in the queue. Only after the gate has seen the worker arrive.
inline bool WaitWorkerDone()
{
    for (int i = 0; i < 60000 && ConvertWorkerRunning(); ++i) ::usleep(1000);
    return !ConvertWorkerRunning();
}

// Records every message box and answers it.
class MessageBoxes {
public:
    explicit MessageBoxes(int answer = IDOK) : m_answer(answer)
    {
        platform::testing::SetMessageBoxHandler([this](const platform::testing::MessageBoxCall& call) {
            calls.push_back(call);
            return m_answer;
        });
    }
    ~MessageBoxes() { platform::testing::SetMessageBoxHandler(nullptr); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& call : calls) texts.push_back(Utf8(call.text));
        return texts;
    }

    std::vector<platform::testing::MessageBoxCall> calls;

private:
    int m_answer;
};

// The eleven controls that a job disables, and those that stay usable.
inline constexpr int kJobControls[] = {IDC_BTN_ADD_FILES,     IDC_BTN_REMOVE,      IDC_BTN_CLEAR,      IDC_BTN_START,
                                       IDC_BTN_CHANGE_FOLDER, IDC_BTN_OPEN_FOLDER, IDC_BTN_ADD_FOLDER, IDC_RADIO_LARGE,
                                       IDC_RADIO_MEDIUM,      IDC_RADIO_SMALL,     IDC_COMBO_FORMAT};
inline constexpr int kAlwaysEnabled[] = {IDC_LIST_FILES, IDC_BTN_ABOUT, IDC_BTN_WEBSITE, IDC_EDIT_OUTPUT};

inline bool Enabled(CWnd& window, int id) { return ::IsWindowEnabled(window.GetDlgItem(id)->GetSafeHwnd()) != FALSE; }

inline CListCtrl& List(CWnd& window)
{
    auto* list = dynamic_cast<CListCtrl*>(window.GetDlgItem(IDC_LIST_FILES));
    if (!list) throw std::runtime_error("the list is not bound");
    return *list;
}

// The rows as (path, status).
using Rows = std::vector<std::pair<std::string, std::string>>;
inline Rows RowsOf(CWnd& window)
{
    CListCtrl& list = List(window);
    Rows rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.emplace_back(Utf8(list.GetItemText(row, 0)), Utf8(list.GetItemText(row, 1)));
    return rows;
}

inline void Click(CWnd& window, int id) { ::SendMessageW(window.GetDlgItem(id)->GetSafeHwnd(), BM_CLICK, 0, 0); }

// Drops files on the list, as a file manager would, and waits until the window has taken them.
inline void DropOnList(CWnd& window, const std::vector<fs::path>& files)
{
    std::vector<std::u16string> names;
    for (const auto& file : files) names.push_back(U16(file));
    int rowsBefore = List(window).GetItemCount();
    ASSERT_TRUE(platform::testing::DropFiles(window.GetDlgItem(IDC_LIST_FILES)->GetSafeHwnd(), names));
    ASSERT_TRUE(platform::testing::PumpMessagesUntil(
        [&] { return List(window).GetItemCount() == rowsBefore + static_cast<int>(names.size()); }, 10000));
}

inline bool JobRunning(CWnd& window) { return !Enabled(window, IDC_BTN_START); }

inline bool WaitForJobEnd(CWnd& window)
{
    return platform::testing::PumpMessagesUntil([&] { return !JobRunning(window); }, 60000);
}

// The busy area's origin for the window's present client size.
inline POINT BusyOrigin(CWnd& window)
{
    RECT client{};
    window.GetClientRect(&client);
    return {client.right * 70 / 100, client.bottom * 81 / 100};
}

// A pixel of the window's surface (what GetDC and the background painting drew).
inline COLORREF PixelAt(CWnd& window, int x, int y)
{
    CClientDC dc(&window);
    return dc.GetPixel(x, y);
}

// Runs the real main window modally, as the application does, and calls body inside its modal
// loop. A job still running afterwards is let through and waited for, so no worker outlives
// the window.
inline void RunMainWindow(const std::function<void(CFolivantDlg&)>& body)
{
    WorkerGate::Instance().Reset();
    CFolivantDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    platform::testing::OnNextDialogShown([&](HWND) {
        body(dlg);
        WorkerGate::Instance().Open();
        if (JobRunning(dlg)) {
            EXPECT_TRUE(WaitForJobEnd(dlg)) << "the job did not end";
        }
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    platform::testing::ClearDialogActions();
    WorkerGate::Instance().Open();
    WaitForConvertWorkers();
    AfxGetApp()->m_pMainWnd = nullptr;
}

}  // namespace session
