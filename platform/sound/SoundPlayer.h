// Named system sounds ("Tink", "Pop", ...), played without waiting.
#pragma once

#include <memory>
#include <string>

namespace pelmix {

class SoundPlayer {
public:
    SoundPlayer() = default;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;
    virtual ~SoundPlayer() = default;

    // A name without a sound plays nothing.
    virtual void play(const std::string& name) = 0;
};

} // namespace pelmix
