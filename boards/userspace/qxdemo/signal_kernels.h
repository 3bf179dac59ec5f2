#pragma once
// Evaluation of the generators and the code conversion over blocks of samples with the
// processor's vector unit (AVX2 with FMA, or AVX-512 for the waveforms), when it has one. Each
// waveform follows the scalar formula step by step, though a multiply and an add may be fused
// and sine and exponential are routines of their own, so values may differ from the scalar
// ones in the last places; the code conversion gives exactly the scalar codes.

#include <cstddef>
#include <cstdint>

namespace zarn::qxdemo {

// a * sin((w + m * sin(wm * t)) * t + p) + o
struct SineKernel {
    double a, w, o, p, m, wm;
};
// q * (sin(w1 * t + p) + sin(w2 * t)) + o
struct TwoToneKernel {
    double q, w1, w2, o, p;
};
struct TriangleKernel {
    double T, tp, tR, su, sd, c, a, o;
};
struct SquareKernel {
    double T, tp, tH, tr, tf, rh, rl, kr, kf, Ar, Af, H, L;
};

// How volts become sample codes (see the transfer): the gain, the window [low, high], the
// offset and scale of the code conversion, the code of 0 V and, for words, the mask.
struct CodeFormat {
    double gain, low, high, offset, scale;
    int32_t zero;
    uint16_t mask;
    bool eightBit;
};

// True when the vector routines below may be called.
bool VectorKernelsAvailable();

void SineValuesVector(const SineKernel& k, const double* t, double* out, size_t n);
void TwoToneValuesVector(const TwoToneKernel& k, const double* t, double* out, size_t n);
void TriangleValuesVector(const TriangleKernel& k, const double* t, double* out, size_t n);
void SquareValuesVector(const SquareKernel& k, const double* t, double* out, size_t n);

// out[k] = start + (base + k) * step, each operation rounded on its own as in scalar code.
void RampVector(double start, double base, double step, double* out, size_t n);
// values[k] += addend[k]
void AddVector(const double* addend, double* values, size_t n);

// Converts volts to codes (one byte or one little-endian word each). Only for formats whose
// scaled values stay within +-32767 (words) - see CodesFitVector.
void CodesVector(const CodeFormat& format, const double* volts, size_t n, uint8_t* out);
bool CodesFitVector(const CodeFormat& format);

} // namespace zarn::qxdemo
