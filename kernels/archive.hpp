// The archive of non-dominated members while a population is merged into it (minimisation).
//
// Each individual p, in turn: removes the alive members it dominates (p <= a everywhere, p != a),
// then reports whether an alive member equals it and how many alive members dominate it. For a
// totally ordered element type one pass decides all three per member: with le = all(p <= a) and
// ge = all(a <= p), p dominates a when le && !ge, a dominates p when ge && !le, and le && ge is a
// duplicate. Members are kept in place in a k-d tree over their objective vectors (leaves of
// kLeaf members, round-robin split objectives); every node holds the bounding box of its members
// and its count of alive ones, so a node wholly dominated by p is removed at once, a node wholly
// dominating p is counted at once, and a node that can do neither is skipped. Building costs
// O(M A log A); an individual costs O(M A) in the worst case and O(M (log A + touched leaves))
// on a spread-out front; every member is removed once. Rows marked inert (those holding a NaN,
// whose comparisons are all false) are not in the tree: they are never removed nor counted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace evo::archive {

// Signed and unsigned 64-bit integers on one exact scale: value = hi * 2^64 + lo, hi in {-1, 0}.
// Comparisons between int64 and uint64 data are exact, as NumPy's mixed comparison loops are.
struct Wide {
    std::int64_t hi;
    std::uint64_t lo;
    static Wide from_signed(std::int64_t v) { return {v < 0 ? -1 : 0, static_cast<std::uint64_t>(v)}; }
    static Wide from_unsigned(std::uint64_t v) { return {0, v}; }
    friend bool operator==(const Wide& a, const Wide& b) { return a.hi == b.hi && a.lo == b.lo; }
    friend bool operator<(const Wide& a, const Wide& b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
    friend bool operator<=(const Wide& a, const Wide& b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }
};

struct MergeOutcome {
    bool duplicate = false;      // an alive member has exactly p's objectives
    std::int64_t dominators = 0; // alive members dominating p (meaningful when !duplicate)
    std::size_t removed = 0;     // members p removed
};

template <class T>
class ArchiveTree {
public:
    static constexpr std::size_t kLeaf = 16;

    // X is row-major A x M; rows with inert[r] != 0 stay out of the tree.
    ArchiveTree(const std::vector<T>& X, std::size_t A, std::size_t M, const std::vector<std::uint8_t>& inert)
        : M_(M), alive_row_(A, 1) {
        std::vector<std::uint32_t> rows;
        rows.reserve(A);
        for (std::size_t r = 0; r < A; ++r)
            if (!inert[r]) rows.push_back(static_cast<std::uint32_t>(r));
        const std::size_t K = rows.size();
        if (K == 0) return;
        nodes_.reserve(2 * (K / kLeaf + 1));
        build(X, rows, 0, K, 0);
        slot_row_ = rows;
        values_.resize(K * M_);
        for (std::size_t k = 0; k < K; ++k)
            std::copy_n(X.data() + static_cast<std::size_t>(rows[k]) * M_, M_,
                        values_.data() + k * M_);  // (M may be 0)
        dead_.assign(K, 0);
    }

    // Merges individual p (M values, no NaN): removes what it dominates, reports the rest.
    MergeOutcome merge(const T* p) {
        MergeOutcome out;
        if (!nodes_.empty()) visit(0, p, out);
        return out;
    }

    // Whether archive row r is still a member (inert rows always are).
    bool alive(std::size_t r) const { return alive_row_[r] != 0; }

private:
    struct Node {
        std::uint32_t begin, end;  // slots
        std::int32_t left, right;  // children, -1 for a leaf
        std::int64_t alive;
    };

    std::int32_t build(const std::vector<T>& X, std::vector<std::uint32_t>& rows, std::size_t b, std::size_t e,
                       std::size_t depth) {
        const std::int32_t id = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back(
            {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e), -1, -1, static_cast<std::int64_t>(e - b)});
        lo_.resize(lo_.size() + M_);
        hi_.resize(hi_.size() + M_);
        for (std::size_t j = 0; j < M_; ++j) {
            T mn = X[rows[b] * M_ + j], mx = mn;
            for (std::size_t k = b + 1; k < e; ++k) {
                const T& v = X[rows[k] * M_ + j];
                if (v < mn) mn = v;
                if (mx < v) mx = v;
            }
            lo_[static_cast<std::size_t>(id) * M_ + j] = mn;
            hi_[static_cast<std::size_t>(id) * M_ + j] = mx;
        }
        if (e - b > kLeaf && M_ > 0) {
            const std::size_t j = depth % M_, mid = b + (e - b) / 2;
            std::nth_element(rows.begin() + static_cast<std::ptrdiff_t>(b),
                             rows.begin() + static_cast<std::ptrdiff_t>(mid),
                             rows.begin() + static_cast<std::ptrdiff_t>(e),
                             [&](std::uint32_t x, std::uint32_t y) { return X[x * M_ + j] < X[y * M_ + j]; });
            const std::int32_t l = build(X, rows, b, mid, depth + 1);
            const std::int32_t r = build(X, rows, mid, e, depth + 1);
            nodes_[static_cast<std::size_t>(id)].left = l;
            nodes_[static_cast<std::size_t>(id)].right = r;
        }
        return id;
    }

    void visit(std::int32_t id, const T* p, MergeOutcome& out) {
        Node& n = nodes_[static_cast<std::size_t>(id)];
        if (n.alive == 0) return;
        const T* lo = lo_.data() + static_cast<std::size_t>(id) * M_;
        const T* hi = hi_.data() + static_cast<std::size_t>(id) * M_;
        bool may_be_dominated = true;   // some member a may have p <= a
        bool may_dominate = true;       // some member a may have a <= p
        bool all_below = true, strictly_below = false;  // every a <= p, and a != p for sure
        bool all_above = true, strictly_above = false;  // every a >= p, and a != p for sure
        for (std::size_t j = 0; j < M_; ++j) {
            if (!(p[j] <= hi[j])) may_be_dominated = false;
            if (!(lo[j] <= p[j])) may_dominate = false;
            if (!(hi[j] <= p[j])) all_below = false;
            else if (hi[j] < p[j]) strictly_below = true;
            if (!(p[j] <= lo[j])) all_above = false;
            else if (p[j] < lo[j]) strictly_above = true;
        }
        if (!may_be_dominated && !may_dominate) return;
        if (all_below && strictly_below) {
            out.dominators += n.alive;
            return;
        }
        if (all_above && strictly_above) {
            out.removed += static_cast<std::size_t>(n.alive);
            kill(id);
            return;
        }
        if (n.left < 0) {
            for (std::size_t k = n.begin; k < n.end; ++k) {
                if (dead_[k]) continue;
                const T* a = values_.data() + k * M_;
                bool le = true, ge = true;
                for (std::size_t j = 0; j < M_; ++j) {
                    le = le && p[j] <= a[j];
                    ge = ge && a[j] <= p[j];
                }
                if (le && ge) {
                    out.duplicate = true;
                } else if (le) {
                    dead_[k] = 1;
                    alive_row_[slot_row_[k]] = 0;
                    --n.alive;
                    ++out.removed;
                } else if (ge) {
                    ++out.dominators;
                }
            }
            return;
        }
        const std::int32_t l = n.left, r = n.right;
        visit(l, p, out);
        visit(r, p, out);
        nodes_[static_cast<std::size_t>(id)].alive =
            nodes_[static_cast<std::size_t>(l)].alive + nodes_[static_cast<std::size_t>(r)].alive;
    }

    void kill(std::int32_t id) {
        Node& n = nodes_[static_cast<std::size_t>(id)];
        if (n.alive == 0) return;
        n.alive = 0;
        if (n.left < 0) {
            for (std::size_t k = n.begin; k < n.end; ++k)
                if (!dead_[k]) {
                    dead_[k] = 1;
                    alive_row_[slot_row_[k]] = 0;
                }
            return;
        }
        kill(n.left);
        kill(n.right);
    }

    std::size_t M_;
    std::vector<Node> nodes_;
    std::vector<T> lo_, hi_;              // bounding boxes, M per node
    std::vector<T> values_;               // member objectives in slot order, M per slot
    std::vector<std::uint32_t> slot_row_; // archive row of each slot
    std::vector<std::uint8_t> dead_;      // per slot
    std::vector<std::uint8_t> alive_row_; // per archive row
};

// The same merge by a plain scan of every alive member: the reference the tree is tested against.
template <class T>
MergeOutcome merge_by_scan(const std::vector<T>& X, std::size_t M, std::vector<std::uint32_t>& alive, const T* p) {
    MergeOutcome out;
    std::size_t w = 0;
    for (std::size_t k = 0; k < alive.size(); ++k) {
        const T* a = X.data() + static_cast<std::size_t>(alive[k]) * M;
        bool le = true, ge = true;
        for (std::size_t j = 0; j < M; ++j) {
            le = le && p[j] <= a[j];
            ge = ge && a[j] <= p[j];
        }
        if (le && !ge) {
            ++out.removed;
            continue;
        }
        if (le && ge) out.duplicate = true;
        else if (ge) ++out.dominators;
        alive[w++] = alive[k];
    }
    alive.resize(w);
    return out;
}

}  // namespace evo::archive
