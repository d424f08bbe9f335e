#include "engine/recogniser/RowLanesTrainer.h"

#include "engine/recogniser/AdamStep.h"
#include "engine/recogniser/FitCancellation.h"
#include "engine/recogniser/VectorExp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace pelmix {

namespace {

using VectorExp::Rounding;

#if defined(__x86_64__)
// Square roots in the instruction set each width needs, inlined where called from code compiled for it (by
// reference, as VectorExp's multiply-adds).
[[gnu::target("avx2,fma")]] inline void squareRootAvx2(VectorExp::detail::Width<4>::Vector& v) {
    v = _mm256_sqrt_pd(v);
}
[[gnu::target("avx512f,avx2,fma")]] inline void squareRootAvx512(VectorExp::detail::Width<8>::Vector& v) {
    v = _mm512_mask_sqrt_pd(v, static_cast<__mmask8>(-1), v);
}
// A value in every lane by the instruction set's broadcast, which reads it from memory without an arithmetic step.
[[gnu::target("avx2,fma")]] inline void broadcastAvx2(VectorExp::detail::Width<4>::Vector& v, const double* p) {
    v = _mm256_broadcast_sd(p);
}
[[gnu::target("avx512f,avx2,fma")]] inline void broadcastAvx512(VectorExp::detail::Width<8>::Vector& v,
                                                                const double* p) {
    v = _mm512_set1_pd(*p);
}
#endif

// The vector of N doubles and what the trainer does with it. Code that uses `fused` on x86-64 is compiled for FMA
// and AVX2 (N = 4) or AVX-512 (N = 8). Two lanes are the width every x86-64 (SSE2) and aarch64 (NEON) processor
// runs, so no vector there is split in halves through memory.
template <std::size_t N, Rounding R> struct Simd {
    using V = typename VectorExp::detail::Width<N>::Vector;
    static constexpr std::size_t lanes = N;
    static constexpr bool fused = R == Rounding::fused;
    // Vector registers of the instruction set: accumulators are chunked to fit.
#if defined(__aarch64__)
    static constexpr std::size_t registers = 32;
#else
    static constexpr std::size_t registers = N == 8 ? 32 : 16;
#endif

    [[gnu::always_inline]] static V load(const double* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static void store(double* p, V v) { std::memcpy(p, &v, sizeof v); }
    // v in every lane.
    [[gnu::always_inline]] static V splat(double v) { return broadcast(&v); }

    // *p in every lane. The vector extensions' V{} + *p would add 0 to it first (0 + −0 is not −0), an extra
    // arithmetic step on the pipes the trainer's additions need.
    [[gnu::always_inline]] static V broadcast(const double* p) {
#if defined(__x86_64__)
        if constexpr (N == 2)
            return _mm_load1_pd(p);
        if constexpr (fused && N == 4) {
            V v;
            broadcastAvx2(v, p);
            return v;
        }
        if constexpr (fused && N == 8) {
            V v;
            broadcastAvx512(v, p);
            return v;
        }
#elif defined(__aarch64__)
        if constexpr (N == 2)
            return (V)vld1q_dup_f64(p);
#endif
        return V{} + *p;
    }

    // The correctly rounded square root of each lane, as std::sqrt gives it.
    [[gnu::always_inline]] static V squareRoot(V v) {
#if defined(__x86_64__)
        if constexpr (N == 2)
            return _mm_sqrt_pd(v);
        if constexpr (fused && N == 4) {
            squareRootAvx2(v);
            return v;
        }
        if constexpr (fused && N == 8) {
            squareRootAvx512(v);
            return v;
        }
#elif defined(__aarch64__)
        if constexpr (N == 2)
            return (V)vsqrtq_f64((float64x2_t)v);
#endif
        V root;
        for (std::size_t l = 0; l < N; ++l)
            root[l] = std::sqrt(v[l]);
        return root;
    }

    [[gnu::always_inline]] static V exp(V x) {
#if defined(__x86_64__) || defined(__aarch64__)
        if constexpr (fused)
            return VectorExp::expFused(x);
#endif
        return VectorExp::expSeparate(x);
    }
};

// One butterfly step of an N × N transposition, on the rows r and r + H: lanes with bit H set trade places with
// the lanes without it of the other row (__builtin_shufflevector's lanes N … 2N − 1 are its second operand's).
template <std::size_t N, std::size_t H, class V>
[[gnu::always_inline]] inline void butterfly(V& first, V& second) {
    const V a = first, b = second;
    [&]<std::size_t... L>(std::index_sequence<L...>) __attribute__((always_inline)) {
        first = __builtin_shufflevector(a, b, static_cast<int>((L & H) ? N + L - H : L)...);
        second = __builtin_shufflevector(a, b, static_cast<int>((L & H) ? N + L : L + H)...);
    }
    (std::make_index_sequence<N>{});
}

// Transposes the N × N block of N vectors: afterwards v[r][l] holds what v[l][r] held. Lanes are only moved.
template <std::size_t N, class V, std::size_t H = 1> [[gnu::always_inline]] inline void transpose(V* v) {
    if constexpr (H < N) {
#pragma GCC unroll 8
        for (std::size_t r = 0; r < N; ++r)
            if (!(r & H))
                butterfly<N, H>(v[r], v[r + H]);
        transpose<N, V, H * 2>(v);
    }
}

// Calls f.template operator()<n>() for n in 1 … Most.
template <std::size_t Most, class F> [[gnu::always_inline]] inline void withSize(std::size_t n, F&& f) {
    [&]<std::size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
        (void)((n == K + 1 ? (f.template operator()<K + 1>(), true) : false) || ...);
    }
    (std::make_index_sequence<Most>{});
}

// Rows whose values stay in the first-level cache while every class's gradient sums take them in.
constexpr std::size_t rowsPerPass = 32;

// Rows taken through the logits, the softmax and the gradient sums before the next: their values stay in the cache
// from the logits to the gradient sums. A multiple of rowsPerPass and of every lane width.
constexpr std::size_t tileRows = 128;

// The most bytes the rows take held twice, blocks side by side and row by row. A few such fits at once stay in the
// last-level cache; turning each pass of rows in registers costs about an eighth more arithmetic, less than streaming
// a second copy from memory costs larger fits.
constexpr std::size_t twiceAtMost = std::size_t{4} << 20;

// The most bytes the rows take held once that stay in a core's second-level cache from step to step; larger fits
// stream them from further out, and the logits ask for each next group of blocks ahead (fits that stay in the
// cache ran a few hundredths slower with two and three classes for the extra instructions, measured with AVX2).
constexpr std::size_t streamedPast = std::size_t{512} << 10;

// The training state with N rows side by side: the logits, the softmax and its gradient of N rows are computed
// together, one row per lane, each lane with exactly the scalar algorithm's operations. The gradient sums then run
// with N features side by side, each still summed over the rows in row order. Weights and gradient sums are kept
// class by class, each class's row padded to a multiple of N features, with room for one more column past the
// last feature, where every row holds 1, so that column's sums are the biases'. The rows are held blocks side by
// side as the logits read them, and row by row as the gradient sums read them; where both copies would not stay in
// the cache (RowsHeld), only the first is held and each pass of rows is turned row by row while it is in the
// cache, so a fit streams one copy through the cache per step, not two.
template <std::size_t N> class RowLanesTrainer {
public:
    RowLanesTrainer(const FeatureRows& Z, const std::vector<int>& y, int classes, RowsHeld held)
        : rows_(Z.size()), d_(Z.empty() ? 0 : Z[0].size()), padded_((d_ + 1 + N - 1) / N * N),
          classes_(static_cast<std::size_t>(classes)), blocks_((rows_ + N - 1) / N), columns_(blocks_ * N),
          twice_(held == RowsHeld::twice ||
                 (held == RowsHeld::bySize && 2 * columns_ * padded_ * sizeof(double) <= twiceAtMost)),
          together_(blocksTogether(classes_)),
          prefetch_(columns_ * padded_ * sizeof(double) > streamedPast), zt_(blocks_ * padded_ * N, 0.0),
          z_(twice_ ? rows_ * padded_ : rowsPerPass * padded_, 0.0),
          label_(columns_, -1.0), w_(classes_ * padded_, 0.0), mw_(w_.size(), 0.0), vw_(w_.size(), 0.0),
          gw_(w_.size(), 0.0), wt_(d_ * classes_ * spread, 0.0), b_(classes_, 0.0), mb_(classes_, 0.0), vb_(classes_, 0.0),
          g_(classes_ * std::min(columns_, tileRows) * spread, 0.0), logits_(together_ * classes_ * N, 0.0) {
        for (std::size_t i = 0; i < rows_; ++i) {
            const std::size_t n = std::min(d_, Z[i].size());
            for (std::size_t j = 0; j < n; ++j)
                zt_[((i / N) * padded_ + j) * N + i % N] = Z[i][j];
            zt_[((i / N) * padded_ + d_) * N + i % N] = 1.0;
            if (twice_) {
                std::copy_n(Z[i].begin(), n, z_.begin() + static_cast<std::ptrdiff_t>(i * padded_));
                z_[i * padded_ + d_] = 1.0;
            }
            if (i < y.size() && y[i] >= 0 && static_cast<std::size_t>(y[i]) < classes_)
                label_[i] = static_cast<double>(y[i]);
        }
    }

    void result(std::vector<std::vector<double>>& W, std::vector<double>& b) const {
        W.assign(classes_, std::vector<double>(d_, 0.0));
        for (std::size_t c = 0; c < classes_; ++c)
            std::copy_n(w_.begin() + static_cast<std::ptrdiff_t>(c * padded_), d_, W[c].begin());
        b = b_;
    }

    template <Rounding R> [[gnu::always_inline]] inline void train(int iterations) {
        using S = Simd<N, R>;
        for (int t = 1; t <= iterations && !fitCancelled(); ++t) {
            std::fill(gw_.begin(), gw_.end(), 0.0);
            // The logits depend only on the weights of the step before, so each tile's gradient terms can be added
            // as soon as its softmax is known: every sum still takes its terms in row order.
            for (std::size_t tile = 0; tile < rows_; tile += tileRows) {
                const std::size_t end = std::min(rows_, tile + tileRows);
                const std::size_t k0 = tile / N, k1 = (end + N - 1) / N;
                for (std::size_t k = k0; k < k1; k += together_) {
                    const std::size_t n = std::min(together_, k1 - k);
                    logits<S>(k, n);
                    for (std::size_t p = 0; p < n; ++p)
                        softmax<S>(k + p, logits_.data() + p * classes_ * N,
                                   g_.data() + (k + p - k0) * classes_ * N * spread);
                }
                for (std::size_t first = tile; first < end; first += rowsPerPass) {
                    const std::size_t count = std::min(rowsPerPass, end - first);
                    if (!twice_)
                        rowsOfPass<S>(first, count);
                    gradientSums<S>(first, count, tile);
                }
            }
            update<S>(t);
        }
    }

private:
    // Copies of each weight side by side in wt_, and of each gradient in g_: two lanes load a value into both at
    // once, where a broadcast from one copy costs them a shuffle (SSE2 has no broadcast from memory).
    static constexpr std::size_t spread = N == 2 ? 2 : 1;

    // Blocks whose logits are computed together, so each weight loaded serves them all: more for fewer classes,
    // as many as keep the accumulators in registers.
    static std::size_t blocksTogether(std::size_t classes) {
        // With 32 registers, four blocks and classes in chunks of up to six: each weight broadcast serves four
        // blocks (two blocks of ten classes at once ran about a fifth slower, measured on AVX-512).
        if constexpr (N == 8 || Simd<N, Rounding::separate>::registers == 32)
            return 4;
        return classes <= 2 ? 4 : classes == 3 ? 3 : 2;
    }

    // Logits of classes c0 … c0 + CB − 1 for the rows of blocks k … k + RB − 1: the bias, then each feature's term
    // in feature order.
    // The first chunk of classes also asks the cache for the next RB blocks, a line a feature, so that rows
    // streamed from memory arrive while these are computed (the order they are read in leaves the processor's own
    // prefetching behind on large fits).
    template <class S, std::size_t RB, std::size_t CB, bool Prefetch>
    [[gnu::always_inline]] inline void logitChunk(std::size_t k, std::size_t c0) {
        using V = typename S::V;
        V acc[RB][CB];
#pragma GCC unroll 16
        for (std::size_t r = 0; r < RB; ++r)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < CB; ++q)
                acc[r][q] = S::splat(b_[c0 + q]);
        // Locals and pointers stepped feature by feature, two features a turn: the loop's own work (indices,
        // members read again past the stores) would otherwise take as many instructions as its arithmetic.
        const std::size_t block = padded_ * N, weights = classes_ * spread, d = d_;
        const double* zt = zt_.data() + k * block;
        const double* w = wt_.data() + c0 * spread;
        const double* next = zt_.data() + std::min(k + RB, blocks_ - 1) * block;
        constexpr std::size_t perLine = 64 / sizeof(double);
#pragma GCC unroll 2
        for (std::size_t j = 0; j < d; ++j, zt += N, w += weights) {
            if constexpr (Prefetch)
#pragma GCC unroll 8
                for (std::size_t p = 0; p < RB * N; p += perLine)
                    __builtin_prefetch(next + j * RB * N + p);
            V z[RB];
#pragma GCC unroll 16
            for (std::size_t r = 0; r < RB; ++r)
                z[r] = S::load(zt + r * block);
#pragma GCC unroll 16
            for (std::size_t q = 0; q < CB; ++q) {
                const V wq = spread == N ? S::load(w + q * spread) : S::broadcast(w + q);
#pragma GCC unroll 16
                for (std::size_t r = 0; r < RB; ++r)
                    acc[r][q] += wq * z[r];
            }
        }
#pragma GCC unroll 16
        for (std::size_t r = 0; r < RB; ++r)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < CB; ++q)
                S::store(logits_.data() + (r * classes_ + c0 + q) * N, acc[r][q]);
    }

    // The logits of blocks k … k + n − 1 into logits_, classes in chunks whose accumulators, the n blocks' values
    // and a weight fit in all but one of the vector registers.
    template <class S> [[gnu::always_inline]] inline void logits(std::size_t k, std::size_t n) {
        constexpr std::size_t widest = S::registers == 32 ? 12 : 6;
        const std::size_t most = std::min(widest, (S::registers - 2 - n) / n);
        const std::size_t chunks = (classes_ + most - 1) / most;
        const std::size_t size = (classes_ + chunks - 1) / chunks;
        withSize<4>(
            n, [&]<std::size_t RB>() __attribute__((always_inline)) {
                for (std::size_t c0 = 0; c0 < classes_; c0 += size)
                    withSize<widest>(
                        std::min(size, classes_ - c0), [&]<std::size_t CB>() __attribute__((always_inline)) {
                            if (c0 == 0 && prefetch_)
                                logitChunk<S, RB, CB, true>(k, c0);
                            else
                                logitChunk<S, RB, CB, false>(k, c0);
                        });
            });
    }

    // The softmax of block k's rows (their logits in `logits`, one per class) minus their one-hot labels, into
    // `out` ([class][lane][spread]).
    template <class S> [[gnu::always_inline]] inline void softmax(std::size_t k, double* logits, double* out) {
        using V = typename S::V;
        V top = S::load(logits);
        for (std::size_t c = 1; c < classes_; ++c) {
            const V v = S::load(logits + c * N);
            top = v > top ? v : top;
        }
        V sum = S::splat(0.0);
        for (std::size_t c = 0; c < classes_; ++c) {
            const V e = S::exp(S::load(logits + c * N) - top);
            S::store(logits + c * N, e);
            sum += e;
        }
        const V label = S::load(label_.data() + k * N);
        for (std::size_t c = 0; c < classes_; ++c) {
            const V g = S::load(logits + c * N) / sum;
            const V value = label == S::splat(static_cast<double>(c)) ? g - 1.0 : g;
            if constexpr (spread == N) {
#pragma GCC unroll 8
                for (std::size_t l = 0; l < N; ++l)
                    S::store(out + (c * N + l) * N, S::splat(value[l]));
            } else {
                S::store(out + c * N, value);
            }
        }
    }

    // Rows first … first + count − 1 (first a multiple of N) into z_, row by row from its first row on: each
    // N × N block of the blocks' values turned in registers.
    template <class S> [[gnu::always_inline]] inline void rowsOfPass(std::size_t first, std::size_t count) {
        using V = typename S::V;
        for (std::size_t k = first / N; k * N < first + count; ++k) {
            const double* block = zt_.data() + k * padded_ * N;
            double* out = z_.data() + (k * N - first) * padded_;
            for (std::size_t j = 0; j < padded_; j += N) {
                V v[N];
#pragma GCC unroll 8
                for (std::size_t q = 0; q < N; ++q)
                    v[q] = S::load(block + (j + q) * N);
                transpose<N>(v);
#pragma GCC unroll 8
                for (std::size_t q = 0; q < N; ++q)
                    S::store(out + q * padded_ + j, v[q]);
            }
        }
    }

    // Rows first … first + count − 1 of the gradient sums of classes c0 … c0 + CB − 1 and features fe … fe +
    // FB·N − 1, each term added in row order; g_ holds the gradients of the tile from row `tile` on. Each loaded
    // value of a row serves CB classes.
    template <class S, std::size_t CB, std::size_t FB>
    [[gnu::always_inline]] inline void gradientChunk(std::size_t c0, std::size_t fe, std::size_t first,
                                                     std::size_t count, std::size_t tile) {
        using V = typename S::V;
        V acc[CB][FB];
#pragma GCC unroll 16
        for (std::size_t c = 0; c < CB; ++c)
#pragma GCC unroll 16
            for (std::size_t q = 0; q < FB; ++q)
                acc[c][q] = S::load(gw_.data() + (c0 + c) * padded_ + fe + q * N);
        const double* z = z_.data() + (twice_ ? first * padded_ : 0) + fe;
        for (std::size_t i = 0; i < count; i += N) {
            const double* g = g_.data() + ((first + i - tile) / N * classes_ + c0) * N * spread;
            const std::size_t n = std::min(N, count - i);
            for (std::size_t l = 0; l < n; ++l, z += padded_) {
                V zi[FB];
#pragma GCC unroll 16
                for (std::size_t q = 0; q < FB; ++q)
                    zi[q] = S::load(z + q * N);
#pragma GCC unroll 16
                for (std::size_t c = 0; c < CB; ++c) {
                    const V gi = spread == N ? S::load(g + (c * N + l) * N) : S::broadcast(g + c * N + l);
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
                S::store(gw_.data() + (c0 + c) * padded_ + fe + q * N, acc[c][q]);
    }

    // The gradient sums of every class over rows first … first + count − 1, each term added in row order, classes
    // in chunks whose accumulators, a row's values and a gradient fit in all but one of the registers. Column d_ of
    // every row holds 1, so that column's sum is the bias's. The scalar algorithm skips a zero term; adding it,
    // g·z = ±0, leaves a sum that started at +0 unchanged.
    template <class S>
    [[gnu::always_inline]] inline void gradientSums(std::size_t first, std::size_t count, std::size_t tile) {
        // Up to six classes by four vectors of features with 32 registers: each gradient broadcast serves four
        // vectors of a row (ten classes by two ran a few hundredths slower).
        constexpr std::size_t most = S::registers == 32 ? 6 : 5;
        const std::size_t chunks = (classes_ + most - 1) / most;
        const std::size_t size = (classes_ + chunks - 1) / chunks;
        const std::size_t vectors = padded_ / N;
        for (std::size_t c0 = 0; c0 < classes_; c0 += size)
            withSize<most>(
                std::min(size, classes_ - c0), [&]<std::size_t CB>() __attribute__((always_inline)) {
                    // One or two classes take six vectors of a row at a time: fewer passes over the rows, each
                    // taking the rows' gradients again (a twentieth faster with AVX2 and with SSE2, measured).
                    constexpr std::size_t features =
                        CB <= 2 ? 6 : std::min<std::size_t>(4, (S::registers - 2) / (CB + 1));
                    for (std::size_t v0 = 0; v0 < vectors; v0 += features)
                        withSize<features>(
                            std::min(features, vectors - v0), [&]<std::size_t FB>() __attribute__((always_inline)) {
                                gradientChunk<S, CB, FB>(c0, v0 * N, first, count, tile);
                            });
                });
    }

    // The Adam step, element by element exactly as the scalar algorithm writes it.
    template <class S> [[gnu::always_inline]] inline void update(int t) {
        using V = typename S::V;
        const AdamStep step(rows_, t);
        for (std::size_t c = 0; c < classes_; ++c) {
            step.bias(gw_[c * padded_ + d_], mb_[c], vb_[c], b_[c]);
            gw_[c * padded_ + d_] = 0; // its weight stays 0
        }
        for (std::size_t i = 0; i < w_.size(); i += N) {
            const V w = S::load(w_.data() + i);
            const V grad = step.invN * S::load(gw_.data() + i) + step.lambda * w;
            const V m = grad * step.c1 + S::load(mw_.data() + i) * 0.9;
            const V v = grad * (grad * step.c2) + S::load(vw_.data() + i) * 0.999;
            const V change = (m / step.d1) * -0.05;
            const V root = S::squareRoot(v / step.d2);
            S::store(mw_.data() + i, m);
            S::store(vw_.data() + i, v);
            S::store(w_.data() + i, w + change / (root + 1e-8));
        }
        for (std::size_t c = 0; c < classes_; ++c)
            for (std::size_t j = 0; j < d_; ++j)
                for (std::size_t k = 0; k < spread; ++k)
                    wt_[(j * classes_ + c) * spread + k] = w_[c * padded_ + j];
    }

    std::size_t rows_, d_, padded_, classes_, blocks_, columns_;
    bool twice_;                // whether z_ holds every row, or the current pass's
    std::size_t together_;      // blocks whose logits are computed together
    bool prefetch_;             // whether the logits ask for the next blocks ahead
    std::vector<double> zt_;    // [block][feature][lane]: the rows of each block side by side, zero past the last
                                // row, each row's features padded as z_ pads them
    std::vector<double> z_;     // [row][feature], then a 1, then zeros to the padded length
    std::vector<double> label_; // per row, −1 for none (and for the last block's missing rows)
    std::vector<double> w_, mw_, vw_, gw_; // [class][feature], padded
    std::vector<double> wt_;               // [feature][class][spread]: the weights as the logits read them
    std::vector<double> b_, mb_, vb_;
    std::vector<double> g_;      // [block of the tile][class][lane][spread]: the softmax gradient of the current tile
    std::vector<double> logits_; // [block of those together][class][lane]: logits, then their exponentials
};

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void trainFused(RowLanesTrainer<4>& trainer, int iterations) {
    trainer.train<Rounding::fused>(iterations);
}

[[gnu::target("avx512f,avx2,fma")]] void trainFusedWide(RowLanesTrainer<8>& trainer, int iterations) {
    trainer.train<Rounding::fused>(iterations);
}
#elif defined(__aarch64__)
void trainFused(RowLanesTrainer<2>& trainer, int iterations) {
    trainer.train<Rounding::fused>(iterations);
}
#endif

void trainSeparate(RowLanesTrainer<2>& trainer, int iterations) {
    trainer.train<Rounding::separate>(iterations);
}

// Four lanes of the baseline instruction set: the same steps in another width, for tests.
void trainSeparateFour(RowLanesTrainer<4>& trainer, int iterations) {
    trainer.train<Rounding::separate>(iterations);
}

template <std::size_t N, class Train>
void trainWith(Train train, const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
               std::vector<std::vector<double>>& W, std::vector<double>& b, RowsHeld held) {
    RowLanesTrainer<N> trainer(Z, y, classes, held);
    train(trainer, iterations);
    trainer.result(W, b);
}

} // namespace

bool rowLanesTrainerRuns() {
    return VectorExp::matches(Rounding::fused) || VectorExp::matches(Rounding::separate);
}

bool trainSoftmaxRowLanes(const FeatureRows& Z, const std::vector<int>& y, int classes, int iterations,
                          std::vector<std::vector<double>>& W, std::vector<double>& b, std::size_t lanes,
                          RowsHeld held) {
    if (VectorExp::matches(Rounding::fused)) {
        if (lanes == 0)
            lanes = VectorExp::widestFused();
        if (!VectorExp::canFuse(lanes))
            return false;
#if defined(__x86_64__)
        if (lanes == 8)
            trainWith<8>(trainFusedWide, Z, y, classes, iterations, W, b, held);
        else
            trainWith<4>(trainFused, Z, y, classes, iterations, W, b, held);
#elif defined(__aarch64__)
        trainWith<2>(trainFused, Z, y, classes, iterations, W, b, held);
#endif
        return true;
    }
    if (!VectorExp::matches(Rounding::separate))
        return false;
    if (lanes == 0 || lanes == 2)
        trainWith<2>(trainSeparate, Z, y, classes, iterations, W, b, held);
    else if (lanes == 4)
        trainWith<4>(trainSeparateFour, Z, y, classes, iterations, W, b, held);
    else
        return false;
    return true;
}

} // namespace pelmix
