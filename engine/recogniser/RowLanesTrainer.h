// Logistic regression trained with rows side by side (two; four with AVX2 and FMA, eight with AVX-512) and the
// vector exponential: the same weights, bit for bit, as the classes-in-lanes trainer, where the vector exponential
// matches this platform's std::exp.
#pragma once

#include "engine/recogniser/Features.h"

#include <vector>

namespace pelmix {

// How the trainer holds the rows: twice (blocks side by side and row by row) where both copies stay in the cache,
// else once, or as asked (for tests: the weights are the same either way).
enum class RowsHeld { bySize, once, twice };

// Whether this trainer can run here: a variant of the vector exponential matches std::exp (checked once).
bool rowLanesTrainerRuns();

// Trains as trainSoftmax does and returns true, or returns false without training where the trainer cannot run.
// `lanes` 0 takes the widest the processor runs for the matching variant of the exponential; 2, 4 or 8 keeps to
// that many rows side by side (false where that width does not run here).
bool trainSoftmaxRowLanes(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                          std::vector<std::vector<double>>& W, std::vector<double>& b, std::size_t lanes = 0,
                          RowsHeld held = RowsHeld::bySize);

} // namespace pelmix
