#include "rtl/vector_state.h"

namespace rtl {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {
__attribute__((target("avx"))) void ZeroUpper() { __builtin_ia32_vzeroupper(); }
} // namespace

void ClearUpperVectorHalves()
{
    // An AVX instruction: a processor (or system) without AVX has no upper
    // halves and would fault on it.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpper();
}

#else

void ClearUpperVectorHalves() {}

#endif

} // namespace rtl
