#include "engine/recogniser/Classifiers.h"

#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/Lanes.h"
#include "engine/recogniser/SoftmaxTrainer.h"
#include "engine/recogniser/Standardizer.h"

#include <algorithm>
#include <cmath>

namespace pelmix {

namespace {

// Softmax of scores with the largest subtracted, the sum in class order.
std::vector<double> softmax(const std::vector<double>& scores) {
    if (scores.empty())
        return {};
    double top = scores[0];
    for (double s : scores)
        if (s > top)
            top = s;
    std::vector<double> e(scores.size());
    double sum = 0;
    for (std::size_t c = 0; c < scores.size(); ++c) {
        e[c] = std::exp(scores[c] - top);
        sum += e[c];
    }
    for (double& v : e)
        v = v / sum;
    return e;
}

bool inRange(int label, int classes) {
    return label >= 0 && label < classes;
}

// Distances sort ascending with a not-a-number last, so the order stays strict for any input.
bool nearer(double a, double b) {
    return a < b || (!std::isnan(a) && std::isnan(b));
}

// The squared distances from x to the rows of one block (4 rows) or two consecutive blocks of the same length (8
// rows), each lane summed in feature order as distance() sums it; two blocks keep two sums in flight at once.
template <std::size_t Blocks>
[[gnu::always_inline]] inline void squaredSums(const double* z, std::size_t len, std::size_t width, const double* x,
                                               double* out) {
    Lanes::Vector sum[Blocks] = {};
    for (std::size_t j = 0; j < len; ++j)
        for (std::size_t b = 0; b < Blocks; ++b) {
            Lanes::Vector row;
            __builtin_memcpy(&row, z + b * Lanes::width * width + j * Lanes::width, sizeof row);
            const Lanes::Vector diff = row - x[j];
            sum[b] += diff * diff;
        }
    for (std::size_t b = 0; b < Blocks; ++b)
        __builtin_memcpy(out + b * Lanes::width, &sum[b], sizeof sum[b]);
}

void blockSumsBaseline(const double* z, std::size_t len, std::size_t width, const double* x, double* out, bool two) {
    two ? squaredSums<2>(z, len, width, x, out) : squaredSums<1>(z, len, width, x, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void blockSumsAvx2(const double* z, std::size_t len, std::size_t width, const double* x,
                                           double* out, bool two) {
    two ? squaredSums<2>(z, len, width, x, out) : squaredSums<1>(z, len, width, x, out);
}
#endif

// Squared distances of one or two blocks; `width` is the blocks' row length, `len` how much of it is summed.
void blockSums(const double* z, std::size_t len, std::size_t width, const double* x, double* out, bool two) {
#if defined(__x86_64__)
    if (hasAvx2()) {
        blockSumsAvx2(z, len, width, x, out, two);
        return;
    }
#endif
    blockSumsBaseline(z, len, width, x, out, two);
}

// The k nearest rows in the order a stable sort by distance gives them: a row displaces only rows strictly farther.
class Nearest {
public:
    Nearest(std::size_t k, std::size_t rows) : k_(k) { best_.reserve(std::min(k, rows) + 1); }

    void offer(double d, int label) {
        if (k_ == 0 || (best_.size() == k_ && !nearer(d, best_.back().first)))
            return;
        auto at = best_.end();
        while (at != best_.begin() && nearer(d, (at - 1)->first))
            --at;
        best_.insert(at, {d, label});
        if (best_.size() > k_)
            best_.pop_back();
    }
    const std::vector<std::pair<double, int>>& rows() const { return best_; }

private:
    std::size_t k_;
    std::vector<std::pair<double, int>> best_;
};

} // namespace

double distance(const FeatureVector& u, const FeatureVector& v) {
    const std::size_t len = std::min(u.size(), v.size());
    double sum = 0;
    for (std::size_t j = 0; j < len; ++j) {
        const double diff = u[j] - v[j];
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

std::size_t firstMaximum(const std::vector<double>& values) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

SoftmaxRegression::SoftmaxRegression(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations) {
    const std::size_t c = classes > 0 ? static_cast<std::size_t>(classes) : 0;
    const std::size_t d = Z.empty() ? 0 : Z[0].size();
    W.assign(c, std::vector<double>(d, 0.0));
    b.assign(c, 0.0);
    if (Z.empty() || c == 0 || iterations <= 0)
        return;
    trainSoftmax(Z, y, classes, iterations, W, b);
}

std::vector<double> SoftmaxRegression::probabilities(const FeatureVector& x) const {
    std::vector<double> scores(b.size());
    for (std::size_t c = 0; c < b.size(); ++c) {
        double s = b[c];
        const std::size_t len = std::min(W[c].size(), x.size());
        for (std::size_t j = 0; j < len; ++j)
            s += W[c][j] * x[j];
        scores[c] = s;
    }
    return softmax(scores);
}

NearestNeighbours::NearestNeighbours(FeatureRows Z_, std::vector<int> y_, int classes_)
    : Z(std::move(Z_)), y(std::move(y_)), classes(std::max(classes_, 0)) {
    y.resize(Z.size(), -1);
    for (std::size_t i = 0; i + Lanes::width <= Z.size(); i += Lanes::width) {
        const std::size_t len = Z[i].size();
        if (Z[i + 1].size() != len || Z[i + 2].size() != len || Z[i + 3].size() != len)
            break;
        blockStart_.push_back(blocks_.size());
        blockLength_.push_back(len);
        for (std::size_t j = 0; j < len; ++j)
            for (std::size_t l = 0; l < Lanes::width; ++l)
                blocks_.push_back(Z[i + l][j]);
    }
}

std::vector<double> NearestNeighbours::probabilities(const FeatureVector& x) const {
    std::vector<double> out(static_cast<std::size_t>(classes), 0.0);
    if (out.empty())
        return out;
    Nearest nearest(static_cast<std::size_t>(std::max(k, 0)), Z.size());
    // Eight (or four) rows' distances at once, in row order.
    std::size_t i = 0;
    for (std::size_t block = 0; block < blockStart_.size();) {
        const std::size_t width = blockLength_[block];
        const bool two = block + 1 < blockStart_.size() && blockLength_[block + 1] == width;
        double sums[2 * Lanes::width];
        blockSums(blocks_.data() + blockStart_[block], std::min(width, x.size()), width, x.data(), sums, two);
        const std::size_t rows = two ? 2 * Lanes::width : Lanes::width;
        for (std::size_t l = 0; l < rows; ++l)
            nearest.offer(std::sqrt(sums[l]), y[i + l]);
        i += rows;
        block += two ? 2 : 1;
    }
    for (; i < Z.size(); ++i)
        nearest.offer(distance(Z[i], x), y[i]);
    const std::vector<std::pair<double, int>>& pairs = nearest.rows();
    const std::size_t m = pairs.size();
    for (std::size_t i = 0; i < m; ++i)
        if (pairs[i].first < 1e-12) {
            if (inRange(pairs[i].second, classes))
                out[static_cast<std::size_t>(pairs[i].second)] = 1.0;
            return out;
        }
    for (std::size_t i = 0; i < m; ++i)
        if (inRange(pairs[i].second, classes))
            out[static_cast<std::size_t>(pairs[i].second)] += 1.0 / pairs[i].first;
    double sum = 0;
    for (double v : out)
        sum += v;
    if (!(sum > 0)) // no rows to vote: nothing is preferred
        return std::vector<double>(out.size(), 1.0 / static_cast<double>(out.size()));
    for (double& v : out)
        v = v / sum;
    return out;
}

NearestCentroid::NearestCentroid(const FeatureRows& Z, const std::vector<int>& y, int classes) {
    const std::size_t d = Z.empty() ? 0 : Z[0].size();
    centroids.assign(static_cast<std::size_t>(std::max(classes, 0)), FeatureVector(d, 0.0));
    std::vector<std::size_t> counts(centroids.size(), 0);
    for (std::size_t i = 0; i < Z.size() && i < y.size(); ++i) {
        if (!inRange(y[i], classes))
            continue;
        FeatureVector& sum = centroids[static_cast<std::size_t>(y[i])];
        for (std::size_t j = 0; j < d && j < Z[i].size(); ++j)
            sum[j] += Z[i][j];
        ++counts[static_cast<std::size_t>(y[i])];
    }
    for (std::size_t c = 0; c < centroids.size(); ++c) {
        const double divisor = counts[c] < 2 ? 1.0 : static_cast<double>(counts[c]);
        for (double& v : centroids[c])
            v = v / divisor;
    }
}

std::vector<double> NearestCentroid::probabilities(const FeatureVector& x) const {
    std::vector<double> scores(centroids.size());
    for (std::size_t c = 0; c < centroids.size(); ++c)
        scores[c] = -distance(centroids[c], x);
    return softmax(scores);
}

std::shared_ptr<const ZoneClassifier> makeClassifier(ModelKind kind, const FeatureRows& Z, const std::vector<int>& y,
                                                     int classes) {
    switch (kind) {
    case ModelKind::logreg:
        return std::make_shared<SoftmaxRegression>(Z, y, classes, 300);
    case ModelKind::knn:
        return std::make_shared<NearestNeighbours>(Z, y, classes);
    case ModelKind::centroid:
        return std::make_shared<NearestCentroid>(Z, y, classes);
    }
    return std::make_shared<SoftmaxRegression>(Z, y, classes, 300);
}

std::vector<std::string> sortedClasses(const std::vector<std::string>& labels) {
    std::vector<std::string> classes = labels;
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    return classes;
}

std::vector<std::string> fitPredict(ModelKind kind, const FeatureRows& X, const std::vector<std::string>& labels,
                                    const FeatureRows& test, const std::vector<FeatureRows>& augmented) {
    const std::size_t given = std::min(X.size(), labels.size());
    if (given == 0)
        return {};
    // Copies carry their sample's label, so the classes are those of the given rows.
    const std::vector<std::string> classes =
        sortedClasses(std::vector<std::string>(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(given)));
    std::vector<int> y(given);
    for (std::size_t i = 0; i < given; ++i)
        y[i] = static_cast<int>(std::lower_bound(classes.begin(), classes.end(), labels[i]) - classes.begin());
    std::size_t total = given;
    for (std::size_t i = 0; i < given && i < augmented.size(); ++i)
        total += augmented[i].size();
    FeatureRows rows;
    rows.reserve(total);
    y.reserve(total);
    rows.assign(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(given));
    for (std::size_t i = 0; i < given && i < augmented.size(); ++i)
        for (const FeatureVector& copy : augmented[i]) {
            rows.push_back(copy);
            const int label = y[i];
            y.push_back(label);
        }
    const Standardizer scaler(rows);
    for (FeatureVector& row : rows)
        scaler.transformInPlace(row);
    const auto classifier = makeClassifier(kind, rows, y, static_cast<int>(classes.size()));
    std::vector<std::string> predictions;
    predictions.reserve(test.size());
    for (const FeatureVector& t : test) {
        // Predicting many rows by their neighbours costs as much as a fit: a cancelled one stops here too.
        if (fitCancelled())
            break;
        predictions.push_back(classes[firstMaximum(classifier->probabilities(scaler.transform(t)))]);
    }
    return predictions;
}

} // namespace pelmix
