// The single-instance rule across processes: the named mutex lives while a process holds it
// (even one that is killed ends it), and a second process finds the first one's window by its
// caption and has it shown, brought forward and flashed by the first process. Each display (a
// desktop session of the user's) has an instance of its own.
//
// The second process is this test program again, running only SingleInstanceChild.Run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/single_instance.h"
#include "user/session_end.h"
#include "user/window_internal.h"
#include "platform/sync.h"
#include "platform/testing.h"
#include "platform/window_finder.h"
#include "platform/windows.h"
#include "test_dialogs.h"

namespace {

using platform::testing::WindowRequest;

constexpr const char* kModeVariable = "FOLIVANT_SINGLE_INSTANCE_CHILD";
constexpr const char* kMutexVariable = "FOLIVANT_SINGLE_INSTANCE_MUTEX";
constexpr const char* kCaptionVariable = "FOLIVANT_SINGLE_INSTANCE_CAPTION";

// This program runs on a display of its own, whatever desktop it is started from, so that its
// second processes can name the same display or another; they inherit it unless told.
constexpr const char* kDisplay = ":4242";
const bool g_onOwnDisplay = std::getenv(kModeVariable) || (setenv("DISPLAY", kDisplay, 1), unsetenv("WAYLAND_DISPLAY"), true);

// Names of this test process's own, so that test programs running side by side never meet.
std::u16string Unique(const std::u16string& stem)
{
    return stem + u" " + QString::number(QCoreApplication::applicationPid()).toStdU16String();
}

// The second process: "start" does what a second start of the program does; "look" tells
// whether the mutex exists and whether the window is found, and does nothing to it; "hold"
// creates the mutex and keeps it until it is killed. display: its DISPLAY and WAYLAND_DISPLAY,
// when not this process's (an empty one is unset).
struct Display {
    QString x11;
    QString wayland;
};

QProcess* StartChild(const char* mode, const std::u16string& mutexName, const std::u16string& caption,
                     const std::optional<Display>& display = std::nullopt)
{
    auto* child = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display) {
        for (const auto& [name, value] : {std::pair{"DISPLAY", display->x11}, std::pair{"WAYLAND_DISPLAY", display->wayland}}) {
            if (value.isEmpty())
                environment.remove(name);
            else
                environment.insert(name, value);
        }
    }
    environment.insert(kModeVariable, mode);
    environment.insert(kMutexVariable, QString::fromStdU16String(mutexName));
    environment.insert(kCaptionVariable, QString::fromStdU16String(caption));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SingleInstanceChild.Run"});
    return child;
}

// The child's "child: ..." lines, once it has ended; this process keeps answering meanwhile.
std::vector<std::string> RunChild(const char* mode, const std::u16string& mutexName, const std::u16string& caption,
                                  const std::optional<Display>& display = std::nullopt)
{
    std::unique_ptr<QProcess> child(StartChild(mode, mutexName, caption, display));
    EXPECT_TRUE(platform::testing::PumpMessagesUntil([&] { return child->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    std::vector<std::string> lines;
    for (const QByteArray& line : child->readAllStandardOutput().split('\n'))
        if (line.startsWith("child: ")) lines.push_back(line.mid(7).toStdString());
    return lines;
}

TEST(SingleInstanceChild, Run)
{
    const char* mode = std::getenv(kModeVariable);
    if (!mode) GTEST_SKIP() << "runs only as the second process of the single-instance tests";
    const std::u16string mutexName = QString::fromUtf8(std::getenv(kMutexVariable)).toStdU16String();
    const std::u16string caption = QString::fromUtf8(std::getenv(kCaptionVariable)).toStdU16String();

    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    const bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
    std::printf("child: mutex %s\n", exists ? "exists" : "first");
    std::fflush(stdout);
    if (std::string(mode) == "hold") {
        while (std::getchar() != EOF) {
        }
    } else if (std::string(mode) == "look") {
        std::printf("child: window %s\n", FindWindowW(nullptr, caption.c_str()) ? "found" : "none");
    } else if (exists) {
        HWND window = FindWindowW(nullptr, caption.c_str());
        std::printf("child: window %s\n", window ? "found" : "none");
        if (window) {
            ShowWindow(window, SW_SHOW);
            window->remote->SetForeground();  // the class library's SetForegroundWindow and FlashWindow
            window->remote->Flash(true);
        }
    }
    CloseHandle(mutex);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::testing::SetWindowRequestObserver([this](const WindowRequest& request) { m_requests.push_back(request); });
    }
    void TearDown() override { platform::testing::SetWindowRequestObserver(nullptr); }

    std::vector<WindowRequest> m_requests;
};

TEST_F(SingleInstanceTest, SecondStartBringsTheFirstWindowForwardThenStartsFirstOnceItHasEnded)
{
    testdlg::ModuleScope module;
    const std::u16string name = Unique(u"Folivant-test");
    const std::u16string caption = Unique(u"Folivant V8.2    <支持PDF、XPS文档批量转图片>");
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);

    for (const int before : {SW_HIDE, SW_MINIMIZE}) {
        SCOPED_TRACE(before == SW_HIDE ? "hidden" : "minimised");
        CDialogEx window(testdlg::kPlainDialog);
        HWND hwnd = nullptr;
        std::vector<std::string> child;
        BOOL visible = FALSE, iconic = FALSE;
        testdlg::RunModal(window, [&](HWND dialog) {
            hwnd = dialog;
            SetWindowTextW(dialog, caption.c_str());
            ShowWindow(dialog, before);
            m_requests.clear();
            child = RunChild("start", name, caption);
            visible = IsWindowVisible(dialog);
            iconic = IsIconic(dialog);
            EndDialog(dialog, IDOK);
        });

        EXPECT_EQ(child, (std::vector<std::string>{"mutex exists", "window found"}));
        ASSERT_EQ(m_requests.size(), 3u);
        for (const WindowRequest& request : m_requests) EXPECT_EQ(request.window, hwnd);
        EXPECT_EQ(m_requests[0].kind, WindowRequest::Show);
        EXPECT_EQ(m_requests[0].argument, SW_SHOW);
        EXPECT_EQ(m_requests[1].kind, WindowRequest::Foreground);
        EXPECT_EQ(m_requests[2].kind, WindowRequest::Flash);
        EXPECT_EQ(m_requests[2].argument, 1);
        EXPECT_TRUE(visible);
        EXPECT_EQ(iconic, before == SW_MINIMIZE);  // SW_SHOW does not restore
    }

    // Still running, but without the window: the second start finds nothing and asks nothing.
    m_requests.clear();
    EXPECT_EQ(RunChild("start", name, caption), (std::vector<std::string>{"mutex exists", "window none"}));
    EXPECT_TRUE(m_requests.empty());

    ASSERT_TRUE(CloseHandle(first));
    EXPECT_EQ(RunChild("start", name, caption), (std::vector<std::string>{"mutex first"}));
}

// A start on another display of the user's is the first there and does not see this window;
// the same display with a screen number is this one.
TEST_F(SingleInstanceTest, EachDisplayHasItsOwnInstance)
{
    testdlg::ModuleScope module;
    const std::u16string name = Unique(u"Folivant-display");
    const std::u16string caption = Unique(u"Folivant V8.2 display");
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);

    const std::vector<std::string> same{"mutex exists", "window found"}, other{"mutex first", "window none"};
    const struct {
        Display display;
        std::vector<std::string> expected;
    } cases[] = {
        {{kDisplay, ""}, same},
        {{QString(kDisplay) + ".0", ""}, same},
        {{QString(kDisplay) + ".0", "wayland-9"}, same},
        {{":4243", ""}, other},
        {{"remote" + QString(kDisplay), ""}, other},
        {{"", "wayland-4242"}, other},
    };
    CDialogEx window(testdlg::kPlainDialog);
    testdlg::RunModal(window, [&](HWND dialog) {
        SetWindowTextW(dialog, caption.c_str());
        ShowWindow(dialog, SW_SHOW);
        for (const auto& c : cases) {
            SCOPED_TRACE((c.display.x11 + " / " + c.display.wayland).toStdString());
            EXPECT_EQ(RunChild("look", name, caption, c.display), c.expected);
        }
        EndDialog(dialog, IDOK);
    });
    EXPECT_TRUE(m_requests.empty());
    ASSERT_TRUE(CloseHandle(first));
}

TEST_F(SingleInstanceTest, KilledHolderTakesTheMutexAndItsSocketWithIt)
{
    const std::u16string name = Unique(u"Folivant-killed");
    std::unique_ptr<QProcess> holder(StartChild("hold", name, u""));
    QByteArray output;
    ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] {
        output += holder->readAllStandardOutput();
        return output.contains("child: mutex") || holder->state() == QProcess::NotRunning;
    }, 60000));
    ASSERT_TRUE(output.contains("child: mutex first")) << output.toStdString();

    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);

    const std::string socket = platform::SingleInstanceDir() + "/window-" + std::to_string(holder->processId()) + ".sock";
    struct stat info {};
    EXPECT_EQ(::stat(socket.c_str(), &info), 0) << socket;
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(30000));

    EXPECT_EQ(FindWindowW(nullptr, Unique(u"no such window").c_str()), nullptr);
    EXPECT_NE(::stat(socket.c_str(), &info), 0) << "the dead process's socket is left behind";
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

// The end of the session (a signal, a lost display) ends the process without destructors; its
// socket goes all the same, and is not left for a later search to find dead.
TEST(WindowFinderDeathTest, SocketGoesWithTheSessionsEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string socket;
    const auto listened = [&socket](const std::string& text) {
        const std::string mark = "socket listening ";
        const std::size_t at = text.find(mark);
        if (at == std::string::npos) return false;
        socket = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
        return true;
    };
    EXPECT_EXIT(
        {
            const std::string path = platform::SingleInstanceDir() + "/window-" + std::to_string(::getpid()) + ".sock";
            struct stat info {};
            std::fprintf(stderr, "socket %s %s\n", ::stat(path.c_str(), &info) == 0 ? "listening" : "missing", path.c_str());
            platform::EndSession(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly(listened));
    ASSERT_FALSE(socket.empty());
    struct stat info {};
    EXPECT_NE(::stat(socket.c_str(), &info), 0) << socket << " is left behind";
}

TEST(NamedMutex, ExistsWhileAnyHandleOfThisProcessIsOpen)
{
    const std::u16string name = Unique(u"Folivant-local");
    HANDLE a = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(a, b);
    EXPECT_TRUE(CloseHandle(a));
    HANDLE c = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_TRUE(CloseHandle(c));
    HANDLE d = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(d));

    EXPECT_FALSE(CloseHandle(d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Without a name, every mutex is a new one.
    HANDLE unnamed[2] = {CreateMutexW(nullptr, FALSE, nullptr), CreateMutexW(nullptr, FALSE, nullptr)};
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    for (HANDLE h : unnamed) EXPECT_TRUE(CloseHandle(h));
}

TEST(FindWindow, MatchesThisProcessesWindowsByWholeCaption)
{
    testdlg::ModuleScope module;
    const std::u16string caption = Unique(u"找窗口");
    CDialogEx window(testdlg::kPlainDialog);
    HWND hwnd = nullptr;
    HWND found = nullptr, byPrefix = nullptr, byClass = nullptr;
    testdlg::RunModal(window, [&](HWND dialog) {
        hwnd = dialog;
        SetWindowTextW(dialog, caption.c_str());
        found = FindWindowW(nullptr, caption.c_str());
        byPrefix = FindWindowW(nullptr, caption.substr(0, caption.size() - 1).c_str());
        byClass = FindWindowW(u"#32770", caption.c_str());
        EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(found, hwnd);
    EXPECT_EQ(byPrefix, nullptr);
    EXPECT_EQ(byClass, nullptr);
}

}  // namespace
