// The process as a whole: the standard descriptors it was started without.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
