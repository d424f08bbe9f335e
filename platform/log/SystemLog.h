// The system log: journald when its socket exists, else one line per message on standard error.
#pragma once

#include <memory>
#include <string>

namespace pelmix {

enum class LogLevel { Default, Error };

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::Default;
    std::string message;
};

// Receives every message of the program's loggers; called from any thread.
class LogSink {
public:
    LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
    virtual ~LogSink() = default;

    virtual void write(const LogEntry& entry) = 0;
};

// journald (sd_journal_send) when /run/systemd/journal/socket exists, else standard error.
std::shared_ptr<LogSink> makeSystemLogSink();

} // namespace pelmix
