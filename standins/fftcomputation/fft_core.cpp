#include "standins/fftcomputation/fft_core.h"

#include <algorithm>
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
        // Per stage, contiguous: stage `len` holds exp(-2 pi i j / len), j < len / 2, from
        // offset len / 2 - 1, so every pass reads its factors in order.
        twiddles_.resize(n > 1 ? n - 1 : 0);
        for (size_t len = 2; len <= n; len <<= 1)
            for (size_t j = 0; j < len / 2; ++j)
                twiddles_[len / 2 - 1 + j] =
                    unit(-static_cast<double>(j) / static_cast<double>(len));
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

namespace {

// One pass of butterflies of span `len` over a[0 ... count), factors w in order.
inline void butterflies(Complex* a, size_t count, size_t len, const Complex* w) {
    const size_t half = len / 2;
    auto* d = reinterpret_cast<double*>(a);
    const auto* f = reinterpret_cast<const double*>(w);
    for (size_t i = 0; i < count; i += len) {
        double* lo = d + 2 * i;
        double* hi = lo + 2 * half;
        for (size_t j = 0; j < half; ++j) {
            const double wr = f[2 * j], wi = f[2 * j + 1];
            const double hr = hi[2 * j], hiI = hi[2 * j + 1];
            const double tr = wr * hr - wi * hiI;
            const double ti = wr * hiI + wi * hr;
            hi[2 * j] = lo[2 * j] - tr;
            hi[2 * j + 1] = lo[2 * j + 1] - ti;
            lo[2 * j] += tr;
            lo[2 * j + 1] += ti;
        }
    }
}

// Two passes at once, spans `len` and 2 len: four values per step stay in registers.
inline void butterflyPairs(Complex* a, size_t count, size_t len, const Complex* w1,
                           const Complex* w2) {
    const size_t q = len / 2;
    auto* d = reinterpret_cast<double*>(a);
    const auto* f1 = reinterpret_cast<const double*>(w1);
    const auto* f2 = reinterpret_cast<const double*>(w2);
    for (size_t i = 0; i < count; i += 2 * len) {
        double* p0 = d + 2 * i;
        double* p1 = p0 + 2 * q;
        double* p2 = p1 + 2 * q;
        double* p3 = p2 + 2 * q;
        for (size_t j = 0; j < q; ++j) {
            const size_t r = 2 * j, m = r + 1;
            const double w1r = f1[r], w1i = f1[m];
            const double w2r = f2[r], w2i = f2[m];
            const double w3r = f2[2 * q + r], w3i = f2[2 * q + m];
            // span len: (0, 1) and (2, 3)
            double tr = w1r * p1[r] - w1i * p1[m], ti = w1r * p1[m] + w1i * p1[r];
            const double b0r = p0[r] + tr, b0i = p0[m] + ti;
            const double b1r = p0[r] - tr, b1i = p0[m] - ti;
            tr = w1r * p3[r] - w1i * p3[m];
            ti = w1r * p3[m] + w1i * p3[r];
            const double b2r = p2[r] + tr, b2i = p2[m] + ti;
            const double b3r = p2[r] - tr, b3i = p2[m] - ti;
            // span 2 len: (0, 2) and (1, 3)
            tr = w2r * b2r - w2i * b2i;
            ti = w2r * b2i + w2i * b2r;
            p0[r] = b0r + tr;
            p0[m] = b0i + ti;
            p2[r] = b0r - tr;
            p2[m] = b0i - ti;
            tr = w3r * b3r - w3i * b3i;
            ti = w3r * b3i + w3i * b3r;
            p1[r] = b1r + tr;
            p1[m] = b1i + ti;
            p3[r] = b1r - tr;
            p3[m] = b1i - ti;
        }
    }
}

} // namespace

// The passes of spans first ... last (powers of two) over blocks of `count`.
void ComplexPlan::passes(Complex* a, size_t count, size_t first, size_t last) const {
    size_t len = first;
    for (; len * 2 <= last; len <<= 2)
        butterflyPairs(a, count, len, twiddles_.data() + len / 2 - 1, twiddles_.data() + len - 1);
    if (len <= last)
        butterflies(a, count, len, twiddles_.data() + len / 2 - 1);
}

void ComplexPlan::radix2(Complex* a) const {
    const size_t n = n_;
    for (size_t i = 0; i < n; ++i)
        if (i < reversed_[i])
            std::swap(a[i], a[reversed_[i]]);
    // The short spans block by block while a block stays in the cache, the long ones after.
    constexpr size_t kBlock = 2048;
    const size_t block = std::min(n, kBlock);
    for (size_t start = 0; start < n; start += block)
        passes(a + start, block, 2, block);
    if (block < n)
        passes(a, n, block * 2, n);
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
    std::copy(x, x + 2 * h, reinterpret_cast<double*>(work.data())); // z[m] = x[2m] + i x[2m+1]
    half_->forward(work.data(), innerWork);
    const auto* z = reinterpret_cast<const double*>(work.data());
    const auto* w = reinterpret_cast<const double*>(twiddles_.data());
    auto* o = reinterpret_cast<double*>(out);
    for (size_t k = 0; k <= h; ++k) {
        const size_t a = k == h ? 0 : k;     // Z[k mod h]
        const size_t b = k == 0 ? 0 : h - k; // Z[(h - k) mod h], conjugated below
        const double zr = z[2 * a], zi = z[2 * a + 1];
        const double cr = z[2 * b], ci = -z[2 * b + 1];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double dr = zr - cr, di = zi - ci;
        const double orr = 0.5 * di, oi = -0.5 * dr; // (Z - conj) / 2i
        o[2 * k] = er + w[2 * k] * orr - w[2 * k + 1] * oi;
        o[2 * k + 1] = ei + w[2 * k] * oi + w[2 * k + 1] * orr;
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
