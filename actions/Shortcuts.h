// The user's Shortcuts: the executable files directly in a folder ($XDG_CONFIG_HOME/Pelmix/Shortcuts), each named
// by its file name and run with no arguments. A run's failure is logged; nothing waits for it on the main thread.
// Each runs in a session of its own and outlives this program: nothing signals it when the program ends.
#pragma once

#include "platform/process/ChildProcess.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmix {

class Shortcuts {
public:
    explicit Shortcuts(std::string folder = defaultFolder());
    // Stops watching the Shortcuts still running, which run on, and waits for their watchers.
    ~Shortcuts();
    Shortcuts(const Shortcuts&) = delete;
    Shortcuts& operator=(const Shortcuts&) = delete;

    // $XDG_CONFIG_HOME/Pelmix/Shortcuts, with ~/.config when XDG_CONFIG_HOME is unset or not absolute.
    static std::string defaultFolder();
    // Why `name` can name no Shortcut, or none: it must be a plain file name ("/" and NUL refused, "." and ".."
    // refused), must not start with "-" and must not hold a line break.
    static std::optional<std::string> refusal(const std::string& name);

    const std::string& folder() const { return folder_; }
    // The names of the Shortcuts that can run, sorted; empty when the folder is missing or unreadable. Safe from
    // any thread.
    std::vector<std::string> list() const;
    // Starts the Shortcut and returns at once. A name that is refused, not found or not executable, a start that
    // fails, and a start while `maxRunning` Shortcuts run, log "Could not run shortcut …"; a non-zero exit logs
    // "Shortcut … failed (…): …" with its error output (the first 16 KiB). A Shortcut still running from an
    // earlier run is not started again: that is logged and nothing else happens.
    void run(const std::string& name);

    static constexpr std::size_t maxRunning = 4;

private:
    struct Running {
        std::string name;
        std::shared_ptr<ChildProcess> child;
        std::thread watcher;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished();

    std::string folder_;
    std::mutex lock_;
    std::vector<Running> running_;
};

} // namespace pelmix
