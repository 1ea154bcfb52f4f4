// Real-valued genes within per-variable bounds: clipping, integer rounding and the checks of
// the draws that the real-valued variation operators read. No Python here.
//
// Every operator works on float64 genes held row-major in its own result matrix; the bounds
// are included, and integer variables are rounded to the nearest integer (ties to even, as
// np.rint) and then clipped into [ceil(lb), floor(ub)].
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace evo::bounded {

// The per-variable facts every operator reads: bounds, and for integer variables the integer
// range inside them.
struct Vars {
    std::vector<double> lb, ub, ilb, iub;
    std::vector<std::uint8_t> integer;
    bool any_integer = false;
};

// v into [lo, hi], written as two comparisons so that NaN and signed zeros pass unchanged.
inline double clip(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Integer genes of a rows x cols row-major matrix rounded to the nearest integer inside their
// range; real genes untouched. O(rows * cols).
inline void round_integers(double* x, std::size_t rows, std::size_t cols, const Vars& v) {
    if (!v.any_integer) return;
    for (std::size_t i = 0; i < rows; ++i) {
        double* r = x + i * cols;
        for (std::size_t j = 0; j < cols; ++j)
            if (v.integer[j]) r[j] = clip(std::nearbyint(r[j]), v.ilb[j], v.iub[j]);
    }
}

// Every value in [0, 1), as np.random.rand gives them.
inline bool uniform(const double* u, std::size_t n) {
    bool ok = true;
    for (std::size_t k = 0; k < n; ++k) ok &= (u[k] >= 0.0) & (u[k] < 1.0);
    return ok;
}

// Every value finite, as np.random.standard_normal gives them.
inline bool finite(const double* z, std::size_t n) {
    bool ok = true;
    for (std::size_t k = 0; k < n; ++k) ok &= std::fabs(z[k]) <= 1.7976931348623157e308;
    return ok;
}

}  // namespace evo::bounded
