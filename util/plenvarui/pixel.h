#pragma once

// A coordinate computed in floating point, made a pixel position. Values far outside any
// window (and NaN from a float sample) are held at +-2^30, which every drawing call clips,
// rather than converted out of the range of int.

namespace plenvarui {

inline int pixelOf(double v) {
    constexpr double kLimit = double(1 << 30);
    if (v >= -kLimit && v <= kLimit)
        return int(v);
    return v > 0 ? int(kLimit) : -int(kLimit);
}

} // namespace plenvarui
