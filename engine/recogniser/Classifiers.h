// The three classifiers of the recogniser and the one-shot train-and-predict of the evaluation. Classes are the
// distinct training labels in ascending byte order; a class index is a position in that list.
#pragma once

#include "engine/recogniser/Features.h"
#include "engine/recogniser/ModelKind.h"

#include <memory>
#include <string>
#include <vector>

namespace pelmix {

// A trained classifier; never changes after construction.
class ZoneClassifier {
public:
    virtual ~ZoneClassifier() = default;
    // One probability per class index for a standardised vector, summing to 1.
    virtual std::vector<double> probabilities(const FeatureVector& x) const = 0;
};

// Multinomial logistic regression, trained full-batch with Adam.
struct SoftmaxRegression final : ZoneClassifier {
    std::vector<std::vector<double>> W; // per class, one weight per feature
    std::vector<double> b;              // per class

    // Rows shorter than the first read 0 for their missing values; no rows give an untrained model.
    SoftmaxRegression(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations = 300);
    std::vector<double> probabilities(const FeatureVector& x) const override;
};

struct NearestNeighbours final : ZoneClassifier {
    FeatureRows Z;
    std::vector<int> y;
    int classes = 0;
    int k = 3;

    NearestNeighbours(FeatureRows Z, std::vector<int> y, int classes);
    std::vector<double> probabilities(const FeatureVector& x) const override;
    // probabilities() of every vector, in order, each bit for bit as alone. Stops early, with fewer results, once
    // the thread's fit is cancelled (FitCancellation).
    std::vector<std::vector<double>> probabilities(const FeatureRows& xs) const;

private:
    // Z's rows eight at a time, feature by feature (row i in block i / 8, lane i % 8), for blocks of rows of equal
    // length; blockLength_[b] is that length.
    std::vector<double> blocks_;
    std::vector<std::size_t> blockStart_, blockLength_;
};

struct NearestCentroid final : ZoneClassifier {
    FeatureRows centroids; // one mean row per class index

    NearestCentroid(const FeatureRows& Z, const std::vector<int>& y, int classes);
    std::vector<double> probabilities(const FeatureVector& x) const override;
};

std::shared_ptr<const ZoneClassifier> makeClassifier(ModelKind kind, const FeatureRows& Z, const std::vector<int>& y,
                                                     int classes);

// The distinct labels in ascending byte order.
std::vector<std::string> sortedClasses(const std::vector<std::string>& labels);

// The first index of the largest value (0 for an empty list).
std::size_t firstMaximum(const std::vector<double>& values);

// Trains on X (then each row's augmented vectors, row by row, with that row's label) and names the label of
// every test vector; a tie goes to the label that sorts first. No training rows: no predictions.
std::vector<std::string> fitPredict(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                                    const FeatureRows& test, const std::vector<FeatureRows>& augmented = {});

// Euclidean distance over the common length, summed in feature order.
double distance(const FeatureVector& u, const FeatureVector& v);

} // namespace pelmix
