#include "standins/fftcomputation/fft_core.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace fftc {
namespace {

bool isPowerOfTwo(size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

Complex unit(double turns) { // exp(2 pi i turns)
    const double a = 2 * std::numbers::pi * turns;
    return {std::cos(a), std::sin(a)};
}

std::mutex& planLock() {
    static std::mutex m;
    return m;
}

} // namespace

ComplexPlan::ComplexPlan(size_t n) : n_(n), power2_(isPowerOfTwo(n)) {
    if (power2_) {
        twiddles_.resize(n / 2);
        for (size_t k = 0; k < n / 2; ++k)
            twiddles_[k] = unit(-static_cast<double>(k) / static_cast<double>(n));
        reversed_.resize(n);
        unsigned bits = 0;
        while ((size_t{1} << bits) < n)
            ++bits;
        for (size_t i = 0; i < n; ++i) {
            size_t r = 0;
            for (unsigned b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);
            reversed_[i] = static_cast<uint32_t>(r);
        }
        return;
    }
    size_t m = 1;
    while (m < 2 * n - 1)
        m <<= 1;
    chirp_.resize(n);
    for (size_t k = 0; k < n; ++k) {
        // k^2 mod 2n keeps the angle exact for long transforms.
        const uint64_t k2 = (static_cast<uint64_t>(k) * k) % (2 * static_cast<uint64_t>(n));
        chirp_[k] = unit(-static_cast<double>(k2) / (2.0 * static_cast<double>(n)));
    }
    inner_ = std::make_shared<ComplexPlan>(m);
    kernel_.assign(m, Complex{});
    kernel_[0] = std::conj(chirp_[0]);
    for (size_t k = 1; k < n; ++k)
        kernel_[k] = kernel_[m - k] = std::conj(chirp_[k]);
    std::vector<Complex> unused;
    inner_->forward(kernel_.data(), unused);
}

void ComplexPlan::radix2(Complex* a) const {
    const size_t n = n_;
    for (size_t i = 0; i < n; ++i)
        if (i < reversed_[i])
            std::swap(a[i], a[reversed_[i]]);
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len / 2;
        const size_t step = n / len;
        for (size_t i = 0; i < n; i += len) {
            Complex* lo = a + i;
            Complex* hi = lo + half;
            for (size_t j = 0; j < half; ++j) {
                const Complex t = twiddles_[j * step] * hi[j];
                hi[j] = lo[j] - t;
                lo[j] += t;
            }
        }
    }
}

void ComplexPlan::forward(Complex* data, std::vector<Complex>& work) const {
    if (n_ <= 1)
        return;
    if (power2_) {
        radix2(data);
        return;
    }
    const size_t m = inner_->size();
    work.assign(m, Complex{});
    for (size_t k = 0; k < n_; ++k)
        work[k] = data[k] * chirp_[k];
    std::vector<Complex> none;
    inner_->forward(work.data(), none);
    for (size_t k = 0; k < m; ++k)
        work[k] = std::conj(work[k] * kernel_[k]); // inverse through the forward transform
    inner_->forward(work.data(), none);
    const double scale = 1.0 / static_cast<double>(m);
    for (size_t k = 0; k < n_; ++k)
        data[k] = chirp_[k] * std::conj(work[k]) * scale;
}

RealPlan::RealPlan(size_t n) : n_(n) {
    if (n % 2 == 0 && n >= 2) {
        half_ = complexPlan(n / 2);
        twiddles_.resize(n / 2 + 1);
        for (size_t k = 0; k <= n / 2; ++k)
            twiddles_[k] = unit(-static_cast<double>(k) / static_cast<double>(n));
    } else {
        full_ = complexPlan(n);
    }
}

void RealPlan::forward(const double* x, Complex* out, std::vector<Complex>& work,
                       std::vector<Complex>& innerWork) const {
    if (full_) {
        work.resize(n_);
        for (size_t i = 0; i < n_; ++i)
            work[i] = {x[i], 0.0};
        full_->forward(work.data(), innerWork);
        for (size_t k = 0; k <= n_ / 2; ++k)
            out[k] = work[k];
        return;
    }
    const size_t h = n_ / 2;
    work.resize(h);
    for (size_t m = 0; m < h; ++m)
        work[m] = {x[2 * m], x[2 * m + 1]};
    half_->forward(work.data(), innerWork);
    for (size_t k = 0; k <= h; ++k) {
        const Complex zk = work[k % h];
        const Complex zc = std::conj(work[(h - k) % h]);
        const Complex even = 0.5 * (zk + zc);
        const Complex odd = Complex(0, -0.5) * (zk - zc);
        out[k] = even + twiddles_[k] * odd;
    }
}

std::shared_ptr<const ComplexPlan> complexPlan(size_t n) {
    static std::map<size_t, std::shared_ptr<const ComplexPlan>> plans;
    {
        std::lock_guard guard(planLock());
        if (auto found = plans.find(n); found != plans.end())
            return found->second;
    }
    // Made outside the lock: a Bluestein plan asks for its own inner plan. Two threads that
    // race keep the first plan stored.
    auto made = std::make_shared<const ComplexPlan>(n);
    std::lock_guard guard(planLock());
    return plans.emplace(n, std::move(made)).first->second;
}

std::shared_ptr<const RealPlan> realPlan(size_t n) {
    static std::map<size_t, std::shared_ptr<const RealPlan>> plans;
    {
        std::lock_guard guard(planLock());
        if (auto found = plans.find(n); found != plans.end())
            return found->second;
    }
    auto made = std::make_shared<const RealPlan>(n);
    std::lock_guard guard(planLock());
    return plans.emplace(n, std::move(made)).first->second;
}

} // namespace fftc
