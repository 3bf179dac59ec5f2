/*
 * Computes window coefficients, bin powers from a transform's output, and levels in dB. The three
 * steps surround a transform: windowFunction supplies factors for the samples beforehand,
 * binPowers squares and scales the bins afterwards, and powerToDb converts one power, possibly
 * after averaging. Sine amplitude is preserved along the way, because the window has mean 1 and
 * the bin scale undoes the transform's growth with n.
 */
#include "standins/fftcomputation/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fftc {

std::vector<double> windowFunction(int type, size_t n) {
    std::vector<double> w(n, 1.0);
    const double N = static_cast<double>(n);
    auto cosines = [&](std::initializer_list<double> a) {
        for (size_t i = 0; i < n; ++i) {
            // Divided by N, not N - 1: one whole period spans the n samples, and its first value
            // is not repeated at the end.
            const double x = 2 * std::numbers::pi * static_cast<double>(i) / N;
            double v = 0, sign = 1;
            int k = 0;
            for (double c : a) {
                v += sign * c * std::cos(k * x);
                sign = -sign;
                ++k;
            }
            w[i] = v;
        }
    };
    switch (type) {
    case 1: // Bartlett
        // For n = 4 this gives 0, 0.5, 1, 0.5; the division by the mean 0.5 below makes it 0, 1,
        // 2, 1.
        for (size_t i = 0; i < n; ++i)
            w[i] = 1.0 - std::abs(2.0 * static_cast<double>(i) / N - 1.0);
        break;
    case 2: // Hann
        cosines({0.5, 0.5});
        break;
    case 3: // Welch
        for (size_t i = 0; i < n; ++i) {
            const double r = (static_cast<double>(i) - N / 2) / (N / 2);
            w[i] = 1.0 - r * r;
        }
        break;
    case 4: // Hamming
        cosines({0.54, 0.46});
        break;
    case 5: // exact Blackman
        cosines({7938.0 / 18608.0, 9240.0 / 18608.0, 1430.0 / 18608.0});
        break;
    case 6: // Blackman-Harris, four terms
        cosines({0.35875, 0.48829, 0.14128, 0.01168});
        break;
    case 7: // flat top
        cosines({0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368});
        break;
    default: // rectangle
        break;
    }
    double sum = 0;
    for (double v : w)
        sum += v;
    const double gain = sum / N;
    if (gain != 0)
        for (double& v : w)
            v /= gain;
    return w;
}

template <typename Real>
void binPowers(const RealTransform<Real>& transform, std::vector<double>& powers) {
    const size_t n = transform.size();
    const size_t count = n / 2 + 1;
    powers.resize(count);
    const Real* bins = transform.output();
    const double N = static_cast<double>(n);
    for (size_t k = 0; k < count; ++k) {
        // A sine of amplitude A shows A N / 2 in its bin; a constant shows its value N.
        const bool edge = k == 0 || (n % 2 == 0 && k == n / 2);
        // For n = 1024 a sine of amplitude 0.5 has magnitude 256 in its bin; times 2 / 1024 that
        // is 0.5, a power of 0.25.
        const double scale = (edge ? 1.0 : 2.0) / N;
        const double re = bins[2 * k], im = bins[2 * k + 1];
        powers[k] = (re * re + im * im) * scale * scale;
    }
}
template void binPowers(const RealTransform<float>&, std::vector<double>&);
template void binPowers(const RealTransform<double>&, std::vector<double>&);

double powerToDb(double power, int type, double fullScale) {
    double reference = 1.0; // the squared amplitude that reads 0 dB
    switch (type) {
    case 1:
        reference = 2.0 * 50.0 * 0.001; // P = A^2 / (2 R), 1 mW
        break;
    case 2:
        reference = 2.0; // A / sqrt(2) = 1 V RMS
        break;
    default:
        reference = fullScale * fullScale;
        break;
    }
    // Tested first because the logarithm of zero is minus infinity, and a zero full scale would be
    // a division by zero.
    if (power <= 0 || reference <= 0)
        return kFloorDb;
    return std::max(10.0 * std::log10(power / reference), kFloorDb);
}

} // namespace fftc
