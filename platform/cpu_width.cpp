#include "platform/cpu_width.h"

namespace plat {

namespace {

VectorLevel detect() {
#if defined(__x86_64__) || defined(__i386__)
    // The level is first asked for while the program's globals are set up,
    // which may come before the runtime has looked at the processor itself.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return VectorLevel::Plain;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return VectorLevel::Avx512;
    return VectorLevel::Avx2;
#else
    return VectorLevel::Plain;
#endif
}

VectorLevel ceiling_level = VectorLevel::Avx512;

VectorLevel lesser(VectorLevel a, VectorLevel b) { return a < b ? a : b; }

}  // namespace

namespace detail {
VectorLevel vector_level_in_use = processor_vector_level();
}  // namespace detail

const char* vector_level_name(VectorLevel level) {
    switch (level) {
        case VectorLevel::Avx512: return "AVX-512";
        case VectorLevel::Avx2: return "AVX2";
        case VectorLevel::Plain: break;
    }
    return "plain";
}

VectorLevel processor_vector_level() {
    static const VectorLevel offered = detect();
    return offered;
}

VectorLevel set_vector_ceiling(VectorLevel ceiling) {
    VectorLevel before = ceiling_level;
    ceiling_level = ceiling;
    detail::vector_level_in_use = lesser(processor_vector_level(), ceiling);
    return before;
}

}  // namespace plat
