/*
 * Measures a sine of known frequency in sampled data and supplies the expected frequency by board
 * name. Splitting the unknown phase into a cosine and a sine part makes the fit linear, so one 3x3
 * system solves it.
 */
#include "middle/qxrm/testsupport/sine_fit.h"

#include <cmath>

namespace zarn::test {

SineFit fitSine(const std::vector<double>& x, double frequency, double sampleRate) {
    double m[3][3] = {}, v[3] = {};
    const double w = 2 * M_PI * frequency / sampleRate;
    for (size_t k = 0; k < x.size(); ++k) {
        const double basis[3] = {1.0, std::cos(w * k), std::sin(w * k)};
        for (int i = 0; i < 3; ++i) {
            v[i] += basis[i] * x[k];
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis[i] * basis[j];
        }
    }
    // Gaussian elimination on the 3x3 normal equations.
    for (int i = 0; i < 3; ++i)
        for (int r = i + 1; r < 3; ++r) {
            // There is no pivoting, so the three basis columns must be independent: at least three
            // samples, and a frequency other than 0 or half the sample rate.
            const double f = m[r][i] / m[i][i];
            for (int c = i; c < 3; ++c)
                m[r][c] -= f * m[i][c];
            v[r] -= f * v[i];
        }
    double p[3];
    for (int i = 2; i >= 0; --i) {
        p[i] = v[i];
        for (int c = i + 1; c < 3; ++c)
            p[i] -= m[i][c] * p[c];
        p[i] /= m[i][i];
    }
    double sum = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double e = x[k] - (p[0] + p[1] * std::cos(w * k) + p[2] * std::sin(w * k));
        sum += e * e;
    }
    // The amplitude joins both parts: 3 and 4 give 5.
    return {std::hypot(p[1], p[2]), std::sqrt(sum / static_cast<double>(x.size()))};
}

double channelOneFrequency(const std::string& boardName) {
    if (boardName == "QxDemo 8-bit")
        return 10e6;
    if (boardName == "QxDemo 14-bit")
        return 2e6;
    return 1e6;
}

} // namespace zarn::test
