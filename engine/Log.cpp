/*
 * Turns a format and its arguments into a log entry and hands it to a replaceable sink. Logger's
 * calls end in write, which fills the placeholders, adds subsystem, category and level, then takes
 * the current sink. The sink pointer is shared by all loggers and guarded by a mutex, while the
 * loggers and the subsystem text are built on first use and then stay fixed.
 */
#include "engine/Log.h"

#include "pelmix/Deployment.h"

#include <mutex>

namespace pelmix {
namespace {

// Guards the pointer in sinkSlot, not the sink's own write, which runs after the lock is released
// and may run on several threads at once.
std::mutex sinkMutex;

// Callers hold sinkMutex, since the returned reference gives direct access to the shared pointer.
// The system sink is created on the first call, even when that call is setSink.
std::shared_ptr<LogSink>& sinkSlot() {
    static std::shared_ptr<LogSink> sink = makeSystemLogSink();
    return sink;
}

// Returns a copy, so a sink replaced during a write stays alive until that write ends.
std::shared_ptr<LogSink> currentSink() {
    std::lock_guard lock(sinkMutex);
    return sinkSlot();
}

// Control characters (C0, DEL) and the line breaks U+0085, U+2028 and U+2029 as escapes, so a text argument never
// splits its log line or moves the terminal's cursor: "\n", "\r", "\t", else "\xHH" or "\uHHHH".
void appendQuoted(std::string& out, const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because bytes from 0x80 up could otherwise be negative and pass the c < 0x20
        // test, which would break UTF-8 text.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            // High digit first: 0x1B gives 1 and then B.
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            out += "\\u0085";
            // Skips the second byte of the UTF-8 pair C2 85, already covered by the escape.
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
}

} // namespace

std::string formatLogMessage(std::string_view format, const std::vector<LogArg>& args) {
    static constexpr std::string_view textMark = "%{public}s";
    // "%d" is a whole number too, as "%ld" is.
    static constexpr std::string_view numberMark = "%ld";
    static constexpr std::string_view shortNumberMark = "%d";
    std::string out;
    out.reserve(format.size() + 32);
    size_t next = 0;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        const std::string_view rest = format.substr(i);
        if (rest.starts_with("%%")) {
            out += '%';
            i += 2;
        } else if (rest.starts_with(textMark) || rest.starts_with(numberMark) || rest.starts_with(shortNumberMark)) {
            const size_t length = rest.starts_with(textMark)     ? textMark.size()
                                  : rest.starts_with(numberMark) ? numberMark.size()
                                                                 : shortNumberMark.size();
            if (next < args.size()) {
                // The argument's own type decides the output, not the placeholder: a number under
                // "%{public}s" still prints as digits. Arguments left over are ignored.
                const LogArg& arg = args[next++];
                if (const auto* text = std::get_if<std::string>(&arg))
                    appendQuoted(out, *text);
                else
                    out += std::to_string(std::get<std::int64_t>(arg));
            } else {
                out += rest.substr(0, length);
            }
            i += length;
        } else {
            // A percent sign that starts no known placeholder is copied as it stands.
            out += format[i++];
        }
    }
    return out;
}

std::string Logger::subsystem() const {
    return Log::subsystem();
}

void Logger::write(LogLevel level, std::string_view format, std::vector<LogArg> args) const {
    LogEntry entry{Log::subsystem(), category_, level, formatLogMessage(format, args)};
    // With a null sink the entry is dropped.
    if (auto sink = currentSink())
        sink->write(entry);
}

namespace Log {

const Logger& app() {
    static const Logger logger("app");
    return logger;
}
const Logger& sensor() {
    static const Logger logger("sensor");
    return logger;
}
const Logger& action() {
    static const Logger logger("action");
    return logger;
}

std::string subsystemOf(std::string_view bundleID) {
    const size_t first = bundleID.find('.');
    if (first == std::string_view::npos)
        return std::string(bundleID);
    const size_t second = bundleID.find('.', first + 1);
    // "a.b.c" gives "a.b"; with a single dot, second is npos and the whole text is kept.
    return std::string(bundleID.substr(0, second));
}

std::string subsystem() {
    static const std::string value = subsystemOf(deployment::kBundleID);
    return value;
}

std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex);
    // After the swap the parameter holds the previous sink, so the caller receives it and can
    // restore it later.
    std::swap(sinkSlot(), sink);
    return sink;
}

} // namespace Log
} // namespace pelmix
