/*
 * Starts a program with posix_spawn, collects the start of its standard error and reaps it.
 * start() sets up the pipe, a pidfd and an eventfd; wait() polls all three until the child exits
 * or another thread calls stop() or release(). reaped_ and released_ then decide whether the
 * destructor still has to kill and reap. One thread should wait, because exit_ and reaped_ have no
 * lock.
 */
#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace pelmix {
namespace {

// Called through syscall(), so it needs no wrapper from the C library. A failure gives -1, which
// poll() ignores and wait() takes as its cue to check every 100 ms.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // The -1 makes a second close do nothing and lets poll() skip the entry.
    fd = -1;
}

// Without a pidfd (kernels before 5.3): whether the child has exited, leaving it to be reaped.
bool hasExited(pid_t pid) {
    siginfo_t info{};
    // With WNOHANG, waitid() also returns 0 while the child still runs; the zeroed si_pid tells
    // the two apart. WNOWAIT leaves the status for waitpid() in wait().
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

int statusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    // A child ended by SIGKILL, signal 9, gives 137, as a shell would report it.
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

std::variant<std::unique_ptr<ChildProcess>, std::string>
ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments, std::size_t errorCap,
                    ChildSession session) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::string(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The copy on descriptor 2 loses close-on-exec and so survives into the program. Our own write
    // end is closed after the spawn, or the pipe would never report its end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // Descriptors this process holds (sockets, the sensor, the X connection) are none of the child's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (session == ChildSession::own)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    // posix_spawn() returns the error number itself and does not rely on errno. It takes a path
    // and does not search PATH.
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        return std::string(std::strerror(failed));
    }
    const int pidfd = openPidfd(pid);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd, pipeFds[0], wakeFd, errorCap));
}

ChildProcess::ChildProcess(long pid, int pidfd, int errorFd, int wakeFd, std::size_t errorCap)
    : pid_(pid), pidfd_(pidfd), errorFd_(errorFd), wakeFd_(wakeFd), errorCap_(errorCap) {}

ChildProcess::~ChildProcess() {
    // After wait() has reaped the child its number may belong to another process, so it must not
    // be signalled again.
    if (!reaped_ && !released_) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
    closeFd(pidfd_);
    closeFd(errorFd_);
    closeFd(wakeFd_);
}

void ChildProcess::stop() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // Nothing reads the eventfd back, so it stays readable and a stop() made before wait()
        // still takes effect.
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }
}

void ChildProcess::release() {
    // Set before the wake-up, so that wait() sees the flag when it wakes and leaves the child
    // alive.
    released_ = true;
    stop();
}

ChildExit ChildProcess::wait() {
    // A repeated call returns the stored result; the child can be reaped only once.
    if (reaped_ || released_) {
        ChildExit exit = exit_;
        exit.released = !reaped_;
        return exit;
    }
    // The error stream can stay open after the child exits (a grandchild holds it), so the exit itself (the
    // pidfd turning readable) ends the wait too.
    bool exited = false, stopped = false;
    char buffer[4096];
    while (!exited && !stopped) {
        pollfd fds[3] = {{errorFd_, POLLIN, 0}, {pidfd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 3, pidfd_ >= 0 ? -1 : 100) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(errorFd_, buffer, sizeof buffer);
            if (n > 0) {
                // Output beyond the cap is read and dropped, to keep the pipe empty. With a cap of
                // 16384 and 16000 bytes kept, a read of 4096 adds 384.
                const std::size_t room = errorCap_ - std::min(errorCap_, exit_.errorOutput.size());
                exit_.errorOutput.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
            } else if (n == 0) {
                closeFd(errorFd_);
            }
        }
        stopped = fds[2].revents & POLLIN;
        exited = (fds[1].revents & POLLIN) || (pidfd_ < 0 && hasExited(static_cast<pid_t>(pid_)));
    }
    if (stopped && released_) {
        ChildExit exit = exit_;
        exit.released = true;
        return exit;
    }
    // The child is not yet reaped, so its number is still its own even if it has just exited.
    if (stopped)
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int raw = 0;
    while (::waitpid(static_cast<pid_t>(pid_), &raw, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // What is still buffered in the pipe belongs to the output too.
    if (errorFd_ >= 0) {
        ::fcntl(errorFd_, F_SETFL, O_NONBLOCK);
        ssize_t n;
        // A grandchild may still hold the write end, so the reads are non-blocking: they stop when
        // the pipe is empty instead of waiting for its end.
        while ((n = ::read(errorFd_, buffer, sizeof buffer)) > 0) {
            const std::size_t room = errorCap_ - std::min(errorCap_, exit_.errorOutput.size());
            exit_.errorOutput.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        }
    }
    exit_.status = statusOf(raw);
    exit_.stopped = stopped;
    return exit_;
}

} // namespace pelmix
