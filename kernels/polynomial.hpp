// Bounded polynomial mutation (Deb & Goyal 1996; the form of Deb's NSGA-II code and pymoo's
// PM, with delta1 and delta2). No Python here.
//
// Gene (i, j) mutates where its draw R < Pm and lb < ub; r = R / Pm is then uniform in [0, 1)
// and shapes the step. With d1 = (x - lb) / (ub - lb), d2 = (ub - x) / (ub - lb), p = 1 / (eta + 1):
//   r <= 0.5: deltaq = (2r + (1 - 2r) (1 - d1)^(eta + 1))^p - 1
//   r >  0.5: deltaq = 1 - (2(1 - r) + 2(r - 0.5) (1 - d2)^(eta + 1))^p
//   y = clip(x + deltaq (ub - lb), lb, ub).
// The powers are raised over whole arrays of bases (kernels/power.hpp), so the mutation runs in
// steps: `mutate_all` (or `mutate_row`) copies the genes into the result and
// lists the mutating ones with the bases of their first powers, `second_bases` and `finish` do
// the rest of the formula on the list. O(rows * cols) for the copy, O(mutating genes) for the
// rest. Whether r <= 0.5 is a coin flip, so the formula's two sides are chosen by selecting
// values, never by a branch that would be guessed wrong half the time.
#pragma once

#include "kernels/bounded.hpp"
#include "kernels/scratch.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace evo::polynomial {

// a where `low`, else b, chosen without a branch.
inline double pick(bool low, double a, double b) {
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(low);
    const std::uint64_t u = (ua & mask) | (ub & ~mask);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// The mutating genes, one entry each: offset in the result, variable, gene, r, and the base
// of the first power (1 - d1 or 1 - d2, by `bases`).
class Mutations {
public:
    explicit Mutations(std::size_t expected) { grow(expected); }

    std::size_t size() const { return n_; }
    const std::size_t* at() const { return at_.data(); }
    const std::size_t* var() const { return var_.data(); }
    const double* x() const { return x_.data(); }
    const double* r() const { return r_.data(); }
    const double* base() const { return base_.data(); }

    // Room for `more` entries past the current ones, written by `put`.
    void room(std::size_t more) {
        if (n_ + more > at_.size()) grow(2 * (n_ + more));
    }
    // The entry at the end with its draw R, its gene and r read later by `genes`; it is kept
    // when `keep` (lb < ub), else the next put overwrites it.
    void put(std::size_t at, std::size_t j, double R, bool keep) {
        at_[n_] = at;
        var_[n_] = j;
        r_[n_] = R;
        n_ += keep;
    }
    // For the entries from `from` on: r = R / Pm, the gene (from genes y written at their
    // offsets) and the base of the first power.
    void genes(std::size_t from, const double* y, const double* lb, const double* ub, double Pm) {
        for (std::size_t m = from; m < n_; ++m) {
            const std::size_t j = var_[m];
            const double x = y[at_[m]], r = r_[m] / Pm;
            x_[m] = x;
            r_[m] = r;
            base_[m] = 1.0 - pick(r <= 0.5, x - lb[j], ub[j] - x) / (ub[j] - lb[j]);
        }
    }

private:
    void grow(std::size_t cap) {
        at_.resize(cap);
        var_.resize(cap);
        x_.resize(cap);
        r_.resize(cap);
        base_.resize(cap);
    }
    Buffer<std::size_t> at_, var_;
    Buffer<double> x_, r_, base_;
    std::size_t n_ = 0;
};

// One row (starting at offset `at` of the result), false when a draw lies outside [0, 1): genes
// x, draws R; the row's genes are copied into out (which may be R's own memory: the draws are
// read first) and the mutating ones appended to `list`. `finish` writes the mutated ones.
inline bool mutate_row(const double* x, const double* R, double* out, std::size_t at, std::size_t cols,
                       const double* lb, const double* ub, double Pm, Mutations& list) {
    bool ok = true;
    const std::size_t from = list.size();
    for (std::size_t j0 = 0; j0 < cols; j0 += 64) {
        std::uint64_t h = 0;
        ok &= bounded::hits(R + j0, cols - j0 < 64 ? cols - j0 : 64, Pm, h);
        list.room(64);
        for (; h; h &= h - 1) {
            const std::size_t j = j0 + static_cast<std::size_t>(__builtin_ctzll(h));
            list.put(at + j, j, R[j], lb[j] < ub[j]);
        }
    }
    if (cols) std::memcpy(out, x, cols * sizeof(double));
    list.genes(from, out - at, lb, ub, Pm);
    return ok;
}

// The same for a whole row-major rows x cols matrix x whose rows lie one after the other
// (n = rows * cols genes), in one pass: block by block the draws are read, the mutating genes
// listed, the block of x copied into out (which may be R's own memory) and the listed genes
// read back from it while both are still in the cache.
inline bool mutate_all(const double* x, const double* R, double* out, std::size_t n, std::size_t cols, const double* lb,
                       const double* ub, double Pm, Mutations& list) {
    if (cols == 0 || n == 0) return true;
    // The variable of the gene b places after one of variable c: c + b below cols + 64, taken
    // from a table for narrow rows (where it can wrap several rows) and by one subtraction else.
    std::size_t wrap[128];
    const bool narrow = cols < 64;
    if (narrow)
        for (std::size_t k = 0; k < cols + 64; ++k) wrap[k] = k % cols;
    constexpr std::size_t block = 4096;  // genes: 32 KiB of draws
    bool ok = true;
    std::size_t c0 = 0;  // the variable of gene j0
    std::uint64_t masks[block / 64];
    for (std::size_t s = 0; s < n; s += block) {
        const std::size_t end = n - s < block ? n : s + block, from = list.size();
        ok &= bounded::hit_masks(R + s, end - s, Pm, masks);
        for (std::size_t j0 = s, w = 0; j0 < end; j0 += 64, ++w) {
            std::uint64_t h = masks[w];
            list.room(64);
            // The first three set bits without a branch on their number (a word of 64 draws
            // holds about 64 Pm of them, 2 at Pm = 1/30: a loop's exit would be guessed wrong
            // about once a word); a slot past the last set bit writes an entry that is not kept.
            for (int slot = 0; slot < 3; ++slot) {
                const bool any = h != 0;
                const std::size_t b =
                    static_cast<std::size_t>(__builtin_ctzll(h | (std::uint64_t{1} << 63))) &
                    (0 - static_cast<std::size_t>(any));  // gene j0 (read, not kept) when none is left
                const std::size_t c = c0 + b, j = narrow ? wrap[c] : c - (c >= cols ? cols : 0);
                list.put(j0 + b, j, R[j0 + b], any & (lb[j] < ub[j]));
                h &= h - 1;
            }
            for (; h; h &= h - 1) {
                const std::size_t b = static_cast<std::size_t>(__builtin_ctzll(h)), c = c0 + b;
                const std::size_t j = narrow ? wrap[c] : c - (c >= cols ? cols : 0);
                list.put(j0 + b, j, R[j0 + b], lb[j] < ub[j]);
            }
            c0 = narrow ? wrap[c0 + 64] : c0 + 64 - (c0 + 64 >= cols ? cols : 0);
        }
        std::memcpy(out + s, x + s, (end - s) * sizeof(double));
        list.genes(from, out, lb, ub, Pm);
    }
    return ok;
}

// From P = B^(eta + 1) the bases of the second power, in place.
inline void second_bases(const Mutations& list, double* P) {
    const double* r = list.r();
    for (std::size_t m = 0; m < list.size(); ++m) {
        const bool low = r[m] <= 0.5;
        const double lead = pick(low, 2.0 * r[m], 2.0 * (1.0 - r[m]));
        const double slope = pick(low, 1.0 - 2.0 * r[m], 2.0 * (r[m] - 0.5));
        P[m] = lead + slope * P[m];
    }
}

// From Q = P^(1 / (eta + 1)) the mutated genes, written into out.
inline void finish(const Mutations& list, const double* Q, const double* lb, const double* ub, double* out) {
    const std::size_t *at = list.at(), *var = list.var();
    const double *x = list.x(), *r = list.r();
    for (std::size_t m = 0; m < list.size(); ++m) {
        const std::size_t j = var[m];
        const double deltaq = pick(r[m] <= 0.5, Q[m] - 1.0, 1.0 - Q[m]);
        out[at[m]] = bounded::clip(x[m] + deltaq * (ub[j] - lb[j]), lb[j], ub[j]);
    }
}

}  // namespace evo::polynomial
