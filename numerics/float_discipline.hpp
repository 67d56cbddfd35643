// The float discipline that every solver of longwave keeps: state is held in
// float (or, for a scheme that says so, double), every expression is
// evaluated in double in the order written, and a value is rounded only where
// it is stored. The helpers below write those conversions out, choose results
// without branching, and mark the passes that are also built for wider
// vectors.
#pragma once

#include <bit>
#include <cstdint>

// Marks a numerical pass that the compiler also builds for AVX2 on x86-64;
// the wider build is chosen at load time where the processor has it. Both
// builds do the same IEEE operations on each element (contraction is off),
// so they give the same bits. Defining LONGWAVE_NO_CLONES keeps the baseline
// build alone, which the reproducibility check runs as well. Only for free
// functions: a clone needs every declaration to agree.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(LONGWAVE_NO_CLONES)
#define LONGWAVE_VECTOR_PASS __attribute__((target_clones("avx2", "default")))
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

inline double pick(bool c, double a, double b) {
    const std::uint64_t m = 0u - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

}  // namespace longwave
