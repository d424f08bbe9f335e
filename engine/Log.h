// The program's three loggers ("app", "sensor", "action") under one subsystem identifier.
//
// Messages are fixed formats with "%{public}s" for texts, "%ld" for whole numbers and "%%" for a percent sign,
// filled in order from the arguments: log.error("Unreadable %{public}s moved to %{public}s", a, b).
#pragma once

#include "platform/log/SystemLog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace pelmix {

using LogArg = std::variant<std::string, std::int64_t>;

// Fills a format's placeholders in order; a missing argument leaves the placeholder as written. Control characters
// and line breaks in text arguments are written as escapes ("\n", "\x1B", "\u2028"), so a message stays one line.
std::string formatLogMessage(std::string_view format, const std::vector<LogArg>& args);

class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }
    std::string subsystem() const;

    template <class... Args> void notice(std::string_view format, const Args&... args) const {
        write(LogLevel::Default, format, {toArg(args)...});
    }
    template <class... Args> void error(std::string_view format, const Args&... args) const {
        write(LogLevel::Error, format, {toArg(args)...});
    }

private:
    template <class T> static LogArg toArg(const T& value) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
            return static_cast<std::int64_t>(value);
        else
            return std::string(value);
    }
    void write(LogLevel level, std::string_view format, std::vector<LogArg> args) const;

    std::string category_;
};

namespace Log {

const Logger& app();
const Logger& sensor();
const Logger& action();

// The reverse-domain prefix of the application identifier: its first two dot-separated components.
std::string subsystem();
std::string subsystemOf(std::string_view bundleID);

// Replaces where messages go (the system log by default); returns the previous sink. For tests and tools.
std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);

} // namespace Log
} // namespace pelmix
