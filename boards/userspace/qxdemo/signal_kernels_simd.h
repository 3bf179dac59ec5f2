#pragma once
// The waveform routines of each vector unit, chosen at run time by signal_kernels.cpp.

#include "boards/userspace/qxdemo/signal_kernels.h"

#include <cstddef>

namespace zarn::qxdemo {

#define QXDEMO_DECLARE_WAVES                                                                       \
    void SineValues(const SineKernel& k, const double* t, double* out, size_t n);                  \
    void TwoToneValues(const TwoToneKernel& k, const double* t, double* out, size_t n);            \
    void TriangleValues(const TriangleKernel& k, const double* t, double* out, size_t n);          \
    void SquareValues(const SquareKernel& k, const double* t, double* out, size_t n);

namespace avx2 {
QXDEMO_DECLARE_WAVES
}
namespace avx512 {
QXDEMO_DECLARE_WAVES
}
#undef QXDEMO_DECLARE_WAVES

// Lets the 512-bit unit serve when the processor has it (the default), or keeps to the
// 256-bit one, so that both can be checked on one machine.
void AllowWideVectors(bool allow);

} // namespace zarn::qxdemo
