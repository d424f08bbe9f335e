#include "platform/sound/SoundPlayer.h"

#include <canberra.h>

#include <map>
#include <mutex>

namespace pelmix {

const char* themeSoundFor(const std::string& name) {
    // The program's named sounds to the freedesktop sound theme's event ids that sound most alike.
    static const std::map<std::string, const char*> table = {
        {"Tink", "audio-volume-change"},
        {"Pop", "message"},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

namespace {

class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer() {
        if (ca_context_create(&context_) != CA_SUCCESS)
            context_ = nullptr;
    }
    ~CanberraSoundPlayer() override {
        if (context_)
            ca_context_destroy(context_);
    }

    void play(const std::string& name) override {
        const char* event = themeSoundFor(name);
        if (!event || !context_)
            return;
        // Asynchronous: returns once the sound server took the request (or failed to).
        ca_context_play(context_, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION, name.c_str(), nullptr);
    }

private:
    ca_context* context_ = nullptr;
};

} // namespace

std::unique_ptr<SoundPlayer> makeSoundPlayer() {
    return std::make_unique<CanberraSoundPlayer>();
}

} // namespace pelmix
