/*
 * Reduces the two windows of one tap to a vector of fixed length and order. The magnitudes of the
 * g window give the onset, the onset bounds the searches for the peaks of both windows, and the g
 * peak then anchors the duration and the template. The spectrum is a direct cosine and sine sum
 * over precomputed tables, with an AVX2 and a baseline build of the same loop chosen at run time.
 * Small positive floors under the divisors and logarithms let an all-zero window give finite
 * values. The tables are built on first use and only read afterwards.
 */
#include "engine/recogniser/Features.h"

#include "engine/recogniser/Lanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmix::Features {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr std::size_t binCount = n / 2 + 1;                                     // 81 bins for 160 rows
// 81 bins round up to 21 groups of 4 lanes; the last 3 of the 84 lanes belong to no bin and stay
// zero.
constexpr std::size_t binGroups = (binCount + Lanes::width - 1) / Lanes::width; // bins evaluated side by side

const std::vector<double>& hann() {
    static const std::vector<double> table = [] {
        std::vector<double> w(n);
        for (std::size_t i = 0; i < n; ++i)
            w[i] = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(i) / static_cast<double>(n - 1));
        return w;
    }();
    return table;
}

// cos θ and sin θ of every (bin l, row m), θ = (l·m)·(−2π)/n, with four neighbouring bins side by side in lanes
// and each group of four bins row after row, so several bins advance together while each sum runs in row order.
struct Twiddles {
    std::vector<Lanes> cosines; // [group · n + m]
    std::vector<Lanes> sines;
};

const Twiddles& twiddles() {
    static const Twiddles table = [] {
        Twiddles t;
        t.cosines.assign(binGroups * n, Lanes{});
        t.sines.assign(binGroups * n, Lanes{});
        for (std::size_t m = 0; m < n; ++m)
            for (std::size_t l = 0; l < binCount; ++l) {
                const double theta = static_cast<double>(l * m) * -twoPi / static_cast<double>(n);
                // Bin 6 at row 10 lands in group 1, lane 2: element 1 · 160 + 10 = 170.
                t.cosines[l / Lanes::width * n + m].v[l % Lanes::width] = std::cos(theta);
                t.sines[l / Lanes::width * n + m].v[l % Lanes::width] = std::sin(theta);
            }
        return t;
    }();
    return table;
}

// C and S of every bin for the windowed magnitudes u, three groups of bins at a time.
[[gnu::always_inline]] inline void transform(const double* u, const Twiddles& tw, Lanes* re, Lanes* im) {
    // Each turn writes three groups, so a count not divisible by 3 would run past the end of the
    // tables and of re and im; 21 groups take 7 turns.
    static_assert(binGroups % 3 == 0);
    for (std::size_t k = 0; k < binGroups; k += 3) {
        Lanes::Vector c0{}, c1{}, c2{}, s0{}, s1{}, s2{};
        const Lanes* cs = &tw.cosines[k * n];
        const Lanes* sn = &tw.sines[k * n];
        for (std::size_t m = 0; m < n; ++m) {
            const double um = u[m];
            c0 += um * cs[m].v;
            c1 += um * cs[n + m].v;
            c2 += um * cs[2 * n + m].v;
            s0 += um * sn[m].v;
            s1 += um * sn[n + m].v;
            s2 += um * sn[2 * n + m].v;
        }
        re[k].v = c0;
        re[k + 1].v = c1;
        re[k + 2].v = c2;
        im[k].v = s0;
        im[k + 1].v = s1;
        im[k + 2].v = s2;
    }
}

// The same operations lane by lane in both variants, so they give bit-identical sums.
#if defined(__x86_64__)
[[gnu::target("avx2")]] void transformAvx2(const double* u, const Twiddles& tw, Lanes* re, Lanes* im) {
    transform(u, tw, re, im);
}
#endif

void transformBaseline(const double* u, const Twiddles& tw, Lanes* re, Lanes* im) {
    transform(u, tw, re, im);
}

// The index of the first largest value in [from, to), or `from` when the range is empty.
std::size_t argmax(const std::vector<double>& values, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from + 1; i < to; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

Vec3 axisShares(const Window& w) {
    // The floors give an all-zero window three equal shares of 1/3 instead of 0/0.
    double ex = 1e-12, ey = 1e-12, ez = 1e-12;
    for (const Vec3& v : w) {
        ex += v[0] * v[0];
        ey += v[1] * v[1];
        ez += v[2] * v[2];
    }
    const double total = ex + ey + ez;
    return {ex / total, ey / total, ez / total};
}

// Band powers of the Hann-windowed magnitudes, each from 1e-12; the bin at fs/2 lies in no band.
std::array<double, 4> bandPowers(const std::vector<double>& mags) {
    const std::vector<double>& w = hann();
    std::array<double, n> u;
    for (std::size_t m = 0; m < n; ++m)
        u[m] = mags[m] * w[m];
    std::array<Lanes, binGroups> re, im;
#if defined(__x86_64__)
    if (hasAvx2())
        transformAvx2(u.data(), twiddles(), re.data(), im.data());
    else
#endif
        transformBaseline(u.data(), twiddles(), re.data(), im.data());
    std::array<double, 4> power{1e-12, 1e-12, 1e-12, 1e-12};
    for (std::size_t l = 0; l < binCount; ++l) {
        const double cr = re[l / Lanes::width].v[l % Lanes::width];
        const double ci = im[l / Lanes::width].v[l % Lanes::width];
        const double p = cr * cr + ci * ci;
        // Bins lie 800 / 160 = 5 Hz apart, so bins 0–7, 8–15, 16–31 and 32–79 fill the four bands.
        const double f = fs * static_cast<double>(l) / static_cast<double>(n);
        for (std::size_t b = 0; b < bands.size(); ++b)
            if (bands[b].low <= f && f < bands[b].high) {
                power[b] += p;
                break;
            }
    }
    return power;
}

} // namespace

const std::array<double, count>& weights() {
    static const std::array<double, count> table = [] {
        std::array<double, count> w{};
        for (std::size_t i = 0; i < count; ++i)
            w[i] = i < handCount ? 1.0 : 0.35;
        return w;
    }();
    return table;
}

std::size_t onset(const std::vector<double>& magnitudes) {
    const std::size_t m = std::min<std::size_t>(magnitudes.size(), 120);
    if (m == 0)
        return trig;
    double peak = magnitudes[0];
    for (std::size_t i = 1; i < m; ++i)
        if (magnitudes[i] > peak)
            peak = magnitudes[i];
    // Written as a negation so that a NaN peak, left by a NaN in the first row, also falls back to
    // trig.
    if (!(peak > 0))
        return trig;
    const double bound = 0.25 * peak;
    for (std::size_t i = 0; i < m; ++i)
        if (magnitudes[i] >= bound)
            return i;
    return trig;
}

bool isFinite(const FeatureVector& features) {
    return std::all_of(features.begin(), features.end(), [](double v) { return std::isfinite(v); });
}

bool isTrainable(const TapSample& sample, const FeatureVector& features) {
    const auto possible = [](const StoredRows& rows) {
        for (const auto row : rows)
            for (double v : row)
                if (!(std::abs(v) <= maxWindowValue))
                    return false;
        return true;
    };
    return possible(sample.g) && possible(sample.a) && isFinite(features);
}

FeatureVector extract(const StoredRows& g, const StoredRows& a) {
    return extract(normalizedWindow(g), normalizedWindow(a));
}

FeatureVector extract(const Window& gIn, const Window& aIn) {
    // The stored-rows overload comes back here after normalizedWindow, which has to deliver n rows
    // or the two overloads would call each other without end.
    if (gIn.size() != n || aIn.size() != n)
        return extract(storedRows(gIn), storedRows(aIn));
    const Window& g = gIn;
    const Window& a = aIn;

    std::vector<double> G(n), A(n);
    for (std::size_t i = 0; i < n; ++i) {
        G[i] = magnitude(g[i]);
        A[i] = magnitude(a[i]);
    }

    const std::size_t o = onset(G);
    // The onset is at most row 119, so the range is never empty and P is a valid row.
    const std::size_t P = argmax(G, o, std::min(n, o + 64));
    const double e = std::max(G[P], 1e-6);
    // The test comes before the subtraction because the unsigned o − 8 would wrap for an onset in
    // the first 8 rows.
    const std::size_t s = o >= 8 ? o - 8 : 0;
    const std::size_t Q = argmax(A, s, std::min(n, o + 64));
    const double pa = std::max(A[Q], 1e-9);

    const std::size_t h = std::min(n, o + 32);
    // Dividing by the summed absolute values keeps the three ratios within ±1: near ±1 when the
    // motion holds one direction along one axis, near 0 when it swings evenly back and forth.
    double sx = 0, sy = 0, sz = 0, total = 1e-9;
    for (std::size_t i = s; i < h; ++i) {
        sx += g[i][0];
        sy += g[i][1];
        sz += g[i][2];
        total = total + std::abs(g[i][0]) + std::abs(g[i][1]) + std::abs(g[i][2]);
    }

    const double bound = 0.25 * e;
    std::size_t duration = 0;
    // Counts the unbroken run from the peak on; a later rise after a dip below the bound adds
    // nothing.
    while (P + duration < n && G[P + duration] >= bound)
        ++duration;

    const std::array<double, 4> power = bandPowers(G);
    const double powerTotal = power[0] + power[1] + power[2] + power[3];
    const Vec3 gShares = axisShares(g);
    const Vec3 aShares = axisShares(a);

    // The order matters: the 22 hand values (3 + 3 + 3 + 3 + 3 + 1 + 1 + 1 + 4) must come first
    // because weights() scales by position.
    FeatureVector out;
    out.reserve(count);
    for (int k = 0; k < 3; ++k)
        out.push_back(g[P][k] / e);
    out.push_back(sx / total);
    out.push_back(sy / total);
    out.push_back(sz / total);
    out.insert(out.end(), gShares.begin(), gShares.end());
    for (int k = 0; k < 3; ++k)
        out.push_back(a[Q][k] / pa);
    out.insert(out.end(), aShares.begin(), aShares.end());
    out.push_back(std::log(e / pa));
    out.push_back(std::log(e));
    // A run of 20 rows lasts 25 ms and gives 0.5.
    out.push_back(static_cast<double>(duration) / fs * 1000.0 / 50.0);
    for (double p : power)
        out.push_back(std::log(p / powerTotal));
    const std::size_t t0 = P >= 8 ? P - 8 : 0;
    // For P = 40 the template takes rows 32, 36, … 92; for P = 150 it takes rows 142 to 158 and
    // fills the remaining 11 steps with zeros, so its length stays 48.
    for (std::size_t k = 0; k < templateCount / 3; ++k) {
        const std::size_t r = t0 + templateStep * k;
        for (int c = 0; c < 3; ++c)
            out.push_back(r < n ? g[r][c] / e : 0.0);
    }
    return out;
}

} // namespace pelmix::Features
