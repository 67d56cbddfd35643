# Interface target that every longwave target links: warnings and the
# floating-point options that make the output identical on g++ and clang++.
add_library(longwave_options INTERFACE)
target_compile_options(longwave_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wdouble-promotion
  # Array subscripts are the model's own 1-based int indices.
  -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math -fno-associative-math -fno-reciprocal-math
  -fmath-errno
  # clang++ takes this as -ffp-exception-behavior=strict, under which it
  # keeps every floating-point operation scalar and in place: no pass would
  # run on vectors. Off is its default already; g++ keeps its traps either way.
  $<$<NOT:$<CXX_COMPILER_ID:Clang>>:-fno-unsafe-math-optimizations>)
# The passes combine comparisons with & and | on purpose: no short circuit,
# so that the loops have no branches and run on vectors.
target_compile_options(longwave_options INTERFACE $<$<CXX_COMPILER_ID:Clang>:-Wno-bitwise-instead-of-logical>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  # The AVX-512 builds of the vector passes on 512-bit registers: a tuning
  # for a processor that slows down on them would otherwise keep 256.
  target_compile_options(longwave_options INTERFACE -mprefer-vector-width=512)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  # Without SSE2 the x87 unit would keep float expressions in extended precision.
  target_compile_options(longwave_options INTERFACE -msse2 -mfpmath=sse)
endif()
# Which builds of the vector passes exist (numerics/float_discipline.hpp):
# widest (AVX-512, AVX2 and the baseline; the processor's widest is chosen
# at load time), avx2 (no AVX-512 build) or baseline (the baseline alone).
# The choice cannot be made at run time, so the reproducibility check builds
# each one to compare their outputs.
set(LONGWAVE_LANES widest CACHE STRING "Builds of the vector passes: widest, avx2 or baseline")
set_property(CACHE LONGWAVE_LANES PROPERTY STRINGS widest avx2 baseline)
if(LONGWAVE_LANES STREQUAL "avx2")
  target_compile_definitions(longwave_options INTERFACE LONGWAVE_NO_512_CLONES)
elseif(LONGWAVE_LANES STREQUAL "baseline")
  target_compile_definitions(longwave_options INTERFACE LONGWAVE_NO_CLONES)
elseif(NOT LONGWAVE_LANES STREQUAL "widest")
  message(FATAL_ERROR "LONGWAVE_LANES must be widest, avx2 or baseline, not '${LONGWAVE_LANES}'")
endif()
