#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

// No stream is flushed: a thread blocked in a write holds its stream's lock for good. Our lines
// go to the standard error stream, which keeps nothing back.
void ExitProcess(UINT exitCode) { std::quick_exit(static_cast<int>(exitCode)); }

namespace platform {
namespace {
void OnBrokenPipe(int) {}
}  // namespace

// In order from 0: each missing one is then the lowest free number, which open takes.
void OpenMissingStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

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
