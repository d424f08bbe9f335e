// When this program last sent keys of its own, so that input sources can tell them from the user's: a
// compositor's idle time restarts with every key, ours included. One record for the process; any thread.
#pragma once

namespace pelmix::SentKeys {

// Notes that a key is being sent now. Called right before each key goes out.
void note();
// The same at `at` (CLOCK_MONOTONIC seconds).
void note(double at);
// Whether a key was noted in [at − window, at]: input seen at `at` may be ours.
bool noted(double at, double window);

} // namespace pelmix::SentKeys
