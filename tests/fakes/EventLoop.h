// Runs Qt's event loop on the test's thread until a condition holds, for tests that wait on another process or a
// socket: polled every 10 ms against a deadline, never a fixed sleep.
#pragma once

#include "engine/sensor/MachClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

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

// A suite whose cases run Qt's event loop (D-Bus answers, timers): the application lives from the suite's start to
// its end.
class QtEventLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = new QCoreApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }

private:
    static inline int argc = 1;
    static inline char name[] = "pelmix_tests";
    static inline char* argv[] = {name, nullptr};
    static inline QCoreApplication* app = nullptr;
};

} // namespace pelmix::test
