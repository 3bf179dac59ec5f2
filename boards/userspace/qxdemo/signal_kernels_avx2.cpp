// The vector routines of signal_kernels.h. Every function here is compiled for AVX2 with FMA
// and only called after VectorKernelsAvailable() has said the processor has them.
#include "boards/userspace/qxdemo/signal_kernels.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>

#define QXDEMO_VECTOR __attribute__((target("avx2,fma")))
#define QXDEMO_VECTOR_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace zarn::qxdemo {
namespace {

QXDEMO_VECTOR inline __m256d Set(double value) {
    return _mm256_set1_pd(value);
}

QXDEMO_VECTOR inline __m256d Select(__m256d mask, __m256d whenSet, __m256d otherwise) {
    return _mm256_blendv_pd(otherwise, whenSet, mask);
}

QXDEMO_VECTOR inline __m256d Less(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
}

// Lanes for which `needsLibrary` is set are recomputed with the library function.
QXDEMO_VECTOR inline __m256d PatchLanes(__m256d result, __m256d x, __m256d needsLibrary,
                                        double (*library)(double)) {
    const int lanes = _mm256_movemask_pd(needsLibrary);
    if (lanes == 0)
        return result;
    alignas(32) double values[4];
    alignas(32) double inputs[4];
    _mm256_store_pd(values, result);
    _mm256_store_pd(inputs, x);
    for (int i = 0; i < 4; ++i) {
        if ((lanes >> i) & 1)
            values[i] = library(inputs[i]);
    }
    return _mm256_load_pd(values);
}

double LibrarySin(double x) {
    return std::sin(x);
}
double LibraryExp(double x) {
    return std::exp(x);
}

// sin(x): reduction by pi/2 with a three-part constant, then the sine or cosine polynomial of
// the quadrant on [-pi/4, pi/4]. Beyond 2^50 and for NaN or infinity the library answers.
QXDEMO_VECTOR_INLINE __m256d Sin4(__m256d x) {
    const __m256d n = _mm256_round_pd(_mm256_mul_pd(x, Set(0x1.45f306dc9c883p-1)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd(n, Set(0x1.921fb54442d18p+0), x);
    r = _mm256_fnmadd_pd(n, Set(0x1.1a62633145c07p-54), r);
    r = _mm256_fnmadd_pd(n, Set(-0x1.f1976b7ed8fbcp-110), r);
    const __m256d z = _mm256_mul_pd(r, r);

    __m256d s = Set(1.58969099521155010221e-10);
    s = _mm256_fmadd_pd(s, z, Set(-2.50507602534068634195e-08));
    s = _mm256_fmadd_pd(s, z, Set(2.75573137070700676789e-06));
    s = _mm256_fmadd_pd(s, z, Set(-1.98412698298579493134e-04));
    s = _mm256_fmadd_pd(s, z, Set(8.33333333332248946124e-03));
    s = _mm256_fmadd_pd(s, z, Set(-1.66666666666666324348e-01));
    const __m256d sine = _mm256_fmadd_pd(_mm256_mul_pd(r, z), s, r);

    __m256d c = Set(-1.13596475577881948265e-11);
    c = _mm256_fmadd_pd(c, z, Set(2.08757232129817482790e-09));
    c = _mm256_fmadd_pd(c, z, Set(-2.75573143513906633035e-07));
    c = _mm256_fmadd_pd(c, z, Set(2.48015872894767294178e-05));
    c = _mm256_fmadd_pd(c, z, Set(-1.38888888888741095749e-03));
    c = _mm256_fmadd_pd(c, z, Set(4.16666666666666019037e-02));
    const __m256d cosine =
        _mm256_fmadd_pd(_mm256_mul_pd(z, z), c, _mm256_fnmadd_pd(Set(0.5), z, Set(1.0)));

    // The quadrant is n mod 4, read from the low mantissa bits of n + 1.5 * 2^52.
    const __m256i quadrant = _mm256_castpd_si256(_mm256_add_pd(n, Set(0x1.8p52)));
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i two = _mm256_set1_epi64x(2);
    const __m256d useCosine =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, one), one));
    const __m256d negate =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, two), two));
    __m256d result = Select(useCosine, cosine, sine);
    result = _mm256_xor_pd(result, _mm256_and_pd(negate, Set(-0.0)));

    const __m256d magnitude = _mm256_andnot_pd(Set(-0.0), x);
    return PatchLanes(result, x, _mm256_cmp_pd(magnitude, Set(0x1p50), _CMP_NLE_UQ), &LibrarySin);
}

// exp(a) for a <= 0: 2^n times a polynomial of the remainder; below -708 it is taken as 0
// (the library's answer would be a subnormal). Positive or NaN arguments go to the library.
QXDEMO_VECTOR_INLINE __m256d Exp4(__m256d a) {
    const __m256d x = _mm256_min_pd(_mm256_max_pd(a, Set(-708.0)), Set(0.0));
    const __m256d n = _mm256_round_pd(_mm256_mul_pd(x, Set(0x1.71547652b82fep0)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd(n, Set(0x1.62e42fefa39efp-1), x);
    r = _mm256_fnmadd_pd(n, Set(0x1.abc9e3b39803fp-56), r);
    // Taylor terms to r^11: |r| <= ln 2 / 2 leaves a relative error below 1e-12.
    static constexpr double kInverseFactorials[] = {
        1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720,
        1.0 / 120,      1.0 / 24,      1.0 / 6,      1.0 / 2,     1.0,        1.0};
    __m256d p = Set(kInverseFactorials[0]);
    for (size_t i = 1; i < std::size(kInverseFactorials); ++i)
        p = _mm256_fmadd_pd(p, r, Set(kInverseFactorials[i]));
    const __m256i exponent = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n)), _mm256_set1_epi64x(1023)),
        52);
    __m256d result = _mm256_mul_pd(p, _mm256_castsi256_pd(exponent));
    result = Select(Less(a, Set(-708.0)), Set(0.0), result);
    return PatchLanes(result, a, _mm256_cmp_pd(a, Set(0.0), _CMP_NLE_UQ), &LibraryExp);
}

// The position of t + tp inside the period [0, T), as the scalar reduction computes it.
QXDEMO_VECTOR inline __m256d ReducePeriod4(__m256d t, double tp, double T) {
    const __m256d period = Set(T);
    const __m256d tau = _mm256_add_pd(t, Set(tp));
    __m256d n = _mm256_round_pd(_mm256_div_pd(tau, period), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    n = Select(Less(n, Set(0.0)), _mm256_sub_pd(n, Set(1.0)), n);
    __m256d x = _mm256_sub_pd(tau, _mm256_mul_pd(n, period));
    return Select(Less(x, Set(0.0)), _mm256_add_pd(x, period), x);
}

QXDEMO_VECTOR_INLINE __m256d SineGroup(const SineKernel& k, __m256d t) {
    __m256d w = Set(k.w);
    if (k.m != 0)
        w = _mm256_add_pd(w, _mm256_mul_pd(Set(k.m), Sin4(_mm256_mul_pd(Set(k.wm), t))));
    const __m256d phase = _mm256_add_pd(_mm256_mul_pd(w, t), Set(k.p));
    return _mm256_add_pd(_mm256_mul_pd(Set(k.a), Sin4(phase)), Set(k.o));
}

QXDEMO_VECTOR_INLINE __m256d TwoToneGroup(const TwoToneKernel& k, __m256d t) {
    const __m256d first = Sin4(_mm256_add_pd(_mm256_mul_pd(Set(k.w1), t), Set(k.p)));
    const __m256d second = Sin4(_mm256_mul_pd(Set(k.w2), t));
    return _mm256_add_pd(_mm256_mul_pd(Set(k.q), _mm256_add_pd(first, second)), Set(k.o));
}

QXDEMO_VECTOR_INLINE __m256d TriangleGroup(const TriangleKernel& k, __m256d t) {
    const __m256d x = ReducePeriod4(t, k.tp, k.T);
    const __m256d rising =
        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(Set(k.su), x), Set(k.a)), Set(k.o));
    const __m256d falling =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(Set(k.sd), x), Set(k.c)), Set(k.o));
    return Select(Less(x, Set(k.tR)), rising, falling);
}

// The high half (x < tH: rising edge, then ringing) and the low half (falling edge, then
// ringing) share one evaluation with the constants of their half.
QXDEMO_VECTOR_INLINE __m256d SquareGroup(const SquareKernel& k, __m256d t) {
    const __m256d x = ReducePeriod4(t, k.tp, k.T);
    const __m256d high = Less(x, Set(k.tH));
    const __m256d z = Select(high, x, _mm256_sub_pd(x, Set(k.tH)));
    const __m256d rate = Select(high, Set(k.kr), Set(k.kf));
    const __m256d amplitude = Select(high, Set(k.Ar), Set(k.Af));
    const __m256d edge = Select(high, Set(k.tr), Set(k.tf));
    const __m256d inverseRing = Select(high, Set(1 / k.rh), Set(1 / k.rl));
    const __m256d level = Select(high, Set(k.H), Set(k.L));

    // Edge: A sin(k z) / z; ringing: exp((edge - z) / ring) (A sin(k z) / z) z / (4 edge + z),
    // taken as exp(...) A sin(k z) / (4 edge + z), so both need one division.
    const __m256d swing = _mm256_mul_pd(amplitude, Sin4(_mm256_mul_pd(rate, z)));
    const __m256d onEdge = Less(z, edge);
    const __m256d decayArgument =
        Select(onEdge, Set(0.0), _mm256_mul_pd(_mm256_sub_pd(edge, z), inverseRing));
    const __m256d numerator = Select(onEdge, swing, _mm256_mul_pd(Exp4(decayArgument), swing));
    const __m256d denominator = Select(onEdge, z, _mm256_fmadd_pd(Set(4.0), edge, z));
    const __m256d delta = _mm256_div_pd(numerator, denominator);
    __m256d value = Select(high, _mm256_sub_pd(level, delta), _mm256_add_pd(level, delta));

    const __m256d atZero = _mm256_cmp_pd(z, Set(0.0), _CMP_EQ_OQ);
    value = Select(_mm256_and_pd(high, atZero), Set(k.L), value);
    value = Select(_mm256_andnot_pd(high, _mm256_and_pd(onEdge, atZero)), Set(k.H), value);
    return value;
}

// Applies a group routine to n instants; a last partial group runs on a padded copy.
template <typename Kernel, __m256d (*Group)(const Kernel&, __m256d)>
QXDEMO_VECTOR void Apply(const Kernel& constants, const double* t, double* out, size_t n) {
    const Kernel k = constants; // a local copy, which the stores to out cannot alias
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, Group(k, _mm256_loadu_pd(t + i)));
    if (i == n)
        return;
    alignas(32) double tail[4] = {t[i], t[i], t[i], t[i]};
    std::memcpy(tail, t + i, (n - i) * sizeof(double));
    alignas(32) double values[4];
    _mm256_store_pd(values, Group(k, _mm256_load_pd(tail)));
    std::memcpy(out + i, values, (n - i) * sizeof(double));
}

// The constants of a code conversion, held in registers for the whole loop.
struct CodeConstants {
    __m256d gain, low, high, offset, scale, zero;
    __m128i zeroWord, mask;
};

QXDEMO_VECTOR inline CodeConstants Constants(const CodeFormat& f) {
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
QXDEMO_VECTOR inline __m256d Scaled4(const CodeConstants& c, __m256d v) {
    v = _mm256_mul_pd(v, c.gain);
    v = Select(Less(v, c.low), c.low, v);
    v = Select(Less(c.high, v), c.high, v);
    const __m256d q = _mm256_mul_pd(_mm256_sub_pd(v, c.offset), c.scale);
    return _mm256_and_pd(q, _mm256_cmp_pd(q, q, _CMP_ORD_Q));
}

// Four words; the mask is sign-extended, so the masked codes stay in the 16-bit range.
QXDEMO_VECTOR inline __m128i Words4(const CodeConstants& c, __m256d v) {
    const __m128i q = _mm256_cvttpd_epi32(Scaled4(c, v));
    __m128i code = _mm_sub_epi32(c.zeroWord, q);
    code = _mm_min_epi32(_mm_max_epi32(code, _mm_set1_epi32(-32768)), _mm_set1_epi32(32767));
    return _mm_and_si128(code, c.mask);
}

QXDEMO_VECTOR inline __m128i Bytes4(const CodeConstants& c, __m256d v) {
    __m256d d = _mm256_sub_pd(c.zero, Scaled4(c, v));
    d = _mm256_and_pd(d, _mm256_cmp_pd(d, d, _CMP_ORD_Q));
    d = _mm256_min_pd(_mm256_max_pd(d, Set(0.0)), Set(255.0));
    return _mm256_cvttpd_epi32(d);
}

// Converts n volts (n a multiple of 8) to codes.
QXDEMO_VECTOR inline void Codes8(const CodeConstants& c, bool eightBit, const double* volts,
                                 size_t n, uint8_t* out) {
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

bool VectorKernelsAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return available;
}

QXDEMO_VECTOR void SineValuesVector(const SineKernel& k, const double* t, double* out, size_t n) {
    Apply<SineKernel, &SineGroup>(k, t, out, n);
}

QXDEMO_VECTOR void TwoToneValuesVector(const TwoToneKernel& k, const double* t, double* out,
                                       size_t n) {
    Apply<TwoToneKernel, &TwoToneGroup>(k, t, out, n);
}

QXDEMO_VECTOR void TriangleValuesVector(const TriangleKernel& k, const double* t, double* out,
                                        size_t n) {
    Apply<TriangleKernel, &TriangleGroup>(k, t, out, n);
}

QXDEMO_VECTOR void SquareValuesVector(const SquareKernel& k, const double* t, double* out,
                                      size_t n) {
    Apply<SquareKernel, &SquareGroup>(k, t, out, n);
}

QXDEMO_VECTOR void RampVector(double start, double base, double step, double* out, size_t n) {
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

QXDEMO_VECTOR void AddVector(const double* addend, double* values, size_t n) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(values + k,
                         _mm256_add_pd(_mm256_loadu_pd(values + k), _mm256_loadu_pd(addend + k)));
    for (; k < n; ++k)
        values[k] += addend[k];
}

bool CodesFitVector(const CodeFormat& f) {
    if (f.eightBit)
        return true;
    const double reach = std::fmax(std::fabs(f.low - f.offset), std::fabs(f.high - f.offset));
    const double largest = reach * std::fabs(f.scale) * (1 + 1e-12);
    return std::isfinite(largest) && largest < 32767.5;
}

QXDEMO_VECTOR void CodesVector(const CodeFormat& f, const double* volts, size_t n, uint8_t* out) {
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
