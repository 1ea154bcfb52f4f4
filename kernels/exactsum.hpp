// The correctly rounded sum of a sequence of doubles (Shewchuk's exact partials, as Python's
// math.fsum), so that a mean does not depend on the order of its terms.
//
// J. R. Shewchuk, "Adaptive precision floating-point arithmetic and fast robust geometric
// predicates", Discrete & Computational Geometry 18 (1997) 305-363. Each term costs O(k) for
// k partials, and k stays below about 40 for doubles of one sign.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace evo::exactsum {

class Sum {
public:
    // Adds x, finite or +-infinity (never NaN).
    void add(double x) {
        if (!std::isfinite(x)) {
            (x > 0 ? pos_inf_ : neg_inf_) = true;
            return;
        }
        if (overflow_) return;
        std::size_t i = 0;
        for (double y : partials_) {
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            if (lo != 0.0) partials_[i++] = lo;
            x = hi;
        }
        partials_.resize(i);
        if (!std::isfinite(x)) overflow_ = x > 0 ? 1 : -1;  // finite terms summed past the range
        else if (x != 0.0) partials_.push_back(x);
    }

    // The sum rounded once to the nearest double (ties to even); an infinity when a term is
    // infinite or the exact sum lies beyond the double range; NaN for +inf and -inf together.
    double value() const {
        const double inf = std::numeric_limits<double>::infinity();
        if (pos_inf_ && neg_inf_) return std::numeric_limits<double>::quiet_NaN();
        if (pos_inf_) return inf;
        if (neg_inf_) return -inf;
        if (overflow_) return overflow_ > 0 ? inf : -inf;
        std::size_t n = partials_.size();
        if (n == 0) return 0.0;
        double hi = partials_[--n], lo = 0.0;
        while (n > 0) {
            const double x = hi, y = partials_[--n];
            hi = x + y;
            lo = y - (hi - x);
            if (lo != 0.0) break;
        }
        // Half-way cases rounded to even across the remaining partials.
        if (n > 0 && ((lo < 0.0 && partials_[n - 1] < 0.0) || (lo > 0.0 && partials_[n - 1] > 0.0))) {
            const double y = lo * 2.0, x = hi + y;
            if (y == x - hi) hi = x;
        }
        return hi;
    }

private:
    std::vector<double> partials_;
    bool pos_inf_ = false, neg_inf_ = false;
    int overflow_ = 0;
};

// The correctly rounded sum of v[0..n).
inline double sum(const double* v, std::size_t n) {
    Sum s;
    for (std::size_t i = 0; i < n; ++i) s.add(v[i]);
    return s.value();
}

}  // namespace evo::exactsum
