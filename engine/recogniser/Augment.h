// Jittered copies of a recorded tap (shifted in time, rescaled, with added noise) that training uses beside it.
#pragma once

#include "engine/recogniser/Features.h"
#include "engine/recogniser/SplitMix64.h"
#include "engine/records/TapSample.h"

namespace pelmix::Augment {

inline constexpr int copies = 4;

// The feature vectors of `count` copies, drawn from a generator seeded by the sample's id alone, so a sample gets
// the same copies in every run. Windows of another shape are normalised first.
FeatureRows variants(const TapSample& sample, int count = copies);

// Row i takes source row clamp(i − shift, 0, rows − 1), so a positive shift delays the burst; every value becomes
// gain·x plus its own jitter drawn in [−s, s], row by row and axis by axis.
Window vary(const Window& window, std::int64_t shift, double s, double gain, SplitMix64& rng);

} // namespace pelmix::Augment
