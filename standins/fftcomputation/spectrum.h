#pragma once
// From samples in volts to a spectrum in dB: the window functions (periodic, normalised to
// their coherent gain, so a sine at a bin centre reads its amplitude), the power of every
// bin and its level in dBfs, dBm into 50 ohms or dBV.

#include "standins/fftcomputation/fft_core.h"

#include <cstdint>
#include <vector>

namespace fftc {

inline constexpr int kWindowCount = 8;
inline constexpr double kFloorDb = -200.0;

// w[0 ... n-1] of window `type` (0 ... 7), scaled so that its mean is 1.
std::vector<double> windowFunction(int type, size_t n);

// The squared amplitude (V^2 of a sine's peak) of bins 0 ... n/2 of a transform just run.
template <typename Real>
void binPowers(const RealTransform<Real>& transform, std::vector<double>& powers);

// The level of a squared amplitude: type 0 dB of the full-scale sine (amplitude
// `fullScale` volts), 1 dBm into 50 ohms, 2 dBV of the RMS value; floored at -200 dB.
double powerToDb(double power, int type, double fullScale);

} // namespace fftc
