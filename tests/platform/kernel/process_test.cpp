// The process as a whole: the standard descriptors it was started without, and a reader that
// has gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"

namespace {

// In a child started with the descriptors of `closed` (a bit per descriptor) closed and the
// others on a pipe: a bit per descriptor that is wrong afterwards (not /dev/null, opened the
// wrong way, or no longer the pipe).
int RunWithClosed(unsigned closed)
{
    struct stat null {};
    if (::stat("/dev/null", &null) != 0) return -1;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork in a process with threads.
        const int keep = ::fcntl(pipeFds[1], F_DUPFD, 100);
        struct stat kept {};
        ::fstat(keep, &kept);
        for (int fd = 0; fd <= 2; ++fd) {
            if (closed & (1u << fd))
                ::close(fd);
            else
                ::dup2(keep, fd);
        }
        platform::OpenMissingStandardStreams();
        int wrong = 0;
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat now {};
            const int flags = ::fcntl(fd, F_GETFL);
            bool right = ::fstat(fd, &now) == 0 && flags != -1;
            if (closed & (1u << fd))
                right = right && S_ISCHR(now.st_mode) && now.st_rdev == null.st_rdev &&
                        (flags & O_ACCMODE) == (fd == 0 ? O_RDONLY : O_WRONLY);
            else
                right = right && now.st_dev == kept.st_dev && now.st_ino == kept.st_ino;
            if (!right) wrong |= 1 << fd;
        }
        ::_exit(wrong);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StandardStreams, MissingOnesGoToDevNullOthersStay)
{
    for (const unsigned closed : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE("closed: " + std::to_string(closed));
        EXPECT_EQ(RunWithClosed(closed), 0);
    }
}

// In a child of its own: after SurviveBrokenPipes a write to a pipe without a reader fails
// instead of ending the process (bit 1 when it does not), and a program started from it by a
// plain exec, as any library may start one, gets the default for SIGPIPE, not ignored (bit 2
// when it is, 4 when it cannot be told).
int BrokenPipesHereAndInAStartedProgram()
{
    const pid_t child = ::fork();
    if (child == 0) {
        platform::SurviveBrokenPipes();
        int wrong = 0;
        int gone[2];
        if (::pipe(gone) != 0) ::_exit(4);
        ::close(gone[0]);
        if (::write(gone[1], "x", 1) != -1 || errno != EPIPE) wrong |= 1;
        int status[2];
        if (::pipe(status) != 0) ::_exit(wrong | 4);
        const pid_t started = ::fork();
        if (started == 0) {
            ::dup2(status[1], 1);
            ::execl("/bin/sh", "sh", "-c", "grep '^SigIgn:' /proc/$$/status", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(status[1]);
        char line[128] = {};
        std::size_t size = 0;
        for (ssize_t n; size < sizeof line - 1 && (n = ::read(status[0], line + size, sizeof line - 1 - size)) > 0;)
            size += static_cast<std::size_t>(n);
        int startedStatus = 0;
        ::waitpid(started, &startedStatus, 0);
        char* end = nullptr;
        const unsigned long long ignored = std::strtoull(line + 7, &end, 16);
        if (std::strncmp(line, "SigIgn:", 7) != 0 || end == line + 7)
            wrong |= 4;
        else if (ignored & (1ull << (SIGPIPE - 1)))
            wrong |= 2;
        ::_exit(wrong);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(BrokenPipes, SurvivedHereDefaultInProgramsStartedLater)
{
    EXPECT_EQ(BrokenPipesHereAndInAStartedProgram(), 0);
}

}  // namespace
