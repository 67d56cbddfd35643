# Interface target that every longwave target links: warnings and the
# floating-point options that make the output identical on g++ and clang++.
add_library(longwave_options INTERFACE)
target_compile_options(longwave_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wdouble-promotion
  # Array subscripts are the model's own 1-based int indices.
  -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math -fno-associative-math -fno-reciprocal-math
  -fmath-errno -fno-unsafe-math-optimizations)
# The passes combine comparisons with & and | on purpose: no short circuit,
# so that the loops have no branches and run on vectors.
target_compile_options(longwave_options INTERFACE $<$<CXX_COMPILER_ID:Clang>:-Wno-bitwise-instead-of-logical>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  # Without SSE2 the x87 unit would keep float expressions in extended precision.
  target_compile_options(longwave_options INTERFACE -msse2 -mfpmath=sse)
endif()
