#include "engine/recogniser/SoftmaxTrainer.h"

#include "engine/recogniser/AdamStep.h"
#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/Lanes.h"
#include "engine/recogniser/RowLanesTrainer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pelmix {

namespace {

// The training state of logistic regression. Weights and gradient sums are kept feature-major with the classes
// side by side in lanes (class c in group c / 4, lane c % 4), so one pass over a row's features advances every
// class's logit, each still summed in feature order; a few rows are taken together so their logits stay in
// registers, and their gradient terms are added to each sum in row order. Lanes past the last class stay 0.
class AdamTrainer {
public:
    using Vector = Lanes::Vector;

    AdamTrainer(const FeatureRows& Z, const std::vector<int>& y, int classes)
        : rows_(Z.size()), d_(Z.empty() ? 0 : Z[0].size()), classes_(static_cast<std::size_t>(classes)),
          groups_((classes_ + Lanes::width - 1) / Lanes::width), z_(rows_ * d_, 0.0), y_(y.begin(), y.end()),
          w_(d_ * groups_), mw_(d_ * groups_), vw_(d_ * groups_), gw_(d_ * groups_), bias_(groups_), b_(classes_, 0.0),
          mb_(classes_, 0.0), vb_(classes_, 0.0), gb_(classes_, 0.0), e_(classes_, 0.0) {
        y_.resize(rows_, -1);
        for (std::size_t i = 0; i < rows_; ++i)
            std::copy_n(Z[i].begin(), std::min(d_, Z[i].size()), z_.begin() + static_cast<std::ptrdiff_t>(i * d_));
    }

    void train(int iterations);

    void result(std::vector<std::vector<double>>& W, std::vector<double>& b) const {
        W.assign(classes_, std::vector<double>(d_, 0.0));
        for (std::size_t c = 0; c < classes_; ++c)
            for (std::size_t j = 0; j < d_; ++j)
                W[c][j] = w_[j * groups_ + c / Lanes::width].v[c % Lanes::width];
        b = b_;
    }

    // One gradient pass over every row, then the Adam step. Inlined into each instruction-set variant below.
    template <std::size_t G> [[gnu::always_inline]] inline void iterate(int t) {
        std::fill(gw_.begin(), gw_.end(), Lanes{});
        std::fill(gb_.begin(), gb_.end(), 0.0);
        for (std::size_t c = 0; c < classes_; ++c)
            bias_[c / Lanes::width].v[c % Lanes::width] = b_[c];
        // The logits of LB rows at a time stay in registers, and their gradient terms are added in one pass.
        constexpr std::size_t LB = G == 1 ? 8 : (G == 2 ? 4 : 3);
        std::size_t first = 0;
        if constexpr (G > 0) {
            for (; first + LB <= rows_; first += LB)
                block<G, LB>(first);
            for (; first < rows_; ++first)
                block<G, 1>(first);
        } else {
            for (; first < rows_; ++first)
                wideRow(first);
        }
        update(t);
    }

private:
    // The small loops over rows and lane groups are unrolled so the accumulators live in registers.
    template <std::size_t G, std::size_t LB> [[gnu::always_inline]] inline void block(std::size_t first) {
        const double* z[LB];
        Vector acc[LB][G];
#pragma GCC unroll 8
        for (std::size_t r = 0; r < LB; ++r) {
            z[r] = z_.data() + (first + r) * d_;
#pragma GCC unroll 8
            for (std::size_t g = 0; g < G; ++g)
                acc[r][g] = bias_[g].v;
        }
        for (std::size_t j = 0; j < d_; ++j) {
#pragma GCC unroll 8
            for (std::size_t g = 0; g < G; ++g) {
                const Vector w = w_[j * G + g].v;
#pragma GCC unroll 8
                for (std::size_t r = 0; r < LB; ++r)
                    acc[r][g] += w * z[r][j];
            }
        }
        Vector grad[LB][G];
#pragma GCC unroll 8
        for (std::size_t r = 0; r < LB; ++r)
            rowGradient(first + r, acc[r], grad[r], G);
        for (std::size_t j = 0; j < d_; ++j) {
#pragma GCC unroll 8
            for (std::size_t g = 0; g < G; ++g) {
                Vector sum = gw_[j * G + g].v;
#pragma GCC unroll 8
                for (std::size_t r = 0; r < LB; ++r)
                    sum += grad[r][g] * z[r][j];
                gw_[j * G + g].v = sum;
            }
        }
    }

    // Any number of classes, one row at a time.
    void wideRow(std::size_t row) {
        const std::size_t G = groups_;
        std::vector<Vector> acc(G), grad(G);
        for (std::size_t g = 0; g < G; ++g)
            acc[g] = bias_[g].v;
        const double* z = z_.data() + row * d_;
        for (std::size_t j = 0; j < d_; ++j)
            for (std::size_t g = 0; g < G; ++g)
                acc[g] += w_[j * G + g].v * z[j];
        rowGradient(row, acc.data(), grad.data(), G);
        for (std::size_t j = 0; j < d_; ++j)
            for (std::size_t g = 0; g < G; ++g)
                gw_[j * G + g].v += grad[g] * z[j];
    }

    // The softmax of one row's logits minus its one-hot label. A zero g is skipped for the bias and left 0 in
    // its lane: adding g·z = ±0 to a sum that started at +0 changes nothing, which for finite rows is skipping it.
    [[gnu::always_inline]] inline void rowGradient(std::size_t row, const Vector* logits, Vector* grad, std::size_t G) {
        auto logit = [&](std::size_t c) { return logits[c / Lanes::width][c % Lanes::width]; };
        double top = logit(0);
        for (std::size_t c = 1; c < classes_; ++c)
            if (logit(c) > top)
                top = logit(c);
        double sum = 0;
        for (std::size_t c = 0; c < classes_; ++c) {
            e_[c] = std::exp(logit(c) - top);
            sum += e_[c];
        }
        for (std::size_t g = 0; g < G; ++g)
            grad[g] = Vector{0, 0, 0, 0};
        const int label = y_[row];
        for (std::size_t c = 0; c < classes_; ++c) {
            double g = e_[c] / sum;
            if (static_cast<int>(c) == label)
                g -= 1;
            if (g == 0)
                continue;
            gb_[c] += g;
            grad[c / Lanes::width][c % Lanes::width] = g;
        }
    }

    [[gnu::always_inline]] inline void update(int t) {
        const AdamStep step(rows_, t);
        for (std::size_t i = 0; i < w_.size(); ++i) {
            const Vector grad = step.invN * gw_[i].v + step.lambda * w_[i].v;
            mw_[i].v = grad * step.c1 + mw_[i].v * 0.9;
            vw_[i].v = grad * (grad * step.c2) + vw_[i].v * 0.999;
            const Vector change = (mw_[i].v / step.d1) * -0.05;
            const Vector scaled = vw_[i].v / step.d2;
            Vector root;
            for (std::size_t k = 0; k < Lanes::width; ++k)
                root[k] = std::sqrt(scaled[k]);
            w_[i].v += change / (root + 1e-8);
        }
        for (std::size_t c = 0; c < classes_; ++c)
            step.bias(gb_[c], mb_[c], vb_[c], b_[c]);
    }

    std::size_t rows_, d_, classes_, groups_;
    std::vector<double> z_;
    std::vector<int> y_;
    std::vector<Lanes> w_, mw_, vw_, gw_, bias_;
    std::vector<double> b_, mb_, vb_, gb_, e_;
};

// The same passes compiled twice: for the baseline instruction set and for AVX2, chosen once at run time. Both
// perform the same IEEE operations lane by lane (no fused multiply-add), so they give bit-identical weights.
template <class Trainer>
[[gnu::always_inline]] inline void trainAll(Trainer& trainer, std::size_t groups, int iterations) {
    for (int t = 1; t <= iterations && !fitCancelled(); ++t) {
        switch (groups) {
        case 1:
            trainer.template iterate<1>(t);
            break;
        case 2:
            trainer.template iterate<2>(t);
            break;
        case 3:
            trainer.template iterate<3>(t);
            break;
        default:
            trainer.template iterate<0>(t);
            break;
        }
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void trainAvx2(AdamTrainer& trainer, std::size_t groups, int iterations) {
    trainAll(trainer, groups, iterations);
}
#endif

void trainBaseline(AdamTrainer& trainer, std::size_t groups, int iterations) {
    trainAll(trainer, groups, iterations);
}

void AdamTrainer::train(int iterations) {
#if defined(__x86_64__)
    if (hasAvx2()) {
        trainAvx2(*this, groups_, iterations);
        return;
    }
#endif
    trainBaseline(*this, groups_, iterations);
}

std::atomic<SoftmaxTrainer> chosen{SoftmaxTrainer::fastest};

} // namespace

void chooseSoftmaxTrainer(SoftmaxTrainer trainer) {
    chosen.store(trainer, std::memory_order_relaxed);
}

void trainSoftmax(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                  std::vector<std::vector<double>>& W, std::vector<double>& b) {
    trainSoftmax(chosen.load(std::memory_order_relaxed), Z, y, classes, iterations, W, b);
}

void trainSoftmax(SoftmaxTrainer which, const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                  std::vector<std::vector<double>>& W, std::vector<double>& b) {
    if (which == SoftmaxTrainer::fastest && trainSoftmaxRowLanes(Z, y, classes, iterations, W, b))
        return;
    AdamTrainer trainer(Z, y, classes);
    trainer.train(iterations);
    trainer.result(W, b);
}

} // namespace pelmix
