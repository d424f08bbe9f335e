// Logistic regression trained with four rows side by side (eight with AVX-512) and the vector exponential: the
// same weights, bit for bit, as the classes-in-lanes trainer, where the vector exponential matches this
// platform's std::exp.
#pragma once

#include "engine/recogniser/Features.h"

#include <vector>

namespace pelmix {

// Whether this trainer can run here: a variant of the vector exponential matches std::exp (checked once).
bool rowLanesTrainerRuns();

// Trains as trainSoftmax does and returns true, or returns false without training where the trainer cannot run.
// `lanes` 4 keeps to four rows side by side; otherwise the widest the processor runs.
bool trainSoftmaxRowLanes(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                          std::vector<std::vector<double>>& W, std::vector<double>& b, std::size_t lanes = 0);

} // namespace pelmix
