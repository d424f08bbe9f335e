#include "platform/log/SystemLog.h"
#include "platform/log/StandardError.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <pthread.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <filesystem>

namespace pelmix {
namespace {

class JournalSink final : public LogSink {
public:
    void write(const LogEntry& entry) override {
        // PRIORITY follows syslog(3): notices for events, errors for failures. The subsystem and category travel
        // as fields of their own so `journalctl PELMIX_CATEGORY=sensor` filters by category.
        const int priority = entry.level == LogLevel::Error ? LOG_ERR : LOG_NOTICE;
        sd_journal_send("MESSAGE=%s", entry.message.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=pelmix",
                        "PELMIX_SUBSYSTEM=%s", entry.subsystem.c_str(), "PELMIX_CATEGORY=%s", entry.category.c_str(),
                        nullptr);
    }
};

class StderrSink final : public LogSink {
public:
    void write(const LogEntry& entry) override {
        std::string line = "pelmix [" + entry.subsystem + ":" + entry.category + "] ";
        if (entry.level == LogLevel::Error)
            line += "error: ";
        line += entry.message;
        line += '\n';
        writeStandardError(line);
    }
};

} // namespace

void writeStandardError(const std::string& text) {
    // One write() per message keeps lines from different threads whole. A reader that went away never ends the
    // program: SIGPIPE is held back on this thread for the write, and the one it raised is taken back (a SIGPIPE
    // from elsewhere stays pending until the write is done); the text is dropped.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const bool held = ::pthread_sigmask(SIG_BLOCK, &pipe, &previous) == 0;
    sigset_t pending;
    sigemptyset(&pending);
    const bool alreadyPending = held && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EPIPE && held && !alreadyPending) {
        const timespec now{};
        ::sigtimedwait(&pipe, nullptr, &now);
    }
    if (held)
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::shared_ptr<LogSink> makeSystemLogSink() {
    std::error_code ec;
    if (std::filesystem::exists("/run/systemd/journal/socket", ec))
        return std::make_shared<JournalSink>();
    return std::make_shared<StderrSink>();
}

} // namespace pelmix
