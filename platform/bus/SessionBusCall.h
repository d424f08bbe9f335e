// One method call on the session bus with text arguments, for programs that take requests there.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelmix {

struct BusMethod {
    std::string service;   // the bus name ("org.kde.knotes")
    std::string path;      // the object ("/KNotes")
    std::string interface; // "org.kde.KNotes"
    std::string member;    // "newNote"
    std::vector<std::string> arguments;
    std::string reply; // the answer's signature, of "s" and "b" ("" for none): an answer of another is an error
    bool operator==(const BusMethod&) const = default;
};

// How a call ended.
struct BusAnswer {
    enum class Status {
        answered, // as the method says
        unowned,  // nobody owns the name
        unserved, // its owner serves no such object, interface or method (yet: a program starting up)
        failed,   // another error, no answer within the bound, or an answer of another type
    };
    Status status = Status::failed;
    std::vector<std::string> values; // answered: the arguments as texts ("true" or "false" for a "b")
    std::string error;               // otherwise: the error's name and text
    bool operator==(const BusAnswer&) const = default;
};

using BusCallDone = std::function<void(const BusAnswer& answer)>;
using BusCaller = std::function<void(const BusMethod& method, BusCallDone done)>;

// Calls over the session bus without starting the service when nobody owns its name, waiting at most 5 s for the
// answer off the main thread's way; `done` runs on the main thread, never inside the call. Without a session bus
// `done` hears why.
BusCaller makeSessionBusCaller();

} // namespace pelmix
