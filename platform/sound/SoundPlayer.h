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

namespace pelmix {

// The freedesktop sound-theme name that plays for a named system sound ("Tink" → "audio-volume-change"), or none.
const char* themeSoundFor(const std::string& name);

// libcanberra with the freedesktop sound theme; plays nothing when no sound server answers.
std::unique_ptr<SoundPlayer> makeSoundPlayer();

} // namespace pelmix
