// Working memory kept between calls, for the large buffers of a sort.
//
// Memory fresh from the system costs a page fault per 4 KiB on first touch; for a population of
// 100000 rows the faults of a few megabytes of buffers cost as much as the sort itself, on every
// call. Blocks from 64 KiB up are therefore given back to a small pool when a buffer is freed and
// taken from it again by the next buffer that fits. The pool keeps at most eight blocks and
// 64 MiB; whatever does not fit is freed. It is used under the interpreter lock only; a nested
// call simply takes other blocks.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace evo::scratch {

struct Pool {
    static constexpr std::size_t min_bytes = std::size_t{1} << 16, max_blocks = 8, max_kept = std::size_t{64} << 20;
    struct Block {
        void* p;
        std::size_t bytes;
    };
    Block blocks[max_blocks] = {};
    std::size_t count = 0, kept = 0;

    // A block of at least `bytes` (>= min_bytes); its size is stored in front of it.
    void* take(std::size_t bytes) {
        std::size_t best = count;
        for (std::size_t k = 0; k < count; ++k)
            if (blocks[k].bytes >= bytes && (best == count || blocks[k].bytes < blocks[best].bytes)) best = k;
        if (best < count && blocks[best].bytes <= 2 * bytes) {  // a far larger block stays for a larger buffer
            void* p = blocks[best].p;
            kept -= blocks[best].bytes;
            blocks[best] = blocks[--count];
            return p;
        }
        char* raw = static_cast<char*>(::operator new(bytes + header));
        *reinterpret_cast<std::size_t*>(raw) = bytes;
        return raw + header;
    }

    void give(void* p) {
        char* raw = static_cast<char*>(p) - header;
        const std::size_t bytes = *reinterpret_cast<std::size_t*>(raw);
        if (count < max_blocks && kept + bytes <= max_kept) {
            blocks[count++] = {p, bytes};
            kept += bytes;
            return;
        }
        // Full: the smallest of the kept blocks and this one is freed.
        std::size_t smallest = 0;
        for (std::size_t k = 1; k < count; ++k)
            if (blocks[k].bytes < blocks[smallest].bytes) smallest = k;
        if (count && blocks[smallest].bytes < bytes && kept - blocks[smallest].bytes + bytes <= max_kept) {
            ::operator delete(static_cast<char*>(blocks[smallest].p) - header);
            kept += bytes - blocks[smallest].bytes;
            blocks[smallest] = {p, bytes};
            return;
        }
        ::operator delete(raw);
    }

    static constexpr std::size_t header = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                          : sizeof(std::size_t);
};

inline Pool& pool() {
    static Pool* p = new Pool;  // kept for the process, like the memory it holds
    return *p;
}

// A std::allocator that takes large blocks from the pool and leaves trivial elements
// uninitialised when the vector is resized without a value.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < Pool::min_bytes) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(pool().take(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < Pool::min_bytes) ::operator delete(p);
        else pool().give(p);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0 && std::is_trivially_default_constructible_v<U>)
            ::new (static_cast<void*>(p)) U;
        else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const Allocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace evo::scratch

namespace evo {

// A vector whose large storage comes from the scratch pool; resize(n) without a value leaves
// trivial elements uninitialised.
template <class T>
using Buffer = std::vector<T, scratch::Allocator<T>>;

}  // namespace evo
