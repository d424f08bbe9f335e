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

// Training rows side by side in a block, and the most test rows whose distances to a block are summed at once.
constexpr std::size_t blockRows = 8;
constexpr std::size_t mostTogether = 8;

// Eight doubles: one per row of a block. Compiled for SSE2 they are four registers, for AVX2 two, for AVX-512 one;
// each lane is the same IEEE operation whatever the width (the engine builds without FMA contraction).
typedef double Rows __attribute__((vector_size(8 * blockRows)));

// The squared distances from Q test vectors to the rows of one block: for each test vector and row, the sum of
// (row value − test value)² in feature order, as distance() sums it. Each row value loaded serves all Q vectors.
template <std::size_t Q>
[[gnu::always_inline]] inline void squaredSums(const double* block, std::size_t len, const double* const* x,
                                               double* out) {
    Rows sum[Q] = {};
    for (std::size_t j = 0; j < len; ++j) {
        Rows row;
        __builtin_memcpy(&row, block + j * blockRows, sizeof row);
#pragma GCC unroll 8
        for (std::size_t q = 0; q < Q; ++q) {
            const Rows diff = row - x[q][j];
            sum[q] += diff * diff;
        }
    }
#pragma GCC unroll 8
    for (std::size_t q = 0; q < Q; ++q)
        __builtin_memcpy(out + q * blockRows, &sum[q], sizeof sum[q]);
}

// `count` (1 … mostTogether) test vectors against one block, in groups as wide as the registers hold.
template <std::size_t Widest>
[[gnu::always_inline]] inline void blockSumsOf(const double* block, std::size_t len, const double* const* x,
                                               std::size_t count, double* out) {
    std::size_t q = 0;
    for (; q + Widest <= count; q += Widest)
        squaredSums<Widest>(block, len, x + q, out + q * blockRows);
    if constexpr (Widest > 1) {
        const std::size_t rest = count - q;
        if (rest >= Widest / 2) {
            squaredSums<Widest / 2>(block, len, x + q, out + q * blockRows);
            q += Widest / 2;
        }
        for (; q < count; ++q)
            squaredSums<1>(block, len, x + q, out + q * blockRows);
    }
}

void blockSumsBaseline(const double* block, std::size_t len, const double* const* x, std::size_t count,
                       double* out) {
    blockSumsOf<2>(block, len, x, count, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void blockSumsAvx2(const double* block, std::size_t len, const double* const* x,
                                           std::size_t count, double* out) {
    blockSumsOf<4>(block, len, x, count, out);
}

[[gnu::target("avx512f,avx2")]] void blockSumsAvx512(const double* block, std::size_t len, const double* const* x,
                                                     std::size_t count, double* out) {
    blockSumsOf<8>(block, len, x, count, out);
}
#endif

using BlockSums = void (*)(const double*, std::size_t, const double* const*, std::size_t, double*);

BlockSums chooseBlockSums() {
#if defined(__x86_64__)
    if (runs(InstructionSet::avx512f) && hasAvx2())
        return blockSumsAvx512;
    if (hasAvx2())
        return blockSumsAvx2;
#endif
    return blockSumsBaseline;
}

// Squared distances from `count` test vectors (at most mostTogether) to one block of rows; out[q · 8 + lane].
void blockSums(const double* block, std::size_t len, const double* const* x, std::size_t count, double* out) {
    static const BlockSums chosen = chooseBlockSums();
    chosen(block, len, x, count, out);
}

// The k nearest rows in the order a stable sort by distance gives them: a row displaces only rows strictly farther.
// Rows are offered by their squared distance s, in row order; the distance is its square root.
class Nearest {
public:
    Nearest(std::size_t k, std::size_t rows) : k_(k) { best_.reserve(std::min(k, rows) + 1); }

    void offer(double s, int label) {
        // An s above the farthest kept row's cannot displace it: the square root is rounded correctly, so it keeps
        // the order, and s's distance is at least as large. (A not-a-number compares false and goes on.)
        if (best_.size() == k_ && s > farthest_)
            return;
        const double d = std::sqrt(s);
        if (k_ == 0 || (best_.size() == k_ && !nearer(d, best_.back().distance)))
            return;
        auto at = best_.end();
        while (at != best_.begin() && nearer(d, (at - 1)->distance))
            --at;
        best_.insert(at, {d, s, label});
        if (best_.size() > k_)
            best_.pop_back();
        farthest_ = best_.back().squared;
    }

    // Whether any of `count` squared distances can displace a kept row.
    bool takesAny(const double* s, std::size_t count) const {
        if (best_.size() < k_)
            return true;
        bool any = false;
        for (std::size_t i = 0; i < count; ++i)
            any |= !(s[i] > farthest_);
        return any;
    }

    struct Row {
        double distance, squared;
        int label;
    };
    const std::vector<Row>& rows() const { return best_; }

private:
    std::size_t k_;
    std::vector<Row> best_;
    double farthest_ = 0;
};

double squaredDistance(const FeatureVector& u, const FeatureVector& v) {
    const std::size_t len = std::min(u.size(), v.size());
    double sum = 0;
    for (std::size_t j = 0; j < len; ++j) {
        const double diff = u[j] - v[j];
        sum += diff * diff;
    }
    return sum;
}

// The vote of the nearest rows, nearest first: a row closer than 1e-12 decides alone, otherwise each adds 1/d to
// its class; the votes are then shared out (evenly where none was cast).
std::vector<double> vote(const std::vector<Nearest::Row>& rows, int classes) {
    std::vector<double> out(static_cast<std::size_t>(classes), 0.0);
    if (out.empty())
        return out;
    for (const Nearest::Row& row : rows)
        if (row.distance < 1e-12) {
            if (inRange(row.label, classes))
                out[static_cast<std::size_t>(row.label)] = 1.0;
            return out;
        }
    for (const Nearest::Row& row : rows)
        if (inRange(row.label, classes))
            out[static_cast<std::size_t>(row.label)] += 1.0 / row.distance;
    double sum = 0;
    for (double v : out)
        sum += v;
    if (!(sum > 0)) // no rows to vote: nothing is preferred
        return std::vector<double>(out.size(), 1.0 / static_cast<double>(out.size()));
    for (double& v : out)
        v = v / sum;
    return out;
}

} // namespace

double distance(const FeatureVector& u, const FeatureVector& v) {
    return std::sqrt(squaredDistance(u, v));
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
    for (std::size_t i = 0; i + blockRows <= Z.size(); i += blockRows) {
        const std::size_t len = Z[i].size();
        bool equal = true;
        for (std::size_t l = 1; l < blockRows; ++l)
            equal = equal && Z[i + l].size() == len;
        if (!equal)
            break;
        blockStart_.push_back(blocks_.size());
        blockLength_.push_back(len);
        for (std::size_t j = 0; j < len; ++j)
            for (std::size_t l = 0; l < blockRows; ++l)
                blocks_.push_back(Z[i + l][j]);
    }
}

std::vector<double> NearestNeighbours::probabilities(const FeatureVector& x) const {
    std::vector<std::vector<double>> out = probabilities(FeatureRows{x});
    return out.empty() ? std::vector<double>(static_cast<std::size_t>(classes), 0.0) : std::move(out[0]);
}

std::vector<std::vector<double>> NearestNeighbours::probabilities(const FeatureRows& xs) const {
    const auto k = static_cast<std::size_t>(std::max(this->k, 0));
    std::vector<Nearest> nearest(xs.size(), Nearest(k, Z.size()));
    // Blocks of training rows that stay in the cache while every test vector's distances to them are summed, up
    // to mostTogether test vectors at a time; each vector is offered its rows in row order.
    constexpr std::size_t tileBlocks = 32;
    double sums[mostTogether * blockRows];
    const double* x[mostTogether];
    for (std::size_t tile = 0; tile < blockStart_.size(); tile += tileBlocks) {
        if (fitCancelled())
            return {};
        const std::size_t tileEnd = std::min(blockStart_.size(), tile + tileBlocks);
        for (std::size_t first = 0; first < xs.size();) {
            // Test vectors of one length go together.
            std::size_t count = 1;
            while (count < mostTogether && first + count < xs.size() && xs[first + count].size() == xs[first].size())
                ++count;
            for (std::size_t q = 0; q < count; ++q)
                x[q] = xs[first + q].data();
            for (std::size_t block = tile; block < tileEnd; ++block) {
                blockSums(blocks_.data() + blockStart_[block], std::min(blockLength_[block], xs[first].size()), x,
                          count, sums);
                for (std::size_t q = 0; q < count; ++q)
                    if (nearest[first + q].takesAny(sums + q * blockRows, blockRows))
                        for (std::size_t l = 0; l < blockRows; ++l)
                            nearest[first + q].offer(sums[q * blockRows + l], y[block * blockRows + l]);
            }
            first += count;
        }
    }
    std::vector<std::vector<double>> out;
    out.reserve(xs.size());
    for (std::size_t t = 0; t < xs.size(); ++t) {
        for (std::size_t i = blockStart_.size() * blockRows; i < Z.size(); ++i)
            nearest[t].offer(squaredDistance(Z[i], xs[t]), y[i]);
        out.push_back(vote(nearest[t].rows(), classes));
    }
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
    if (const auto* knn = dynamic_cast<const NearestNeighbours*>(classifier.get())) {
        // Every test vector at once: each training row then serves many of them while it is in the cache.
        FeatureRows scaled;
        scaled.reserve(test.size());
        for (const FeatureVector& t : test)
            scaled.push_back(scaler.transform(t));
        for (const std::vector<double>& p : knn->probabilities(scaled))
            predictions.push_back(classes[firstMaximum(p)]);
        return predictions;
    }
    for (const FeatureVector& t : test) {
        // Predicting many rows by their neighbours costs as much as a fit: a cancelled one stops here too.
        if (fitCancelled())
            break;
        predictions.push_back(classes[firstMaximum(classifier->probabilities(scaler.transform(t)))]);
    }
    return predictions;
}

} // namespace pelmix
