// The width of the program's wide passes (the price steps, the rank-code
// passes, the indicators), chosen in one place: the widest vector
// instructions the processor offers, under one ceiling that caps every pass
// at once.  Each pass takes its steps from vector_level(); the results are
// the same at every level, so the ceiling is there for tests, which lower it
// to reach the narrower paths on any processor.
#pragma once

namespace plat {

// The instruction sets the wide passes are written for, narrowest first.
enum class VectorLevel {
    // What every processor the program is built for has (on x86-64 that
    // includes SSE2, which the compiler's own vectors use).
    Plain = 0,
    // AVX2, with the AVX it builds on, enabled by the operating system.
    Avx2 = 1,
    // AVX-512 Foundation with its doubleword and quadword (DQ) and vector
    // length (VL) extensions, which every processor with AVX-512 for the
    // desktop or server has, and AVX2.
    Avx512 = 2,
};

// Every level, widest first.
constexpr VectorLevel VECTOR_LEVELS[] = {VectorLevel::Avx512, VectorLevel::Avx2, VectorLevel::Plain};

// "AVX-512", "AVX2", "plain".
const char* vector_level_name(VectorLevel level);

// The widest level the processor offers (Plain off x86).
VectorLevel processor_vector_level();

namespace detail {
// The processor's level capped by the ceiling; Plain until the program's
// start-up has looked at the processor.
extern VectorLevel vector_level_in_use;
}  // namespace detail

// The level every wide pass uses: the processor's, capped by the ceiling.
inline VectorLevel vector_level() { return detail::vector_level_in_use; }

// Caps every wide pass at ceiling (the processor's own level still bounds
// them) and returns the ceiling before.  It starts at Avx512: no cap.
VectorLevel set_vector_ceiling(VectorLevel ceiling);

}  // namespace plat
