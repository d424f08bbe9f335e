#include "platform/log/SystemLog.h"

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
        // One write() per message keeps lines from different threads whole.
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    }
};

} // namespace

std::shared_ptr<LogSink> makeSystemLogSink() {
    std::error_code ec;
    if (std::filesystem::exists("/run/systemd/journal/socket", ec))
        return std::make_shared<JournalSink>();
    return std::make_shared<StderrSink>();
}

} // namespace pelmix
