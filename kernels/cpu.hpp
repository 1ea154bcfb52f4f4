// Which vector instructions the kernels' run-time forms may use. No Python here.
//
// Kernels carry two-lane SSE2 forms (part of every x86-64 processor), or plain C++ elsewhere,
// and AVX2 or AVX-512 forms taken where the processor has them. Every form gives the same
// answers; the tests run the narrow ones by setting EVOLAB_NO_AVX2.
#pragma once

#include <cstdlib>
#include <cstring>

// EVOLAB_CPU_SSE2 (1 or 0): the two-lane forms may be compiled (SSE2 is part of every x86-64
// processor). EVOLAB_CPU_WIDE (1 or 0): the AVX2 and AVX-512 forms may be compiled, each function
// marked with EVOLAB_TARGET_AVX2 or EVOLAB_TARGET_AVX512, and run where vector_level() allows.
// Both are 0 with EVOLAB_SCALAR, which builds the plain C++ of other processors. They are tested
// with #if, never #ifdef, so that a kernel which forgot this header fails to build (-Wundef)
// instead of silently losing its vector forms.
#if defined(__SSE2__) && !defined(EVOLAB_SCALAR)
#include <emmintrin.h>
#define EVOLAB_CPU_SSE2 1
#else
#define EVOLAB_CPU_SSE2 0
#endif
#if EVOLAB_CPU_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define EVOLAB_CPU_WIDE 1
#define EVOLAB_TARGET_AVX512 __attribute__((target("avx512f")))
#define EVOLAB_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define EVOLAB_CPU_WIDE 0
#endif

namespace evo::cpu {

// 2 with AVX-512F, 1 with AVX2 (and POPCNT, which every AVX2 processor has), 0 otherwise; 0 also
// when the environment variable EVOLAB_NO_AVX2 is set to anything but "" or "0". Decided once
// per process.
inline int vector_level() {
#if EVOLAB_CPU_WIDE
    static const int level = [] {
        const char* off = std::getenv("EVOLAB_NO_AVX2");
        if (off && off[0] && std::strcmp(off, "0") != 0) return 0;
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt")) return 0;
        return __builtin_cpu_supports("avx512f") ? 2 : 1;
    }();
    return level;
#else
    return 0;
#endif
}

// Whether the AVX2 forms may run.
inline bool avx2() { return vector_level() >= 1; }

}  // namespace evo::cpu
