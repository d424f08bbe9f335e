// Jittered copies of a recorded tap (shifted in time, rescaled, with added noise) that training uses beside it.
#pragma once

#include "engine/recogniser/Features.h"
#include "engine/records/TapSample.h"

namespace pelmix::Augment {

inline constexpr int copies = 4;

// The feature vectors of `count` copies, drawn from a generator seeded by the sample's id alone, so a sample gets
// the same copies in every run. Windows of another shape are normalised first.
FeatureRows variants(const TapSample& sample, int count = copies);

} // namespace pelmix::Augment
