// The rule of every observed field of the model and its collaborators: a different value is stored and announced,
// an equal one stored silently.
#pragma once

#include <memory>
#include <utility>

namespace pelmix {

template <class T, class Owner> bool assign(T& field, T value, Owner* owner, void (Owner::*changed)()) {
    if (field == value)
        return false;
    field = std::move(value);
    (owner->*changed)();
    return true;
}

// What work handed to the scheduler or the background checks before it touches its owner: once the owner is
// destroyed the guarded call does nothing.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { *alive_ = false; }

    // `work` run only while the owner lives; copyable when `work` is.
    template <class F> auto guarded(F work) const {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)](auto&&... args) mutable {
            if (auto live = alive.lock(); live && *live)
                work(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace pelmix
