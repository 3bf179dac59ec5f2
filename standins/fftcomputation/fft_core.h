#pragma once
// Transforms of real samples on FFTW: single precision for sources of at most 16 bits, double
// above. One plan per length and precision is made once, under one lock, and kept; a plan is
// run on each caller's own arrays (FFTW's new-array execute, safe from several threads), so
// every object keeps its own work area.

#include <cstddef>
#include <type_traits>

namespace fftc {

// An array in FFTW's own alignment, the alignment the kept plans were made for.
template <typename T> class AlignedArray {
public:
    AlignedArray() = default;
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    ~AlignedArray() { release(data_); }
    // Room for `n` elements; the contents are undefined after a change of size.
    void resize(size_t n);
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }

private:
    static void release(T* p);
    T* data_ = nullptr;
    size_t size_ = 0;
};

// The forward transform X[k] = sum x[j] exp(-2 pi i j k / n), k = 0 ... n/2, of n real
// samples, in float or double.
template <typename Real> class RealTransform {
    static_assert(std::is_same_v<Real, float> || std::is_same_v<Real, double>);

public:
    // The `n` samples to fill before `forward`; null when no room or plan could be had.
    Real* input(size_t n);
    size_t size() const { return n_; }
    void forward();
    // Bin k: real part at [2 k], imaginary part at [2 k + 1].
    const Real* output() const { return out_.data(); }

private:
    const void* plan_ = nullptr;
    size_t n_ = 0;
    AlignedArray<Real> in_, out_;
};

// The kept plan of `n` points in the precision of `Real`: the same on every call.
template <typename Real> const void* keptPlan(size_t n);

} // namespace fftc
