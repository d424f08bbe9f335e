/*
 * Keeps the list of the user's executables and starts them, each with a watcher thread that waits
 * for the child, logs a failure and then sets a `done` flag. That flag is the only thing a watcher
 * reports back; the entry stays in `running_`, under `lock_`, until `reapFinished` or the
 * destructor takes it out and joins the thread. `run` reaps first, then checks, starts and
 * records. Threads are joined outside the lock, on a list moved out of `running_`.
 */
#include "actions/Shortcuts.h"
#include "engine/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pelmix {
namespace {

namespace fs = std::filesystem;

// Serves twice: as the limit on captured error output given to the child, and in `decodedText` to
// tell output cut at the limit from output that is simply malformed.
constexpr std::size_t kErrorCap = 16384;

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028 and U+2029.
bool hasLineBreak(const std::string& name) {
    // The last three are searched as whole byte sequences. In well-formed UTF-8 a lead byte never
    // occurs inside another character, so a match cannot straddle two characters.
    return name.find_first_of("\n\v\f\r") != std::string::npos || name.find("\xC2\x85") != std::string::npos ||
           name.find("\xE2\x80\xA8") != std::string::npos || name.find("\xE2\x80\xA9") != std::string::npos;
}

// Length of the UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms; above 0xF4 the code
    // points would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Well-formed UTF-8 (overlong forms and surrogates excepted), allowing one sequence cut short at the end, which is
// dropped: the output was cut at the cap.
std::optional<std::string> decodedText(std::string bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(static_cast<unsigned char>(bytes[i]));
        if (length == 0)
            return std::nullopt;
        // The last sequence wants more bytes than there are. With "ab" followed by 0xE2 0x80, i is
        // 2 and length 3, so 5 > 4; the bytes that are present must still be continuations.
        if (i + length > bytes.size()) {
            for (std::size_t j = i + 1; j < bytes.size(); ++j)
                if (!isContinuation(static_cast<unsigned char>(bytes[j])))
                    return std::nullopt;
            // Below the cap nothing was cut off, so an incomplete ending is malformed text and the
            // whole result is refused.
            if (bytes.size() < kErrorCap)
                return std::nullopt;
            bytes.resize(i);
            break;
        }
        for (int j = 1; j < length; ++j)
            if (!isContinuation(static_cast<unsigned char>(bytes[i + j])))
                return std::nullopt;
        i += length;
    }
    return bytes;
}

std::string trimmed(const std::string& text) {
    static constexpr const char* space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    // A character outside the set was found above, so the search from the end finds one too and
    // the length is at least 1.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

Shortcuts::Shortcuts(std::string folder) : folder_(std::move(folder)) {}

Shortcuts::~Shortcuts() {
    std::vector<Running> running;
    {
        std::lock_guard guard(lock_);
        running.swap(running_);
    }
    // A Shortcut outlives this program: its watcher stops watching, the Shortcut is never signalled.
    for (auto& item : running)
        item.child->release();
    // Every child is released before the first join, so no join lasts as long as a Shortcut still
    // running. A thread destroyed while joinable would end the program.
    for (auto& item : running)
        item.watcher.join();
}

std::string Shortcuts::defaultFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.config";
    else
        base = ".config";
    // With neither variable usable the result is relative to the working directory.
    return base + "/Pelmix/Shortcuts";
}

std::optional<std::string> Shortcuts::refusal(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return "not a file name";
    // The name is appended to the folder, so a "/" could lead out of it. A NUL would end the path
    // early in `c_str()`, and a different file would be checked than the one named.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return "a Shortcut name cannot hold \"/\"";
    if (name.front() == '-')
        return "a Shortcut name cannot start with \"-\"";
    if (hasLineBreak(name))
        return "a Shortcut name cannot hold a line break";
    return std::nullopt;
}

std::vector<std::string> Shortcuts::list() const {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder_, error), end;
    // An error midway ends the walk and keeps the names gathered so far.
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (refusal(name))
            continue;
        struct stat info {};
        const std::string path = it->path().string();
        // `stat` follows links, so a link to an executable file counts and a broken one does not.
        // The regular-file test is needed because directories usually pass X_OK as well.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Shortcuts::run(const std::string& name) {
    // Finished entries must go first, or they would count towards `maxRunning` and block a new
    // start under the same name.
    reapFinished();
    auto couldNot = [&](const std::string& why) {
        Log::action().error("Could not run shortcut %{public}s: %{public}s", name, why);
    };
    if (auto why = refusal(name))
        return couldNot(*why);
    {
        std::lock_guard guard(lock_);
        if (std::any_of(running_.begin(), running_.end(), [&](const Running& item) { return item.name == name; })) {
            Log::action().notice("Shortcut %{public}s is still running; not started again", name);
            return;
        }
        if (running_.size() >= maxRunning)
            return couldNot(std::to_string(running_.size()) + " Shortcuts are running already");
    }
    const std::string path = folder_ + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return couldNot(std::string(std::strerror(errno)) + " (" + path + ")");
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return couldNot("not an executable file (" + path + ")");

    // In a session of its own, so that what ends this program (its terminal closing, an interrupt to its process
    // group) leaves the Shortcut running.
    auto started = ChildProcess::start(path, {}, kErrorCap, ChildSession::own);
    if (auto* error = std::get_if<std::string>(&started))
        return couldNot(*error);
    // Shared between the watcher, which waits on it, and the entry in `running_`, through which
    // the destructor releases it.
    std::shared_ptr<ChildProcess> child = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread watcher([child, done, name] {
        const ChildExit exit = child->wait();
        // A Shortcut left running because this program is closing has not failed.
        if (exit.status != 0 && !exit.released) {
            // Output that is not valid text is logged as empty; the name and status still appear.
            const std::string text = trimmed(decodedText(exit.errorOutput).value_or(std::string()));
            Log::action().error("Shortcut %{public}s failed (%d): %{public}s", name, exit.status, text);
        }
        // Set last, after the logging, so that a join by `reapFinished` has next to nothing left
        // to wait for.
        done->store(true);
    });
    std::lock_guard guard(lock_);
    running_.push_back({name, std::move(child), std::move(watcher), std::move(done)});
}

void Shortcuts::reapFinished() {
    std::vector<Running> finished;
    {
        std::lock_guard guard(lock_);
        // Entries still running move to the front in their old order. With done flags no, yes, no,
        // the first and third stay and the second is moved out and joined.
        auto split = std::stable_partition(running_.begin(), running_.end(),
                                           [](const Running& item) { return !item.done->load(); });
        std::move(split, running_.end(), std::back_inserter(finished));
        running_.erase(split, running_.end());
    }
    for (auto& item : finished)
        item.watcher.join();
}

} // namespace pelmix
