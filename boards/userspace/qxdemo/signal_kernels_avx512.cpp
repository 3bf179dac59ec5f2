// The 512-bit vector routines (AVX-512) of the generators' waveforms. Only called once the
// processor is known to have the unit.
#include "boards/userspace/qxdemo/signal_kernels.h"
#include "boards/userspace/qxdemo/signal_kernels_simd.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>

// Everything below is compiled for the unit; the standard headers above are not.
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
// GCC 12 takes the deliberately undefined pass-through operand of the 512-bit intrinsics for
// an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace zarn::qxdemo::avx512 {
namespace {

struct Vec {
    using D = __m512d;
    using M = __mmask8;
    static constexpr int kLanes = 8;
    static D Set(double v) { return _mm512_set1_pd(v); }
    static D Load(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, D v) { _mm512_storeu_pd(p, v); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    static D Min(D a, D b) { return _mm512_min_pd(a, b); }
    static D Max(D a, D b) { return _mm512_max_pd(a, b); }
    static D Fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }   // a b + c
    static D Fnma(D a, D b, D c) { return _mm512_fnmadd_pd(a, b, c); } // c - a b
    static D RoundNearest(D a) {
        return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static D RoundTowardsZero(D a) {
        return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }
    static M Less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M Equal(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M NotLessEqual(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLE_UQ); }
    static M And(M a, M b) { return static_cast<M>(a & b); }
    static M AndNot(M a, M b) { return static_cast<M>(~a & b); } // b and not a
    static D Select(M m, D whenSet, D otherwise) {
        return _mm512_mask_blend_pd(m, otherwise, whenSet);
    }
    static D Abs(D a) {
        return _mm512_castsi512_pd(
            _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
    }
    static D NegateWhere(M m, D a) {
        const __m512i bits = _mm512_castpd_si512(a);
        return _mm512_castsi512_pd(
            _mm512_mask_xor_epi64(bits, m, bits, _mm512_set1_epi64(INT64_MIN)));
    }
    static unsigned Bits(M m) { return m; }
    // n (an integer below 2^51) mod 4, read from the low mantissa bits of n + 1.5 * 2^52.
    static void Quadrant(D n, M& odd, M& secondHalf) {
        const __m512i q = _mm512_castpd_si512(_mm512_add_pd(n, Set(0x1.8p52)));
        odd = _mm512_test_epi64_mask(q, _mm512_set1_epi64(1));
        secondHalf = _mm512_test_epi64_mask(q, _mm512_set1_epi64(2));
    }
    // 2^n for integers n in -1022 .. 0.
    static D Pow2(D n) {
        const __m512i biased =
            _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_cvtpd_epi32(n)), _mm512_set1_epi64(1023));
        return _mm512_castsi512_pd(_mm512_slli_epi64(biased, 52));
    }
};

} // namespace

#include "boards/userspace/qxdemo/signal_waves.inc"

} // namespace zarn::qxdemo::avx512

#pragma GCC diagnostic pop
#pragma GCC pop_options
