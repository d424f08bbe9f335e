// A clock that moves only when a test moves it.
#pragma once

#include "engine/sensor/Clock.h"

#include <atomic>

namespace pelmix::test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    void set(double t) { now_.store(t); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

} // namespace pelmix::test
