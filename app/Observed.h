// The rule of every observed field of the model and its collaborators: a different value is stored and announced,
// an equal one stored silently.
#pragma once

#include <utility>

namespace pelmix {

template <class T, class Owner> bool assign(T& field, T value, Owner* owner, void (Owner::*changed)()) {
    if (field == value)
        return false;
    field = std::move(value);
    (owner->*changed)();
    return true;
}

} // namespace pelmix
