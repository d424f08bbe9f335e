// SIGTERM, SIGINT, SIGHUP and every other signal whose default would end the process (SIGQUIT, SIGUSR1, SIGALRM,
// SIGPIPE…, but not those of a fault such as SIGSEGV) end the program through its normal termination rather than
// killing it mid-write.
#pragma once

#include <functional>

namespace pelmix {

// Installs the handlers; `onSignal` then runs on the main thread (Qt's event loop) once per signal received.
// Call once, after the QCoreApplication exists.
void handleTerminationSignals(std::function<void()> onSignal);

// While it lives, `onExit` runs once if the process ends through exit() on the main thread (Qt's X11 plugin calls
// exit() when the display connection breaks, skipping every destructor of main()). Gone before main() returns, it
// does nothing on a normal end. One hook at a time; create it on the main thread.
class ExitHook {
public:
    explicit ExitHook(std::function<void()> onExit);
    ~ExitHook();
    // exit() runs its handlers and the destructors of statics in the reverse order of their registration: armed
    // again, the hook runs before every static made since (a thread may still be using one).
    void rearm();
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;
};

} // namespace pelmix
