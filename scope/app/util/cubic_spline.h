#pragma once
// The natural cubic spline through integer points (second derivative 0 at both ends), used
// to draw traces whose samples are sparser than the pixel columns.

#include <cstdint>

struct SplinePoint {
    int32_t x, y;
};

// Coefficients of one segment: a + b t + c t^2 + d t^3 with t = x - x_i.
struct CubicCoefficients {
    double a, b, c, d;
};

// Fills `segments` coefficient records for the points p[0] .. p[segments]. False (nothing
// computed) when the work memory cannot be had or there is no segment.
bool ComputeCubicSpline(const SplinePoint* points, int segments, CubicCoefficients* out);

// Horner's scheme.
inline double EvaluateCubic(const CubicCoefficients& k, double t) {
    return ((k.d * t + k.c) * t + k.b) * t + k.a;
}
