// Runs Qt's event loop on the test's thread until a condition holds, for tests that wait on another process or a
// socket: polled every 10 ms against a deadline, never a fixed sleep.
#pragma once

#include "engine/sensor/MachClock.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace pelmix::test {

// True once `condition` holds; false when `seconds` passed first.
inline bool runEventLoopUntil(const std::function<bool()>& condition, double seconds) {
    const double deadline = MachClock::now() + seconds;
    while (!condition()) {
        if (MachClock::now() > deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace pelmix::test
