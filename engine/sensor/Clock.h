// A source of monotonic seconds, injected wherever code waits or compares times so tests can drive time.
#pragma once

#include "engine/sensor/MachClock.h"

namespace pelmix {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// MachClock::now().
class MonotonicClock final : public Clock {
public:
    double now() const override { return MachClock::now(); }
};

} // namespace pelmix
