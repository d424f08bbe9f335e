#include "platform/keys/SentKeys.h"

#include <array>
#include <mutex>
#include <time.h>

namespace pelmix::SentKeys {
namespace {

// The latest notes, oldest overwritten first: a zone action sends a few keys at most, and a note matters only
// for a moment after it, so a handful covers every key whose echo can still arrive.
constexpr std::size_t kKept = 16;

struct Notes {
    std::mutex mutex;
    std::array<double, kKept> times{};
    std::size_t count = 0;
    std::size_t next = 0;
};

Notes& notes() {
    static Notes instance;
    return instance;
}

} // namespace

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void note() {
    note(now());
}

void note(double at) {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    n.times[n.next] = at;
    n.next = (n.next + 1) % kKept;
    if (n.count < kKept)
        ++n.count;
}

bool noted(double at, double window) {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    for (std::size_t i = 0; i < n.count; ++i)
        if (n.times[i] <= at && at - n.times[i] <= window)
            return true;
    return false;
}

} // namespace pelmix::SentKeys
