// The end of the desktop session, in a process of its own each time (it ends the process).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/application.h"
#include "platform/windows.h"
#include "user/session_end.h"

namespace {

void (*g_secondEnd)() = nullptr;

// The main window: tells that it handles the end, and meanwhile the second end arrives.
class EndingWindow : public CWnd {
public:
    EndingWindow() { CreateEx(0, u"Ending", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, 0); }

protected:
    void OnEndSession(BOOL ending)
    {
        if (!ending) return;
        std::fputs("ending\n", stderr);
        g_secondEnd();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EndingWindow, CWnd)
    ON_WM_ENDSESSION()
END_MESSAGE_MAP()

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A second end while the first is handled (a signal's or the display's way in, exit on
// another thread) is not handled again, and the first still ends the process, with its status.
TEST(SessionEndDeathTest, ASecondEndDuringTheFirstIsHandledOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*second)();
    } cases[] = {
        {"through the first's own handling", [] { platform::EndSession(3); }},
        {"on another thread",
         [] {
             std::thread([] { platform::EndSession(3); }).detach();
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_secondEnd = c.second;
        const int status = c.second == cases[0].second ? 3 : 0;  // re-entered, it can only end at once
        EXPECT_EXIT(
            {
                EndingWindow window;
                AfxGetApp()->m_pMainWnd = &window;
                platform::EndSession(0);
            },
            ::testing::ExitedWithCode(status),
            ::testing::Truly([](const std::string& text) { return Count(text, "ending\n") == 1; }));
    }
}

}  // namespace
