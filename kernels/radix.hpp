// A stable LSD radix sort of 32-bit payloads by float64 keys, for the sweeps' large sorts:
// O(n) passes of 11 bits, skipping the digits on which every key agrees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace evo::radix {

// The order of the bits follows the order of the values; -0.0 counts as 0.0.
inline std::uint64_t key_of(double v) {
    v += 0.0;
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b >> 63) ? ~b : (b | (std::uint64_t{1} << 63));
}

// Sorts idx (and keys with it) by keys, stably.
inline void sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& idx) {
    const std::size_t n = keys.size();
    constexpr std::size_t bits = 11, passes = 6;
    constexpr std::size_t buckets = std::size_t{1} << bits;
    std::vector<std::uint32_t> count(buckets * passes, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i];
        for (std::size_t p = 0; p < passes; ++p) ++count[p * buckets + ((k >> (p * bits)) & (buckets - 1))];
    }
    std::vector<std::uint64_t> k2(n);
    std::vector<std::uint32_t> i2(n);
    for (std::size_t p = 0; p < passes; ++p) {
        std::uint32_t* c = &count[p * buckets];
        const std::uint64_t first = (keys[0] >> (p * bits)) & (buckets - 1);
        if (c[first] == n) continue;  // every key has this digit
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::uint32_t t = c[b];
            c[b] = sum;
            sum += t;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t at = c[(keys[i] >> (p * bits)) & (buckets - 1)]++;
            k2[at] = keys[i];
            i2[at] = idx[i];
        }
        keys.swap(k2);
        idx.swap(i2);
    }
}

// The permutation sorting `values` ascending (ties in their order), by radix for many values.
template <class Value>
void order_by(std::size_t n, Value&& value, std::vector<std::uint32_t>& idx) {
    idx.resize(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::uint32_t>(i);
    if (n < 600) {
        std::stable_sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) { return value(a) < value(b); });
        return;
    }
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = key_of(value(i));
    sort(keys, idx);
}

// The same permutation from a sort on 32-bit keys (the values rounded to float, which keeps
// their order but may tie some), three passes instead of six; runs of tied keys are then
// sorted by the values themselves.
template <class Value>
void order_by_narrow(std::size_t n, Value&& value, std::vector<std::uint32_t>& idx) {
    if (n < 600) {  // pairs sorted in place: no indirection in the comparisons
        std::vector<std::pair<double, std::uint32_t>> kv(n);
        for (std::size_t i = 0; i < n; ++i) kv[i] = {value(i) + 0.0, static_cast<std::uint32_t>(i)};
        std::sort(kv.begin(), kv.end());
        idx.resize(n);
        for (std::size_t i = 0; i < n; ++i) idx[i] = kv[i].second;
        return;
    }
    constexpr std::size_t bits = 11, passes = 3;
    constexpr std::size_t buckets = std::size_t{1} << bits;
    std::vector<std::uint32_t> keys(n), k2(n), i2(n), count(buckets * passes, 0);
    idx.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        float f = static_cast<float>(value(i)) + 0.0f;
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        const std::uint32_t k = (b >> 31) ? ~b : (b | (std::uint32_t{1} << 31));
        keys[i] = k;
        idx[i] = static_cast<std::uint32_t>(i);
        for (std::size_t p = 0; p < passes; ++p) ++count[p * buckets + ((k >> (p * bits)) & (buckets - 1))];
    }
    for (std::size_t p = 0; p < passes; ++p) {
        std::uint32_t* c = &count[p * buckets];
        if (c[(keys[0] >> (p * bits)) & (buckets - 1)] == n) continue;
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::uint32_t t = c[b];
            c[b] = sum;
            sum += t;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t at = c[(keys[i] >> (p * bits)) & (buckets - 1)]++;
            k2[at] = keys[i];
            i2[at] = idx[i];
        }
        keys.swap(k2);
        idx.swap(i2);
    }
    for (std::size_t a = 0; a < n;) {
        std::size_t b = a + 1;
        while (b < n && keys[b] == keys[a]) ++b;
        if (b - a > 1)
            std::stable_sort(idx.begin() + static_cast<std::ptrdiff_t>(a), idx.begin() + static_cast<std::ptrdiff_t>(b),
                             [&](std::uint32_t u, std::uint32_t v) { return value(u) < value(v); });
        a = b;
    }
}

}  // namespace evo::radix
