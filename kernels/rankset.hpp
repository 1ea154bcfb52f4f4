// A set of integers in [0, n) with predecessor and successor queries in O(log_64 n): a tree
// of 64-bit words, each bit of a level telling whether the word below it holds any bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace evo::rankset {

// Stores membership as bits in the bottom level and keeps summaries above it, so a query skips
// empty stretches 64 words or more at a time. Updates start at the bottom and carry changes
// upward; searches climb until a word has a bit on the wanted side, then descend to the nearest
// member. Indices are not range-checked, so they must fit the size given to the last reset.
class RankSet {
public:
    // No member can equal this, since members stay below a 32-bit n.
    static constexpr std::uint32_t none = 0xffffffffu;

    explicit RankSet(std::uint32_t n = 1) { reset(n); }

    // Drops all members. For n = 4097 the levels have 65, 2 and 1 words; n = 0 still gets one
    // word.
    void reset(std::uint32_t n) {
        levels_.clear();
        std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
        do {
            levels_.emplace_back(words ? words : 1, 0);
            words = (words + 63) / 64;
        } while (levels_.back().size() > 1);
    }

    // Empties the set, which held members below n only.
    void clear_below(std::uint32_t n) {
        // Work scales with n rather than capacity; a member at or above n could survive with its
        // summary bits cleared.
        std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
        for (auto& level : levels_) {
            std::fill(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(std::min(words, level.size())), 0);
            words = (words + 63) / 64;
        }
    }

    void insert(std::uint32_t i) {
        for (auto& level : levels_) {
            level[i >> 6] |= std::uint64_t{1} << (i & 63);
            i >>= 6;
        }
    }

    void erase(std::uint32_t i) {
        for (auto& level : levels_) {
            std::uint64_t& w = level[i >> 6];
            w &= ~(std::uint64_t{1} << (i & 63));
            // Other members remain under this word, so the summary bits above must stay set.
            if (w) return;
            i >>= 6;
        }
    }

    bool contains(std::uint32_t i) const { return (levels_[0][i >> 6] >> (i & 63)) & 1; }

    // The smallest member > i, or none.
    std::uint32_t succ(std::uint32_t i) const {
        std::size_t l = 0;
        std::uint64_t pos = i;
        for (;; ++l) {
            if (l == levels_.size()) return none;
            const unsigned bit = static_cast<unsigned>(pos & 63);
            // Bit 63 is special because shifting by 64 is undefined.
            const std::uint64_t w = bit == 63 ? 0 : levels_[l][pos >> 6] & (~std::uint64_t{0} << (bit + 1));
            if (w) {
                pos = (pos & ~std::uint64_t{63}) | static_cast<unsigned>(__builtin_ctzll(w));
                break;
            }
            pos >>= 6;
        }
        while (l > 0) {
            --l;
            // A set summary bit guarantees a non-zero word here, which ctz requires. With members
            // 5 and 200, succ(5) finds bit 3 one level up, then 3 * 64 + 8 = 200.
            pos = (pos << 6) | static_cast<unsigned>(__builtin_ctzll(levels_[l][pos]));
        }
        return static_cast<std::uint32_t>(pos);
    }

    // The largest member < i, or none.
    std::uint32_t pred(std::uint32_t i) const {
        std::size_t l = 0;
        std::uint64_t pos = i;
        for (;; ++l) {
            if (l == levels_.size()) return none;
            const unsigned bit = static_cast<unsigned>(pos & 63);
            // Bit 0 yields an empty mask, so the search climbs.
            const std::uint64_t w = levels_[l][pos >> 6] & ((std::uint64_t{1} << bit) - 1);
            if (w) {
                pos = (pos & ~std::uint64_t{63}) | static_cast<unsigned>(63 - __builtin_clzll(w));
                break;
            }
            pos >>= 6;
        }
        while (l > 0) {
            --l;
            pos = (pos << 6) | static_cast<unsigned>(63 - __builtin_clzll(levels_[l][pos]));
        }
        return static_cast<std::uint32_t>(pos);
    }

private:
    // Bottom level first; the last is always a single word.
    std::vector<std::vector<std::uint64_t>> levels_;
};

}  // namespace evo::rankset
