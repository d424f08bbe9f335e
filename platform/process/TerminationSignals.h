// SIGTERM, SIGINT and SIGHUP end the program through its normal termination rather than killing it mid-write.
#pragma once

#include <functional>

namespace pelmix {

// Installs the handlers; `onSignal` then runs on the main thread (Qt's event loop) once per signal received.
// Call once, after the QCoreApplication exists.
void handleTerminationSignals(std::function<void()> onSignal);

// Whether an X display can be reached ($DISPLAY); without one the program runs with no windows.
bool displayReachable();

} // namespace pelmix
