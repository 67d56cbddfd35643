// The float discipline that every solver of longwave keeps: state is held in
// float (or, for a scheme that says so, double), every expression is
// evaluated in double in the order written, and a value is rounded only where
// it is stored. The helpers below write those conversions out, choose results
// without branching, and mark the passes that are also built for wider
// vectors.
#pragma once

#include <bit>
#include <cstdint>

// Marks a numerical pass that the compiler also builds for AVX-512 and for
// AVX2 on x86-64; the widest build the processor has is chosen at load
// time. Every build does the same IEEE operations on each element
// (contraction is off, no approximate reciprocals), so they give the same
// bits. The loader's choice cannot be steered at run time, so a build fixes
// which lanes exist: LONGWAVE_NO_512_CLONES leaves out the AVX-512 build
// (AVX2 then runs wherever the processor has it) and LONGWAVE_NO_CLONES
// keeps the baseline build alone; the reproducibility check runs every one
// of them. Only for free functions: a clone needs every declaration to agree.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(LONGWAVE_NO_CLONES)
#if defined(LONGWAVE_NO_512_CLONES)
#define LONGWAVE_VECTOR_PASS __attribute__((target_clones("avx2", "default")))
#else
// "avx512f", not "arch=x86-64-v4": clang++ 14's loader test for the level
// fails on processors that have it and would run the AVX2 build instead.
#define LONGWAVE_VECTOR_PASS __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#else
#define LONGWAVE_VECTOR_PASS
#endif

namespace longwave {

// A stored float entering an expression: exact.
inline constexpr double d(float x) { return static_cast<double>(x); }

// An expression's value stored: the one rounding to float.
inline constexpr float f32(double x) { return static_cast<float>(x); }

// c ? a : b on the bits, so that choosing a result is never a branch around
// the floating-point work that produced it, and a loop of such choices runs
// on vectors.
inline float pick(bool c, float a, float b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

// The same for doubles.
[[gnu::always_inline]] inline double pick(bool c, double a, double b) {
    const std::uint64_t m = 0u - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

// A float's bits as an integer of the same order, for every float but NaN
// (-0 just below +0): maxima and minima of these run on vectors of any
// width, where float ones, with their rules for NaN and signed zeros, do
// not. Its own inverse.
inline constexpr std::int32_t ordered_bits(std::int32_t bits) { return bits ^ ((bits >> 31) & 0x7fffffff); }

// A whole count or index from a double that a user's figures scale (a reach
// in cells, a position in spacings), within [lo, hi]: clamped while still a
// double, so that a figure beyond every integer means the most it can (a
// span never wider than the grid) and a NaN the least; only a value already
// within the bounds is converted. Truncates toward zero as a conversion does.
inline constexpr int whole_within(double v, int lo, int hi) {
    if (!(v > static_cast<double>(lo))) return lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return static_cast<int>(v);
}

}  // namespace longwave
