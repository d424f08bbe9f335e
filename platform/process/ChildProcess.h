// A child program started with an argument list (never through a shell), its standard input and output on
// /dev/null and its standard error read while it runs, so a chatty child never blocks on a full pipe.
#pragma once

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
};

class ChildProcess {
public:
    // Starts `program` (a path) with `arguments` after argv[0]; the child, or why it could not start.
    static std::variant<std::unique_ptr<ChildProcess>, std::string>
    start(const std::string& program, const std::vector<std::string>& arguments, std::size_t errorCap = 16384);
    // Ends the child (SIGKILL) when it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    long pid() const { return pid_; }
    // Blocks until the child exits or stop() is called (then the child is killed), reading its error stream.
    ChildExit wait();
    // From any thread: makes a running or later wait() end by killing the child.
    void stop();

private:
    ChildProcess(long pid, int pidfd, int errorFd, int wakeFd, std::size_t errorCap);

    long pid_;
    int pidfd_;
    int errorFd_;
    int wakeFd_; // an eventfd that stop() signals
    std::size_t errorCap_;
    bool reaped_ = false;
    ChildExit exit_;
};

} // namespace pelmix
