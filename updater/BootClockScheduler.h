// Main-thread timers on CLOCK_BOOTTIME, which keeps counting while the machine sleeps (CLOCK_MONOTONIC, under
// Qt's timers, stops): a timer due during a sleep fires as soon as the machine wakes. Posted work goes to the main
// scheduler.
#pragma once

#include "platform/scheduler/Scheduler.h"

#include <memory>

namespace pelmix {

// Needs a QCoreApplication. A timer that cannot be made (no timerfd) falls back to the main scheduler's.
std::unique_ptr<Scheduler> makeBootClockScheduler(Scheduler& main);

} // namespace pelmix
