// What the whole-program cases read from the headless desktop itself: the output of a desktop tool, waits with a
// deadline, and the visible windows by title.
#pragma once

#include "fakes/CommandOutput.h"

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelmix::e2e {

// The standard output of a command line of our own (no outside input reaches it).
inline std::string run(const std::string& command) {
    return test::commandOutput(command);
}

inline std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Whether `name` has an owner on the session bus, as the bus itself says: a call to the name would start the
// program its service file names (gnote's is activatable).
inline bool busNameOwned(const std::string& name) {
    return trimmed(run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                       "--method org.freedesktop.DBus.NameHasOwner " +
                       name)) == "(true,)";
}

// Polls `accept` every 50 ms for at most `seconds`.
template <class F> bool poll(F accept, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (accept())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return accept();
}

// The ids of the visible windows whose whole title is `title` (a title of our own, without quotes).
inline std::vector<std::string> windowsTitled(const std::string& title) {
    std::istringstream lines(run("xdotool search --onlyvisible --name '^" + title + "$'"));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

// Polls until exactly `count` such windows are up, for at most `seconds`; the last ids seen.
inline std::vector<std::string> waitForWindows(const std::string& title, std::size_t count, double seconds) {
    std::vector<std::string> ids;
    poll([&] { return (ids = windowsTitled(title)).size() == count; }, seconds);
    return ids;
}

} // namespace pelmix::e2e
