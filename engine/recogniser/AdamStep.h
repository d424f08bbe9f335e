// The constants of step t of logistic regression's Adam update (learning rate 0.05, β1 0.9, β2 0.999, ε 1e-8,
// an L2 weight of 1/N, or 1 below two rows), and the update of one bias. Both trainers use them, so their weights
// stay bit-identical.
#pragma once

#include <cmath>
#include <cstddef>

namespace pelmix {

struct AdamStep {
    double invN, lambda, c1, c2, d1, d2;

    AdamStep(std::size_t rows, int t)
        : invN(1.0 / static_cast<double>(rows)), lambda(rows < 2 ? 1.0 : invN), c1(1 - 0.9), c2(1 - 0.999),
          d1(1 - std::pow(0.9, t)), d2(1 - std::pow(0.999, t)) {}

    // A bias b whose gradient sum over the rows is `sum`, with its moments m and v.
    void bias(double sum, double& m, double& v, double& b) const {
        const double grad = invN * sum;
        m = grad * c1 + m * 0.9;
        v = grad * (grad * c2) + v * 0.999;
        b += ((m / d1) * -0.05) / (std::sqrt(v / d2) + 1e-8);
    }
};

} // namespace pelmix
