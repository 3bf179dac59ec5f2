#pragma once
// Discrete Fourier transforms of any length: radix-2 for powers of two, Bluestein's chirp
// transform on a power-of-two convolution otherwise, and the half-length transform of real
// input. A plan per length is made once and kept; plans are read-only after they are made,
// so several threads may run one at a time each with its own work area.

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace fftc {

using Complex = std::complex<double>;

class ComplexPlan {
public:
    explicit ComplexPlan(size_t n);
    size_t size() const { return n_; }
    // In place, forward (exponent -2 pi i k n / N). `work` is resized as needed.
    void forward(Complex* data, std::vector<Complex>& work) const;

private:
    void radix2(Complex* data) const;
    void passes(Complex* data, size_t count, size_t first, size_t last) const;
    size_t n_;
    bool power2_;
    std::vector<Complex> twiddles_;  // radix-2: the factors of every stage
    std::vector<uint32_t> reversed_; // radix-2: bit-reversed index
    // Bluestein
    std::vector<Complex> chirp_;  // exp(-pi i k^2 / n)
    std::vector<Complex> kernel_; // transform of the conjugate chirp, length m
    std::shared_ptr<const ComplexPlan> inner_;
};

// The spectrum X[0 ... n/2] of n real samples.
class RealPlan {
public:
    explicit RealPlan(size_t n);
    size_t size() const { return n_; }
    void forward(const double* input, Complex* output, std::vector<Complex>& work,
                 std::vector<Complex>& innerWork) const;

private:
    size_t n_;
    std::shared_ptr<const ComplexPlan> half_; // even n
    std::shared_ptr<const ComplexPlan> full_; // odd n
    std::vector<Complex> twiddles_;           // exp(-2 pi i k / n), k <= n / 2
};

// The plans of this process, one per length, made under one lock and kept.
std::shared_ptr<const ComplexPlan> complexPlan(size_t n);
std::shared_ptr<const RealPlan> realPlan(size_t n);

} // namespace fftc
