// The trained recogniser of one profile: names the class of a tap's feature vector with a confidence and rejects
// taps far from every training tap of that class.
#pragma once

#include "engine/recogniser/Classifiers.h"
#include "engine/recogniser/Standardizer.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmix {

struct Prediction {
    std::string label;
    double confidence = 0;               // the classifier's probability of `label`
    double novelty = 0;                  // distance to the nearest training row of `label` over its radius
    std::optional<std::string> rejected; // why the tap must not act

    bool operator==(const Prediction&) const = default;
};

struct ZoneModel {
    ModelKind kind = ModelKind::logreg;
    std::vector<std::string> classes; // ascending; position = class index
    Standardizer scaler;
    std::shared_ptr<const ZoneClassifier> classifier;
    FeatureRows Z;              // standardised: the given rows, then the augmented copies
    std::vector<int> y;         // class index of each row of Z
    std::vector<double> radius; // novelty radius per class; +inf below 3 given rows or when they coincide

    // `augmented[i]` are the copies of sample i; lists past the number of labels are ignored.
    ZoneModel(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
              const std::vector<FeatureRows>& augmented = {});

    // A vector with a non-finite value, like any tap on a model without classes, is rejected as "Unfamiliar tap"
    // with no label.
    Prediction predict(const FeatureVector& x, double rejectFactor = 2.0) const;
};

// The q-th percentile (0…100) by linear interpolation; not-a-number for no values.
double percentile(std::vector<double> values, double q);

} // namespace pelmix
