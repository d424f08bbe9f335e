// One method call on the session bus with text arguments, for programs that take requests there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct BusMethod {
    std::string service;   // the bus name ("org.kde.knotes")
    std::string path;      // the object ("/KNotes")
    std::string interface; // "org.kde.KNotes"
    std::string member;    // "newNote"
    std::vector<std::string> arguments;
    std::string reply; // the answer's signature ("" for none): an answer of another is an error
    bool operator==(const BusMethod&) const = default;
};

// None when the call was answered without an error, else the error's text.
using BusCallDone = std::function<void(std::optional<std::string> error)>;
using BusCaller = std::function<void(const BusMethod& method, BusCallDone done)>;

// Calls over the session bus without starting the service when nobody owns its name, waiting at most 5 s for the
// answer off the main thread's way; `done` runs on the main thread, never inside the call. Without a session bus
// `done` hears why.
BusCaller makeSessionBusCaller();

} // namespace pelmix
