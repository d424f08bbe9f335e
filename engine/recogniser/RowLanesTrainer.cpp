#include "engine/recogniser/RowLanesTrainer.h"

#include "engine/recogniser/AdamStep.h"
#include "engine/recogniser/Lanes.h"
#include "engine/recogniser/VectorExp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelmix {

namespace {

using Vector = Lanes::Vector;
using Bits = VectorExp::detail::Bits;
constexpr std::size_t W = Lanes::width;

[[gnu::always_inline]] inline Vector load(const double* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(double* p, Vector v) {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline Vector splat(double v) {
    return Vector{v, v, v, v};
}

// *p in every lane, with one instruction where the code is compiled for AVX2.
template <VectorExp::Rounding R> [[gnu::always_inline]] inline Vector broadcast(const double* p) {
#if defined(__x86_64__)
    if constexpr (R == VectorExp::Rounding::fused)
        return __builtin_ia32_vbroadcastsd256(p);
#endif
    return splat(*p);
}

// The correctly rounded square root of each lane, as std::sqrt gives it.
template <VectorExp::Rounding R> [[gnu::always_inline]] inline Vector squareRoot(Vector v) {
#if defined(__x86_64__)
    if constexpr (R == VectorExp::Rounding::fused)
        return __builtin_ia32_sqrtpd256(v);
#endif
    Vector root;
    for (std::size_t l = 0; l < W; ++l)
        root[l] = std::sqrt(v[l]);
    return root;
}

// Rows whose values stay in the first-level cache while every class's gradient sums take them in.
constexpr std::size_t rowsPerPass = 32;

// The training state with four rows side by side: the logits, the softmax and its gradient of four rows are
// computed together, one row per lane, each lane with exactly the scalar algorithm's operations. The gradient
// sums then run with four features side by side, each still summed over the rows in row order. Weights and
// gradient sums are kept class by class, each class's row padded to a multiple of four features, with room for
// one more column past the last feature, where every row holds 1, so that column's sums are the biases'.
class RowLanesTrainer {
public:
    RowLanesTrainer(const FeatureRows& Z, const std::vector<int>& y, int classes)
        : rows_(Z.size()), d_(Z.empty() ? 0 : Z[0].size()), padded_((d_ + 1 + W - 1) / W * W),
          classes_(static_cast<std::size_t>(classes)), blocks_((rows_ + W - 1) / W), columns_(blocks_ * W),
          together_(classes_ <= 2   ? 4
                    : classes_ == 3 ? 3
                                    : 2),
          zt_(blocks_ * d_ * W, 0.0), z_(rows_ * padded_, 0.0), label_(columns_, -1.0), w_(classes_ * padded_, 0.0),
          mw_(w_.size(), 0.0), vw_(w_.size(), 0.0), gw_(w_.size(), 0.0), wt_(d_ * classes_, 0.0), b_(classes_, 0.0),
          mb_(classes_, 0.0), vb_(classes_, 0.0), g_(classes_ * columns_, 0.0), logits_(together_ * classes_) {
        for (std::size_t i = 0; i < rows_; ++i) {
            const std::size_t n = std::min(d_, Z[i].size());
            for (std::size_t j = 0; j < n; ++j) {
                z_[i * padded_ + j] = Z[i][j];
                zt_[((i / W) * d_ + j) * W + i % W] = Z[i][j];
            }
            z_[i * padded_ + d_] = 1.0;
            if (i < y.size() && y[i] >= 0 && static_cast<std::size_t>(y[i]) < classes_)
                label_[i] = static_cast<double>(y[i]);
        }
    }

    void result(std::vector<std::vector<double>>& W_, std::vector<double>& b) const {
        W_.assign(classes_, std::vector<double>(d_, 0.0));
        for (std::size_t c = 0; c < classes_; ++c)
            std::copy_n(w_.begin() + static_cast<std::ptrdiff_t>(c * padded_), d_, W_[c].begin());
        b = b_;
    }

    template <VectorExp::Rounding R> [[gnu::always_inline]] inline void train(int iterations) {
        for (int t = 1; t <= iterations; ++t) {
            std::fill(gw_.begin(), gw_.end(), 0.0);
            for (std::size_t k = 0; k < blocks_; k += together_) {
                const std::size_t n = std::min(together_, blocks_ - k);
                logits<R>(k, n);
                for (std::size_t p = 0; p < n; ++p)
                    softmax<R>(k + p, logits_.data() + p * classes_);
            }
            for (std::size_t first = 0; first < rows_; first += rowsPerPass)
                gradientSums<R>(first, std::min(rowsPerPass, rows_ - first));
            update<R>(t);
        }
    }

private:
    // Logits of classes c0 … c0 + CB − 1 for the rows of blocks k … k + RB − 1: the bias, then each feature's term
    // in feature order. Each weight is loaded once for the RB blocks.
    template <VectorExp::Rounding R, std::size_t RB, std::size_t CB>
    [[gnu::always_inline]] inline void logitChunk(std::size_t k, std::size_t c0) {
        Vector acc[RB][CB];
#pragma GCC unroll 16
        for (std::size_t r = 0; r < RB; ++r)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < CB; ++q)
                acc[r][q] = splat(b_[c0 + q]);
        const double* zt = zt_.data() + k * d_ * W;
        const double* w = wt_.data() + c0;
        for (std::size_t j = 0; j < d_; ++j, w += classes_) {
            Vector z[RB];
#pragma GCC unroll 16
            for (std::size_t r = 0; r < RB; ++r)
                z[r] = load(zt + (r * d_ + j) * W);
#pragma GCC unroll 16
            for (std::size_t q = 0; q < CB; ++q) {
                const Vector wq = broadcast<R>(w + q);
#pragma GCC unroll 16
                for (std::size_t r = 0; r < RB; ++r)
                    acc[r][q] += wq * z[r];
            }
        }
#pragma GCC unroll 16
        for (std::size_t r = 0; r < RB; ++r)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < CB; ++q)
                logits_[r * classes_ + c0 + q].v = acc[r][q];
    }

    template <VectorExp::Rounding R, std::size_t RB>
    [[gnu::always_inline]] inline void logitChunks(std::size_t k, std::size_t size) {
        for (std::size_t c0 = 0; c0 < classes_; c0 += size) {
            switch (std::min(size, classes_ - c0)) {
            case 1:
                logitChunk<R, RB, 1>(k, c0);
                break;
            case 2:
                logitChunk<R, RB, 2>(k, c0);
                break;
            case 3:
                logitChunk<R, RB, 3>(k, c0);
                break;
            case 4:
                logitChunk<R, RB, 4>(k, c0);
                break;
            case 5:
                logitChunk<R, RB, 5>(k, c0);
                break;
            default:
                logitChunk<R, RB, 6>(k, c0);
                break;
            }
        }
    }

    // The logits of blocks k … k + n − 1 into logits_, classes in chunks whose accumulators, the n blocks' values
    // and a weight fit in 15 of the 16 vector registers.
    template <VectorExp::Rounding R> [[gnu::always_inline]] inline void logits(std::size_t k, std::size_t n) {
        const std::size_t most = std::min<std::size_t>(6, (14 - n) / n);
        const std::size_t chunks = (classes_ + most - 1) / most;
        const std::size_t size = (classes_ + chunks - 1) / chunks;
        switch (n) {
        case 1:
            logitChunks<R, 1>(k, size);
            break;
        case 2:
            logitChunks<R, 2>(k, size);
            break;
        case 3:
            logitChunks<R, 3>(k, size);
            break;
        default:
            logitChunks<R, 4>(k, size);
            break;
        }
    }

    template <VectorExp::Rounding R> [[gnu::always_inline]] inline Vector exp(Vector x) {
#if defined(__x86_64__)
        if constexpr (R == VectorExp::Rounding::fused)
            return VectorExp::expFused(x);
#endif
        return VectorExp::expSeparate(x);
    }

    // The softmax of block k's rows (their logits in `logits`, one per class) minus their one-hot labels, into g_.
    template <VectorExp::Rounding R> [[gnu::always_inline]] inline void softmax(std::size_t k, Lanes* logits) {
        Vector top = logits[0].v;
        for (std::size_t c = 1; c < classes_; ++c)
            top = logits[c].v > top ? logits[c].v : top;
        Vector sum = splat(0.0);
        for (std::size_t c = 0; c < classes_; ++c) {
            logits[c].v = exp<R>(logits[c].v - top);
            sum += logits[c].v;
        }
        const Vector label = load(label_.data() + k * W);
        for (std::size_t c = 0; c < classes_; ++c) {
            const Vector g = logits[c].v / sum;
            store(g_.data() + (k * classes_ + c) * W, label == splat(static_cast<double>(c)) ? g - 1.0 : g);
        }
    }

    // Rows first … first + count − 1 of the gradient sums of classes c0 … c0 + CB − 1 and features fe … fe +
    // FB·4 − 1, each term added in row order. Each loaded value of a row serves CB classes.
    template <VectorExp::Rounding R, std::size_t CB, std::size_t FB>
    [[gnu::always_inline]] inline void gradientChunk(std::size_t c0, std::size_t fe, std::size_t first,
                                                     std::size_t count) {
        Vector acc[CB][FB];
#pragma GCC unroll 16
        for (std::size_t c = 0; c < CB; ++c)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < FB; ++q)
                acc[c][q] = load(gw_.data() + (c0 + c) * padded_ + fe + q * W);
        const double* z = z_.data() + first * padded_ + fe;
        for (std::size_t i = 0; i < count; i += W) {
            const double* g = g_.data() + ((first + i) / W * classes_ + c0) * W;
            const std::size_t n = std::min(W, count - i);
            for (std::size_t l = 0; l < n; ++l, z += padded_) {
                Vector zi[FB];
#pragma GCC unroll 16
                for (std::size_t q = 0; q < FB; ++q)
                    zi[q] = load(z + q * W);
#pragma GCC unroll 16
                for (std::size_t c = 0; c < CB; ++c) {
                    const Vector gi = broadcast<R>(g + c * W + l);
#pragma GCC unroll 16
                    for (std::size_t q = 0; q < FB; ++q)
                        acc[c][q] += gi * zi[q];
                }
            }
        }
#pragma GCC unroll 16
        for (std::size_t c = 0; c < CB; ++c)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < FB; ++q)
                store(gw_.data() + (c0 + c) * padded_ + fe + q * W, acc[c][q]);
    }

    template <VectorExp::Rounding R, std::size_t CB>
    [[gnu::always_inline]] inline void gradientClasses(std::size_t c0, std::size_t first, std::size_t count) {
        constexpr std::size_t most = std::min<std::size_t>(4, 14 / (CB + 1)); // as many registers as the logits use
        const std::size_t vectors = padded_ / W;
        for (std::size_t v0 = 0; v0 < vectors; v0 += most) {
            switch (std::min(most, vectors - v0)) {
            case 1:
                gradientChunk<R, CB, 1>(c0, v0 * W, first, count);
                break;
            case 2:
                gradientChunk<R, CB, std::min<std::size_t>(2, most)>(c0, v0 * W, first, count);
                break;
            case 3:
                gradientChunk<R, CB, std::min<std::size_t>(3, most)>(c0, v0 * W, first, count);
                break;
            default:
                gradientChunk<R, CB, most>(c0, v0 * W, first, count);
                break;
            }
        }
    }

    // The gradient sums of every class over rows first … first + count − 1, each term added in row order, classes
    // in chunks that keep every accumulator in a register. Column d_ of every row holds 1, so that column's sum is
    // the bias's. The scalar algorithm skips a zero term; adding it, g·z = ±0, leaves a sum that started at +0
    // unchanged.
    template <VectorExp::Rounding R>
    [[gnu::always_inline]] inline void gradientSums(std::size_t first, std::size_t count) {
        constexpr std::size_t most = 5;
        const std::size_t chunks = (classes_ + most - 1) / most;
        const std::size_t size = (classes_ + chunks - 1) / chunks;
        for (std::size_t c0 = 0; c0 < classes_; c0 += size) {
            switch (std::min(size, classes_ - c0)) {
            case 1:
                gradientClasses<R, 1>(c0, first, count);
                break;
            case 2:
                gradientClasses<R, 2>(c0, first, count);
                break;
            case 3:
                gradientClasses<R, 3>(c0, first, count);
                break;
            case 4:
                gradientClasses<R, 4>(c0, first, count);
                break;
            default:
                gradientClasses<R, 5>(c0, first, count);
                break;
            }
        }
    }

    // The Adam step, element by element exactly as the scalar algorithm writes it.
    template <VectorExp::Rounding R> [[gnu::always_inline]] inline void update(int t) {
        const AdamStep step(rows_, t);
        for (std::size_t c = 0; c < classes_; ++c) {
            step.bias(gw_[c * padded_ + d_], mb_[c], vb_[c], b_[c]);
            gw_[c * padded_ + d_] = 0; // its weight stays 0
        }
        for (std::size_t i = 0; i < w_.size(); i += W) {
            const Vector w = load(w_.data() + i);
            const Vector grad = step.invN * load(gw_.data() + i) + step.lambda * w;
            const Vector m = grad * step.c1 + load(mw_.data() + i) * 0.9;
            const Vector v = grad * (grad * step.c2) + load(vw_.data() + i) * 0.999;
            const Vector change = (m / step.d1) * -0.05;
            const Vector root = squareRoot<R>(v / step.d2);
            store(mw_.data() + i, m);
            store(vw_.data() + i, v);
            store(w_.data() + i, w + change / (root + 1e-8));
        }
        for (std::size_t c = 0; c < classes_; ++c)
            for (std::size_t j = 0; j < d_; ++j)
                wt_[j * classes_ + c] = w_[c * padded_ + j];
    }

    std::size_t rows_, d_, padded_, classes_, blocks_, columns_;
    std::size_t together_;      // blocks whose logits are computed together: more for fewer classes
    std::vector<double> zt_;    // [block][feature][lane]: the rows of each block side by side, zero past the last
    std::vector<double> z_;     // [row][feature], then a 1, then zeros to the padded length
    std::vector<double> label_; // per row, −1 for none (and for the last block's missing rows)
    std::vector<double> w_, mw_, vw_, gw_; // [class][feature], padded
    std::vector<double> wt_;               // [feature][class]: the weights as the logits read them
    std::vector<double> b_, mb_, vb_;
    std::vector<double> g_;     // [block][class][lane]: the softmax gradient of the current iteration
    std::vector<Lanes> logits_; // [block of those together][class]: logits, then their exponentials
};

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void trainFused(RowLanesTrainer& trainer, int iterations) {
    trainer.train<VectorExp::Rounding::fused>(iterations);
}
#endif

void trainSeparate(RowLanesTrainer& trainer, int iterations) {
    trainer.train<VectorExp::Rounding::separate>(iterations);
}

} // namespace

bool rowLanesTrainerRuns() {
    return VectorExp::matches(VectorExp::Rounding::fused) || VectorExp::matches(VectorExp::Rounding::separate);
}

bool trainSoftmaxRowLanes(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                          std::vector<std::vector<double>>& W_, std::vector<double>& b) {
    const bool fused = VectorExp::matches(VectorExp::Rounding::fused);
    if (!fused && !VectorExp::matches(VectorExp::Rounding::separate))
        return false;
    RowLanesTrainer trainer(Z, y, classes);
#if defined(__x86_64__)
    if (fused)
        trainFused(trainer, iterations);
    else
#endif
        trainSeparate(trainer, iterations);
    trainer.result(W_, b);
    return true;
}

} // namespace pelmix
