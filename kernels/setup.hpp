// Setting up a run: closed bounds from open or closed ones, a first population drawn
// uniformly inside them, and the real values of digit-coded chromosome segments.
// No Python here; every step is float64 arithmetic in the order the comments give.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/selection.hpp"

namespace evo::setup {

namespace bounds {

enum class Range { Ok, Inverted, Empty };

// The closed range [lo, hi] of one variable. Integer variables: the smallest integer in the
// range (ceil(lb), or floor(lb) + 1 when lb is excluded) and likewise the largest. Real
// variables: an excluded bound moves to the next float64 inward.
inline Range close(double lb, double ub, bool lb_in, bool ub_in, bool integer, double& lo, double& hi) {
    if (lb > ub) return Range::Inverted;
    const double inf = std::numeric_limits<double>::infinity();
    if (integer) {
        lo = lb_in ? std::ceil(lb) : std::floor(lb) + 1.0;
        hi = ub_in ? std::floor(ub) : std::ceil(ub) - 1.0;
    } else {
        lo = lb_in ? lb : std::nextafter(lb, inf);
        hi = ub_in ? ub : std::nextafter(ub, -inf);
    }
    return lo > hi ? Range::Empty : Range::Ok;
}

}  // namespace bounds

namespace uniform {

// One variable of a first population: a real one lb + (ub - lb) * u, an integer one
// lo + floor(u * (hi - lo + 1)) with lo, hi its integer bounds; both capped at the upper bound,
// which rounding could otherwise reach past.
struct Gene {
    double lo, hi, width;  // width: ub - lb (real) or the number of integers hi - lo + 1
    bool integer;
};

inline Gene real_gene(double lb, double ub) { return {lb, ub, ub - lb, false}; }
inline Gene integer_gene(double lb, double ub) {
    const double lo = std::ceil(lb), hi = std::floor(ub);
    return {lo, hi, hi - lo + 1.0, true};
}

inline double value(const Gene& g, double u) {
    const double step = g.integer ? std::floor(u * g.width) : g.width * u;
    const double x = g.lo + step;
    return x < g.hi ? x : g.hi;
}

// Fills the rows x cols float64 matrix `out` (row-major). False when a draw is outside [0, 1).
inline bool fill(const Gene* genes, const selection::Draws& u, size_t rows, size_t cols, double* out) {
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            const double v = u.at(i, j);
            if (!selection::is_unit_uniform(v)) return false;
            out[i * cols + j] = value(genes[j], v);
        }
    return true;
}

// Genes of base b: min(floor(u * b), b - 1), as int64.
inline bool fill_digits(const double* bases, const selection::Draws& u, size_t rows, size_t cols, std::int64_t* out) {
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            const double v = u.at(i, j);
            if (!selection::is_unit_uniform(v)) return false;
            const double d = std::floor(v * bases[j]);
            out[i * cols + j] = static_cast<std::int64_t>(d < bases[j] - 1.0 ? d : bases[j] - 1.0);
        }
    return true;
}

}  // namespace uniform

namespace digits {

// One segment of a chromosome: genes [start, start + len), its range and the genes' bases.
struct Segment {
    size_t start, len;
    double lb, ub;
};

// The segment's integer by Horner's rule, most significant digit first, in float64 (exact
// while the segment's count of values stays within 2^53): n = n * b + d, Gray digits first
// turned to binary (each bit the running exclusive or of the Gray bits). `top` is the largest
// integer, the product of the bases minus one, by the same rule.
inline double segment_integer(const double* genes, const double* bases, size_t len, bool gray) {
    double n = 0.0;
    double bit = 0.0;
    for (size_t k = 0; k < len; ++k) {
        double d = genes[k];
        if (gray) {
            bit = bit != d ? 1.0 : 0.0;
            d = bit;
        }
        n = n * bases[k] + d;
    }
    return n;
}

inline double segment_top(const double* bases, size_t len) {
    double t = 0.0;
    for (size_t k = 0; k < len; ++k) t = t * bases[k] + (bases[k] - 1.0);
    return t;
}

// lb + (ub - lb) * (n / top), capped at ub.
inline double scale(double lb, double ub, double n, double top) {
    const double x = lb + (ub - lb) * (n / top);
    return x < ub ? x : ub;
}

}  // namespace digits

}  // namespace evo::setup
