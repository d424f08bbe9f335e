// When this program last sent keys of its own, so that input sources can tell them from the user's: a
// compositor's idle time restarts with every key, ours included. One record for the process; any thread.
#pragma once

namespace pelmix::SentKeys {

// A reset of the compositor's idle time this soon after a key of ours is that key's echo. It comes one trip
// through the compositor after the key (the portal adds its D-Bus hops), well within this on a loaded machine;
// a user's key hidden by it would have to follow the program's key by less than this, and the program sends keys
// as a tap acts, while the next tap comes at least the 0.5 s refractory time later.
inline constexpr double kEchoWindow = 0.1;

// CLOCK_MONOTONIC in seconds, the time base of the notes and of input events.
double now();

// Notes that a key is being sent now. Called right before each key goes out.
void note();
// The same at `at` (CLOCK_MONOTONIC seconds).
void note(double at);
// Whether a key was noted in [at − window, at]: input seen at `at` may be ours.
bool noted(double at, double window = kEchoWindow);

} // namespace pelmix::SentKeys
