// Full-batch training of multinomial logistic regression with the Adam update, laid out for speed while giving
// exactly the results of the plain row-by-row, class-by-class, feature-by-feature algorithm.
#pragma once

#include "engine/recogniser/Features.h"

#include <vector>

namespace pelmix {

// The two trainers, which give the same weights bit for bit: the faster one keeps rows side by side and needs the
// vector exponential, which is used only where it matches this platform's std::exp; the other keeps classes side
// by side and calls std::exp.
enum class SoftmaxTrainer { fastest, classLanes };

// Trains `iterations` steps on rows Z (shorter rows read 0 past their end) with class indices y (an index outside
// 0…classes − 1 matches no class) and fills W (classes × length of the first row) and b. Needs rows and classes.
// Uses the trainer chosen by chooseSoftmaxTrainer.
void trainSoftmax(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                  std::vector<std::vector<double>>& W, std::vector<double>& b);
void trainSoftmax(SoftmaxTrainer trainer, const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                  std::vector<std::vector<double>>& W, std::vector<double>& b);

// The trainer of every later trainSoftmax in this process (fastest unless chosen otherwise), so a benchmark can
// measure a whole evaluation with either.
void chooseSoftmaxTrainer(SoftmaxTrainer trainer);

} // namespace pelmix
