// The guard of delayed work: what is handed to the scheduler, the background or a server's answer checks that its
// owner still lives before it touches it.
#pragma once

#include <memory>
#include <utility>

namespace pelmix {

// Once the owner is destroyed the guarded call does nothing.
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
