// Which vector unit serves the generators: the processor's features, checked once.
#include "boards/userspace/qxdemo/signal_kernels.h"

#include "boards/userspace/qxdemo/signal_kernels_simd.h"

#include <atomic>
#include <cmath>

namespace zarn::qxdemo {
namespace {

// A process-wide switch. Relaxed order is enough because no other data is published through it.
std::atomic<bool> wideAllowed{true};

// The processor is queried once, but the switch is read on each call, so AllowWideVectors also
// affects calls made after the first query.
bool WideVectorsAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return VectorKernelsAvailable() && __builtin_cpu_supports("avx512f");
    }();
    return available && wideAllowed.load(std::memory_order_relaxed);
}

} // namespace

void AllowWideVectors(bool allow) {
    wideAllowed.store(allow, std::memory_order_relaxed);
}

bool VectorKernelsAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return available;
}

// Falls back to AVX2 without testing for it, so callers must have seen VectorKernelsAvailable
// return true. The three routines below work the same way.
void SineValuesVector(const SineKernel& k, const double* t, double* out, size_t n) {
    if (WideVectorsAvailable())
        return avx512::SineValues(k, t, out, n);
    avx2::SineValues(k, t, out, n);
}

void TwoToneValuesVector(const TwoToneKernel& k, const double* t, double* out, size_t n) {
    if (WideVectorsAvailable())
        return avx512::TwoToneValues(k, t, out, n);
    avx2::TwoToneValues(k, t, out, n);
}

void TriangleValuesVector(const TriangleKernel& k, const double* t, double* out, size_t n) {
    if (WideVectorsAvailable())
        return avx512::TriangleValues(k, t, out, n);
    avx2::TriangleValues(k, t, out, n);
}

void SquareValuesVector(const SquareKernel& k, const double* t, double* out, size_t n) {
    if (WideVectorsAvailable())
        return avx512::SquareValues(k, t, out, n);
    avx2::SquareValues(k, t, out, n);
}

bool CodesFitVector(const CodeFormat& f) {
    // Byte conversion limits the value to 0..255 before it becomes an integer, so the range of the
    // scaled volts does not matter.
    if (f.eightBit)
        return true;
    // The window end farther from the offset bounds the scaled value. With a window of -1..1 and
    // offset 0, a scale of 32767 fits and 32768 does not.
    const double reach = std::fmax(std::fabs(f.low - f.offset), std::fabs(f.high - f.offset));
    // The small factor leaves room for rounding in the product.
    const double largest = reach * std::fabs(f.scale) * (1 + 1e-12);
    return std::isfinite(largest) && largest < 32767.5;
}

} // namespace zarn::qxdemo
