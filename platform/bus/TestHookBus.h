// The test-hook signal on the session bus: member "test" of the interface named after the logging subsystem
// (for example "org.pelmix"), carrying a dictionary of texts with "cmd" and "label". The session bus only
// connects processes of the same user.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelmix {

class TestHookListener {
public:
    TestHookListener() = default;
    TestHookListener(const TestHookListener&) = delete;
    TestHookListener& operator=(const TestHookListener&) = delete;
    virtual ~TestHookListener() = default;
};

using TestCommandHandler = std::function<void(const std::string& command, const std::string& label)>;

// Delivers each signal's "cmd" and "label" on the main thread; a missing key, or a value that is not text, reads
// as the empty text. A signal that carries anything but one dictionary of texts (a{ss}) or of variants (a{sv}) is
// dropped, and `problem` hears of the first. None when there is no session bus or the match could not be added:
// then `error` says why.
std::unique_ptr<TestHookListener> listenForTestHooks(const std::string& interfaceName, TestCommandHandler handler,
                                                     std::string* error = nullptr,
                                                     std::function<void(const std::string& problem)> problem = {});

} // namespace pelmix
