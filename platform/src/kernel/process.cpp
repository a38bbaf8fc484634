#include "platform/process.h"

#include <csignal>
#include <cstdlib>

// No stream is flushed: a thread blocked in a write holds its stream's lock for good. Our lines
// go to the standard error stream, which keeps nothing back.
void ExitProcess(UINT exitCode) { std::quick_exit(static_cast<int>(exitCode)); }

namespace platform {
namespace {
void OnBrokenPipe(int) {}
}  // namespace

// A handler rather than SIG_IGN, which the programs we start would inherit.
void SurviveBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
