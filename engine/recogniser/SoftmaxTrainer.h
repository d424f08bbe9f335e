// Full-batch training of multinomial logistic regression with the Adam update, laid out for speed while giving
// exactly the results of the plain row-by-row, class-by-class, feature-by-feature algorithm.
#pragma once

#include "engine/recogniser/Features.h"

#include <vector>

namespace pelmix {

// Trains `iterations` steps on rows Z (shorter rows read 0 past their end) with class indices y (an index outside
// 0…classes − 1 matches no class) and fills W (classes × length of the first row) and b. Needs rows and classes.
void trainSoftmax(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                  std::vector<std::vector<double>>& W, std::vector<double>& b);

} // namespace pelmix
