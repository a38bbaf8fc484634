// Posted messages, and the class library's worker threads with their main window and boxes.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/testing.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

// A message-only receiver: it is created with HWND_MESSAGE as parent and zero size, and it records
// each WM_PING's wParam in arrival order.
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

constexpr UINT WM_PING = WM_USER + 7;

BEGIN_MESSAGE_MAP(Receiver, CWnd)
    ON_MESSAGE(WM_PING, &Receiver::OnPing)
END_MESSAGE_MAP()

TEST(PostedMessages, ArriveOnTheUiThreadInPostingOrder)
{
    Receiver window;
    // The thread gets only the handle, by value, so it never touches the CWnd object that the UI
    // thread reads.
    std::thread poster([hwnd = window.GetSafeHwnd()] {
        for (WPARAM i = 0; i < 2000; ++i) EXPECT_TRUE(PostMessageW(hwnd, WM_PING, i, 0));
    });
    // Joining first puts all 2000 posts in the queue before any is dispatched, so the order check
    // sees queue order, not posts interleaved with the pump.
    poster.join();
    ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return window.received.size() == 2000; }, 10000));
    for (WPARAM i = 0; i < 2000; ++i) ASSERT_EQ(window.received[i], i);

    // A window that is gone takes no posts, and its queued ones are dropped.
    const HWND hwnd = window.GetSafeHwnd();
    EXPECT_TRUE(PostMessageW(hwnd, WM_PING, 1, 0));
    window.DestroyWindow();
    EXPECT_FALSE(PostMessageW(hwnd, WM_PING, 2, 0));
    // A predicate that never holds pumps for the whole short wait, which gives the post of 1 its
    // chance to arrive; the count staying at 2000 shows it was dropped.
    platform::testing::PumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(window.received.size(), 2000u);
}

TEST(WorkerThreads, RunIdleWithTheMainWindowAndWaitForTheirMessageBox)
{
    Receiver mainWindow;
    AfxGetApp()->m_pMainWnd = &mainWindow;
    const auto uiThread = std::this_thread::get_id();
    // Read on the UI thread, so the later check proves that idle priority changed the worker's
    // thread alone.
    const int uiNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::atomic<bool> boxShown{false};
    std::atomic<bool> workerDone{false};
    // Sentinels the worker overwrites; nice's -100 lies outside the -20 to 19 range, so an
    // unwritten value cannot pass.
    std::atomic<int> policy{-1};
    std::atomic<int> nice{-100};
    std::atomic<CWnd*> workerMainWindow{nullptr};
    std::atomic<int> answer{0};
    std::atomic<bool> returnedAfterTheBox{false};
    platform::testing::MessageBoxCall seen{};
    platform::testing::SetMessageBoxHandler([&](const platform::testing::MessageBoxCall& call) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        seen = call;
        // The worker waits for the answer.
        platform::testing::PumpMessagesUntil([] { return false; }, 50);
        // Still false after the pump, so the worker is blocked inside AfxMessageBox until this
        // handler returns.
        EXPECT_FALSE(workerDone);
        boxShown = true;
        return IDOK;
    });

    // The thread routine is a captureless lambda passed as a plain function pointer, so the
    // atomics reach it through this struct as the LPVOID parameter; the struct outlives the worker
    // because the test pumps until the worker is done.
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
    ASSERT_TRUE(platform::testing::PumpMessagesUntil([&] { return workerDone.load(); }, 10000));

    // The lowest ordinary priority, for the worker alone.
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), uiNice);
    EXPECT_EQ(workerMainWindow, &mainWindow);
    EXPECT_EQ(answer, IDOK);
    // True only if AfxMessageBox returned after the handler set boxShown, so the worker waited for
    // the answer.
    EXPECT_TRUE(returnedAfterTheBox);
    EXPECT_EQ(seen.owner, mainWindow.GetSafeHwnd());
    EXPECT_EQ(seen.caption, u"Folivant");
    EXPECT_EQ(seen.text, u"Image save failed!");
    EXPECT_EQ(seen.type, MB_OK | MB_ICONEXCLAMATION);

    // Restores the global handler and main window for the tests that follow.
    platform::testing::SetMessageBoxHandler(nullptr);
    AfxGetApp()->m_pMainWnd = nullptr;
}

}  // namespace
