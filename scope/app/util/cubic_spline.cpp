#include "scope/app/util/cubic_spline.h"

#include <cmath>
#include <new>
#include <vector>

bool ComputeCubicSpline(const SplinePoint* p, int n, CubicCoefficients* out) {
    if (n < 1 || p == nullptr || out == nullptr)
        return false;
    std::vector<double> h, diag, rhs, c;
    try {
        h.resize(n);
        diag.resize(n + 1);
        rhs.resize(n + 1);
        c.assign(n + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < n; ++i)
        h[i] = static_cast<double>(p[i + 1].x) - p[i].x;
    // The slope of a segment; a zero-width segment (two points in one column) has none and
    // is drawn as the constant of its first point.
    auto slope = [&](int i) { return h[i] == 0 ? 0.0 : (p[i + 1].y - p[i].y) / h[i]; };
    // Tridiagonal system of the inner second-derivative terms, c_0 = c_n = 0.
    for (int i = 1; i < n; ++i) {
        diag[i] = 2 * (h[i - 1] + h[i]);
        rhs[i] = 3 * (slope(i) - slope(i - 1));
    }
    for (int i = 2; i < n; ++i) {
        double factor = diag[i - 1] == 0 ? 0 : h[i - 1] / diag[i - 1];
        if (std::fabs(factor) <= 1e-20)
            factor = 0;
        diag[i] -= factor * h[i - 1];
        rhs[i] -= factor * rhs[i - 1];
    }
    for (int i = n - 1; i >= 1; --i)
        c[i] = diag[i] == 0 ? 0 : (rhs[i] - h[i] * c[i + 1]) / diag[i];
    for (int i = 0; i < n; ++i) {
        out[i].a = p[i].y;
        if (h[i] == 0) {
            out[i].b = out[i].c = out[i].d = 0;
            continue;
        }
        out[i].b = slope(i) - h[i] * (c[i + 1] + 2 * c[i]) / 3;
        out[i].c = c[i];
        out[i].d = (c[i + 1] - c[i]) / (3 * h[i]);
    }
    return true;
}
