// Strings, code pages, files, threads and posted messages.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/testing.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

// CString::Format is expected to follow printf for UTF-16 format strings, including %I64d for
// 64-bit integers and %hs for narrow UTF-8 strings.
TEST(CStringFormat, FollowsPrintf)
{
    // Each case formats into a fresh CString inside a lambda that is called on the spot, so the
    // array can hold the finished string.
    const struct {
        CString got;
        const char16_t* expected;
    } cases[] = {
        {[] { CString s; s.Format(u"%d", -12); return s; }(), u"-12"},
        {[] { CString s; s.Format(u"%02d:%03d", 7, 45); return s; }(), u"07:045"},
        {[] { CString s; s.Format(u"%s (%d)", u"报告_pdf", 2); return s; }(), u"报告_pdf (2)"},
        {[] { CString s; s.Format(u"%I64d", 20260305090703045LL); return s; }(), u"20260305090703045"},
        {[] { CString s; s.Format(u"[%5s|%-3d]", u"ab", 1); return s; }(), u"[   ab|1  ]"},
        {[] { CString s; s.Format(u"%hs%%", "utf8 é"); return s; }(), u"utf8 é%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got.str(), std::u16string(c.expected));
}

TEST(CodePages, ConvertLikeWindows)
{
    // UTF-8: the terminator counts with -1; a size query comes first; a short buffer fails.
    const WCHAR* text = u"Отчёт";
    // The five Cyrillic letters take two UTF-8 bytes each, 10 in all; a length of -1 adds the
    // terminator to make 11, while an explicit length of 5 leaves it out.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 11);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 5, nullptr, 0, nullptr, nullptr), 10);
    char small[4];
    // 4 bytes are fewer than the 11 needed, so the call returns 0 and sets
    // ERROR_INSUFFICIENT_BUFFER rather than writing part of the text.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, small, sizeof small, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    WCHAR wide[8] = {};
    // 0xFF is not valid UTF-8, so it becomes U+FFFD and the three input bytes still give three
    // UTF-16 units.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, wide, 8), 3);
    EXPECT_EQ(std::u16string(wide, 3), u"a\uFFFDb");

    // The thread's ANSI code page is the locale's: ASCII passes unchanged in any of them.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_CTYPE, locale);
        char bytes[8] = {};
        // The four characters of ".jpg" plus the terminator make 5 bytes.
        ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, u".jpg", -1, bytes, sizeof bytes, nullptr, nullptr), 5);
        EXPECT_STREQ(bytes, ".jpg");
    }
    // In the C locale é has no single-byte form, so it is written as '?' and usedDefault is set.
    std::setlocale(LC_CTYPE, "C");
    char bytes[8] = {};
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_THREAD_ACP, 0, u"é1", -1, bytes, sizeof bytes, nullptr, &usedDefault);
    EXPECT_STREQ(bytes, "?1");
    EXPECT_TRUE(usedDefault);
    // The saved locale is put back so that later tests do not run under the one chosen here.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Files, FoldersAndFiles)
{
    // The root is named after the process id so that concurrent runs do not share it, and anything
    // left from an earlier run is removed first.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("folivant-files-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // The folder has a non-ASCII name, so the UTF-16 paths have to reach the file system intact.
    const std::u16string folder = root.u16string() + u"/新文件夹";
    std::filesystem::create_directories(root);

    EXPECT_FALSE(PathIsDirectoryW(folder.c_str()));
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(PathIsDirectoryW(folder.c_str()));
    EXPECT_TRUE(PathIsDirectoryW((root.u16string() + u"//新文件夹").c_str()));  // a doubled separator reads as one
    // A second create of the same folder fails with ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW((root.u16string() + u"/missing/child").c_str(), nullptr));  // one level only

    const std::u16string file = folder + u"/0.png";
    std::ofstream(std::filesystem::path(file)) << "x";
    EXPECT_FALSE(PathIsDirectoryW(file.c_str()));
    EXPECT_FALSE(DeleteFileW(folder.c_str()));  // a folder is not a file
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::filesystem::remove_all(root);
}

// A message-only window, made with HWND_MESSAGE as its parent, that records the wParam of each
// WM_PING in the order the messages arrive.
class Receiver : public CWnd {
public:
    Receiver() { CreateEx(0, u"Receiver", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, 0); }
    std::vector<WPARAM> received;

protected:
    LRESULT OnPing(WPARAM wParam, LPARAM)
    {
        received.push_back(wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// WM_USER + 7 lies in the range kept for a program's own messages, so it clashes with no system
// message.
constexpr UINT WM_PING = WM_USER + 7;

BEGIN_MESSAGE_MAP(Receiver, CWnd)
    ON_MESSAGE(WM_PING, &Receiver::OnPing)
END_MESSAGE_MAP()

TEST(PostedMessages, ArriveOnTheUiThreadInPostingOrder)
{
    Receiver window;
    // The poster runs on another thread and is joined before any pumping, so all 2000 posts are
    // queued before the UI thread delivers the first one.
    std::thread poster([hwnd = window.GetSafeHwnd()] {
        for (WPARAM i = 0; i < 2000; ++i) EXPECT_TRUE(PostMessageW(hwnd, WM_PING, i, 0));
    });
    poster.join();
    ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return window.received.size() == 2000; }, 10000));
    // Any gap or swap in the received values fails here, so the order is checked one message at a
    // time.
    for (WPARAM i = 0; i < 2000; ++i) ASSERT_EQ(window.received[i], i);

    // A window that is gone takes no posts, and its queued ones are dropped.
    const HWND hwnd = window.GetSafeHwnd();
    EXPECT_TRUE(PostMessageW(hwnd, WM_PING, 1, 0));
    window.DestroyWindow();
    EXPECT_FALSE(PostMessageW(hwnd, WM_PING, 2, 0));
    // The condition never becomes true, so the pump runs for its whole limit and gives a stray
    // delivery to the destroyed window every chance to show up.
    platform::testing::PumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(window.received.size(), 2000u);
}

// A worker started at THREAD_PRIORITY_IDLE shows a message box, and the test checks where the box
// runs, what it looks like, and that the worker waits for its answer.
TEST(WorkerThreads, RunIdleWithTheMainWindowAndWaitForTheirMessageBox)
{
    Receiver mainWindow;
    // The worker's GetMainWnd and the box's owner are both expected to come from this main window.
    AfxGetApp()->m_pMainWnd = &mainWindow;
    const auto uiThread = std::this_thread::get_id();
    // The UI thread's nice value is recorded so the test can show later that the worker's priority
    // did not change it.
    const int uiNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // The worker writes these values and the UI thread reads them, so each one is atomic.
    std::atomic<bool> boxShown{false};
    std::atomic<bool> workerDone{false};
    std::atomic<int> policy{-1};
    std::atomic<int> nice{-100};
    std::atomic<CWnd*> workerMainWindow{nullptr};
    std::atomic<int> answer{0};
    std::atomic<bool> returnedAfterTheBox{false};
    platform::testing::MessageBoxCall seen{};
    // The handler runs on the UI thread and pumps for a while before answering; if the worker were
    // already done by then, it would not have waited for the box.
    platform::testing::SetMessageBoxHandler([&](const platform::testing::MessageBoxCall& call) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        seen = call;
        // The worker waits for the answer.
        platform::testing::PumpMessagesUntil([] { return false; }, 50);
        EXPECT_FALSE(workerDone);
        boxShown = true;
        return IDOK;
    });

    // The thread function is a lambda with no captures so that it converts to a plain function
    // pointer, which means the test's state has to reach it through this struct passed as the
    // LPVOID parameter.
    struct Shared {
        std::atomic<int>* policy;
        std::atomic<int>* nice;
        std::atomic<CWnd*>* mainWindow;
        std::atomic<int>* answer;
        std::atomic<bool>* boxShown;
        std::atomic<bool>* returnedAfterTheBox;
        std::atomic<bool>* done;
    } shared{&policy, &nice, &workerMainWindow, &answer, &boxShown, &returnedAfterTheBox, &workerDone};
    ASSERT_NE(AfxBeginThread(
                  [](LPVOID param) -> UINT {
                      auto* s = static_cast<Shared*>(param);
                      *s->policy = sched_getscheduler(0);
                      *s->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                      *s->mainWindow = AfxGetThread()->GetMainWnd();
                      *s->answer = AfxMessageBox(u"Image save failed!", MB_OK);
                      *s->returnedAfterTheBox = s->boxShown->load();
                      *s->done = true;
                      return 0;
                  },
                  &shared, THREAD_PRIORITY_IDLE),
              nullptr);
    // The box is shown on the UI thread, so the UI thread has to pump messages here or the worker
    // would never get its answer.
    ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return workerDone.load(); }, 10000));

    // The lowest ordinary priority, for the worker alone.
    EXPECT_EQ(policy, SCHED_OTHER);
    // Idle priority maps to nice 19 under SCHED_OTHER on the worker alone, while the UI thread
    // keeps the nice value recorded at the start.
    EXPECT_EQ(nice, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), uiNice);
    EXPECT_EQ(workerMainWindow, &mainWindow);
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(returnedAfterTheBox);
    EXPECT_EQ(seen.owner, mainWindow.GetSafeHwnd());
    EXPECT_EQ(seen.caption, u"Folivant");
    EXPECT_EQ(seen.text, u"Image save failed!");
    // The box is owned by the main window and has the application's caption, and
    // MB_ICONEXCLAMATION is added to the MB_OK the worker asked for.
    EXPECT_EQ(seen.type, MB_OK | MB_ICONEXCLAMATION);

    // The handler and the main window are reset so that neither carries over into later tests.
    platform::testing::SetMessageBoxHandler(nullptr);
    AfxGetApp()->m_pMainWnd = nullptr;
}

}  // namespace
