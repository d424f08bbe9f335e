// Records the keys that would have been sent; keysyms listed in `missing` have no key and send nothing.
#pragma once

#include "platform/keys/KeySynthesizer.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pelmix::test {

class FakeKeySynthesizer final : public KeySynthesizer {
public:
    struct Tap {
        std::string keysym;
        unsigned modifiers;
        bool operator==(const Tap&) const = default;
    };

    bool tap(const std::string& keysym, unsigned modifiers) override {
        if (!connected || missing.count(keysym))
            return false;
        taps.push_back({keysym, modifiers});
        if (onTap)
            onTap(taps.back());
        return true;
    }

    std::vector<Tap> taps;
    std::set<std::string> missing;
    bool connected = true;
    std::function<void(const Tap&)> onTap;
};

} // namespace pelmix::test
