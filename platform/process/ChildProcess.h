// A child program started with an argument list (never through a shell), its standard input and output on
// /dev/null and its standard error read while it runs, so a chatty child never blocks on a full pipe.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pelmix {

struct ChildExit {
    int status = 0;          // the exit status, or 128 + the signal that ended it
    std::string errorOutput; // the start of what it wrote to standard error, at most the cap given to start()
    bool stopped = false;    // ended by stop() or by the destructor, not by itself
    bool released = false;   // the wait was given up by release(): the child runs on, its exit unknown
};

// Where a child runs: in this program's session and process group, or in a session of its own, where the
// signals of this program's terminal, process group or session (an interrupt, a hang-up) never reach it.
enum class ChildSession { shared, own };

class ChildProcess {
public:
    // Starts `program` (a path) with `arguments` after argv[0]; the child, or why it could not start.
    static std::variant<std::unique_ptr<ChildProcess>, std::string>
    start(const std::string& program, const std::vector<std::string>& arguments, std::size_t errorCap = 16384,
          ChildSession session = ChildSession::shared);
    // Ends the child (SIGKILL) when it still runs, and reaps it; a released child is left alone.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    long pid() const { return pid_; }
    // Blocks until the child exits or stop() is called (then the child is killed), reading its error stream.
    ChildExit wait();
    // From any thread: makes a running or later wait() end by killing the child.
    void stop();
    // From any thread: makes a running or later wait() return at once without signalling the child, which runs on
    // unwatched (and, once this program has ended, with nobody reading its error stream).
    void release();

private:
    ChildProcess(long pid, int pidfd, int errorFd, int wakeFd, std::size_t errorCap);

    long pid_;
    int pidfd_;
    int errorFd_;
    int wakeFd_; // an eventfd that stop() signals
    std::size_t errorCap_;
    bool reaped_ = false;
    std::atomic<bool> released_ = false;
    ChildExit exit_;
};

} // namespace pelmix
