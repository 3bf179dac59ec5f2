// The 256-bit vector routines (AVX2 with FMA) of signal_kernels.h: the generators' waveforms
// and the code conversion. Only called once the processor is known to have the unit.
#include "boards/userspace/qxdemo/signal_kernels.h"
#include "boards/userspace/qxdemo/signal_kernels_simd.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>

// Everything below is compiled for the unit; the standard headers above are not.
#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace zarn::qxdemo {
namespace avx2 {
namespace {

struct Vec {
    using D = __m256d;
    using M = __m256d; // a lane mask: all bits set or clear
    static constexpr int kLanes = 4;
    static D Set(double v) { return _mm256_set1_pd(v); }
    static D Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Min(D a, D b) { return _mm256_min_pd(a, b); }
    static D Max(D a, D b) { return _mm256_max_pd(a, b); }
    static D Fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }   // a b + c
    static D Fnma(D a, D b, D c) { return _mm256_fnmadd_pd(a, b, c); } // c - a b
    static D RoundNearest(D a) {
        return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static D RoundTowardsZero(D a) {
        return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }
    static M Less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static M Equal(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M NotLessEqual(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NLE_UQ); }
    static M And(M a, M b) { return _mm256_and_pd(a, b); }
    static M AndNot(M a, M b) { return _mm256_andnot_pd(a, b); } // b and not a
    static D Select(M m, D whenSet, D otherwise) { return _mm256_blendv_pd(otherwise, whenSet, m); }
    static D Abs(D a) { return _mm256_andnot_pd(Set(-0.0), a); }
    static D NegateWhere(M m, D a) { return _mm256_xor_pd(a, _mm256_and_pd(m, Set(-0.0))); }
    static unsigned Bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    // n (an integer below 2^51) mod 4, read from the low mantissa bits of n + 1.5 * 2^52.
    static void Quadrant(D n, M& odd, M& secondHalf) {
        const __m256i q = _mm256_castpd_si256(_mm256_add_pd(n, Set(0x1.8p52)));
        const __m256i one = _mm256_set1_epi64x(1);
        const __m256i two = _mm256_set1_epi64x(2);
        odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
        secondHalf = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, two), two));
    }
    // 2^n for integers n in -1022 .. 0.
    static D Pow2(D n) {
        const __m256i biased = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n)),
                                                _mm256_set1_epi64x(1023));
        return _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52));
    }
};

} // namespace

#include "boards/userspace/qxdemo/signal_waves.inc"

} // namespace avx2

namespace {

inline __m256d Set(double value) {
    return _mm256_set1_pd(value);
}
inline __m256d Select(__m256d mask, __m256d whenSet, __m256d otherwise) {
    return _mm256_blendv_pd(otherwise, whenSet, mask);
}
inline __m256d Less(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
}

// The constants of a code conversion, held in registers for the whole loop.
struct CodeConstants {
    __m256d gain, low, high, offset, scale, zero;
    __m128i zeroWord, mask;
};

inline CodeConstants Constants(const CodeFormat& f) {
    return {Set(f.gain),
            Set(f.low),
            Set(f.high),
            Set(f.offset),
            Set(f.scale),
            Set(static_cast<double>(f.zero)),
            _mm_set1_epi32(f.zero),
            _mm_set1_epi32(static_cast<int16_t>(f.mask))};
}

// The volts of four samples limited to the window and scaled, as the scalar conversion does
// (a NaN scaled value counts as 0).
inline __m256d Scaled4(const CodeConstants& c, __m256d v) {
    v = _mm256_mul_pd(v, c.gain);
    v = Select(Less(v, c.low), c.low, v);
    v = Select(Less(c.high, v), c.high, v);
    const __m256d q = _mm256_mul_pd(_mm256_sub_pd(v, c.offset), c.scale);
    return _mm256_and_pd(q, _mm256_cmp_pd(q, q, _CMP_ORD_Q));
}

// Four words; the mask is sign-extended, so the masked codes stay in the 16-bit range.
inline __m128i Words4(const CodeConstants& c, __m256d v) {
    const __m128i q = _mm256_cvttpd_epi32(Scaled4(c, v));
    __m128i code = _mm_sub_epi32(c.zeroWord, q);
    code = _mm_min_epi32(_mm_max_epi32(code, _mm_set1_epi32(-32768)), _mm_set1_epi32(32767));
    return _mm_and_si128(code, c.mask);
}

inline __m128i Bytes4(const CodeConstants& c, __m256d v) {
    __m256d d = _mm256_sub_pd(c.zero, Scaled4(c, v));
    d = _mm256_and_pd(d, _mm256_cmp_pd(d, d, _CMP_ORD_Q));
    d = _mm256_min_pd(_mm256_max_pd(d, Set(0.0)), Set(255.0));
    return _mm256_cvttpd_epi32(d);
}

// Converts n volts (n a multiple of 8) to codes.
inline void Codes8(const CodeConstants& c, bool eightBit, const double* volts, size_t n,
                   uint8_t* out) {
    if (eightBit) {
        for (size_t i = 0; i < n; i += 8) {
            const __m128i words = _mm_packus_epi32(Bytes4(c, _mm256_loadu_pd(volts + i)),
                                                   Bytes4(c, _mm256_loadu_pd(volts + i + 4)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
        }
        return;
    }
    for (size_t i = 0; i < n; i += 8) {
        const __m128i words = _mm_packs_epi32(Words4(c, _mm256_loadu_pd(volts + i)),
                                              Words4(c, _mm256_loadu_pd(volts + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), words);
    }
}

} // namespace

void RampVector(double start, double base, double step, double* out, size_t n) {
    const __m256d first = Set(start);
    const __m256d distance = Set(step);
    __m256d index = _mm256_add_pd(Set(base), _mm256_set_pd(3, 2, 1, 0));
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        _mm256_storeu_pd(out + k, _mm256_add_pd(first, _mm256_mul_pd(index, distance)));
        index = _mm256_add_pd(index, Set(4.0));
    }
    for (; k < n; ++k)
        out[k] = start + (base + static_cast<double>(k)) * step;
}

void AddVector(const double* addend, double* values, size_t n) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(values + k,
                         _mm256_add_pd(_mm256_loadu_pd(values + k), _mm256_loadu_pd(addend + k)));
    for (; k < n; ++k)
        values[k] += addend[k];
}

void CodesVector(const CodeFormat& f, const double* volts, size_t n, uint8_t* out) {
    const CodeConstants constants = Constants(f);
    const size_t width = f.eightBit ? 1 : 2;
    const size_t whole = n - n % 8;
    Codes8(constants, f.eightBit, volts, whole, out);
    if (whole == n)
        return;
    alignas(32) double tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(tail, volts + whole, (n - whole) * sizeof(double));
    uint8_t codes[16];
    Codes8(constants, f.eightBit, tail, 8, codes);
    std::memcpy(out + width * whole, codes, width * (n - whole));
}

} // namespace zarn::qxdemo

#pragma GCC pop_options
