/*
 * Turns one recorded tap into several feature rows. Each copy draws shift, noise and gain, then
 * jitter for the gyroscope and the accelerometer, from one generator, so changing the number or
 * order of draws changes the values that follow.
 */
#include "engine/recogniser/Augment.h"

#include "engine/recogniser/SplitMix64.h"

#include <algorithm>

namespace pelmix::Augment {

Window vary(const Window& window, std::int64_t shift, double s, double gain, SplitMix64& rng) {
    const auto rows = static_cast<std::int64_t>(window.size());
    Window out(window.size());
    for (std::int64_t i = 0; i < rows; ++i) {
        const Vec3& source = window[static_cast<std::size_t>(std::clamp<std::int64_t>(i - shift, 0, rows - 1))];
        Vec3& target = out[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < 3; ++k) {
            const double scaled = gain * source[k];
            target[k] = scaled + rng.uniform(-s, s);
        }
    }
    return out;
}

FeatureRows variants(const TapSample& sample, int count) {
    const Window g = normalizedWindow(sample.g);
    const Window a = normalizedWindow(sample.a);
    // The product is unsigned, so large or negative ids wrap instead of overflowing.
    SplitMix64 rng(static_cast<std::uint64_t>(sample.id) * 0x9E3779B9ull + 17);
    FeatureRows out;
    for (int c = 0; c < count; ++c) {
        const std::int64_t shift = -6 + static_cast<std::int64_t>(rng.below(13));
        const double noise = rng.uniform(0.05, 0.2);
        const double gain = rng.uniform(0.7, 1.4);
        const Window gv = vary(g, shift, noise, gain, rng);
        // Shift and gain are shared so that both sensors stay aligned; the noise is scaled down,
        // 0.15 becoming 0.0005.
        const Window av = vary(a, shift, noise / 300, gain, rng);
        out.push_back(Features::extract(gv, av));
    }
    return out;
}

} // namespace pelmix::Augment
