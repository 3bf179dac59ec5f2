/*
 * Hands out FFTW work arrays and runs real-to-complex transforms in float or double.
 * RealTransform::input finds the plan for its length and sizes both arrays, the caller fills the
 * samples, and forward runs the plan on them; input must therefore come first, and output has
 * meaning only after forward. Plans sit in one static table per precision, while the arrays belong
 * to each RealTransform.
 */
#include "standins/fftcomputation/fft_core.h"

#include <fftw3.h>
#include <map>
#include <mutex>

namespace fftc {
namespace {

// FFTW's planner is not safe from several threads: every plan is made under this lock.
std::mutex& plannerLock() {
    static std::mutex m;
    return m;
}

template <typename Real> struct Fftw;
template <> struct Fftw<float> {
    using Plan = fftwf_plan;
    static Plan make(size_t n) {
        float* in = fftwf_alloc_real(n);
        fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
        // FFTW_ESTIMATE plans without measuring, so these arrays only lend their alignment and can
        // be freed at once; run later supplies others allocated alike.
        Plan p = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
        fftwf_free(out);
        fftwf_free(in);
        return p;
    }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
    static void run(const void* p, float* in, float* out) {
        fftwf_execute_dft_r2c(static_cast<Plan>(const_cast<void*>(p)), in,
                              reinterpret_cast<fftwf_complex*>(out));
    }
};
template <> struct Fftw<double> {
    using Plan = fftw_plan;
    static Plan make(size_t n) {
        double* in = fftw_alloc_real(n);
        fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
        Plan p = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
        fftw_free(out);
        fftw_free(in);
        return p;
    }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
    static void run(const void* p, double* in, double* out) {
        fftw_execute_dft_r2c(static_cast<Plan>(const_cast<void*>(p)), in,
                             reinterpret_cast<fftw_complex*>(out));
    }
};

// The plans of one precision, one per length, destroyed when the library goes.
template <typename Real> class KeptPlans {
public:
    ~KeptPlans() {
        for (auto& [n, plan] : plans_)
            Fftw<Real>::destroy(plan);
    }
    const void* get(size_t n) {
        // The lock covers the lookup too, since another thread may be inserting into the map.
        std::lock_guard guard(plannerLock());
        auto found = plans_.find(n);
        if (found == plans_.end())
            found = plans_.emplace(n, Fftw<Real>::make(n)).first;
        return found->second;
    }

private:
    std::map<size_t, typename Fftw<Real>::Plan> plans_;
};

} // namespace

template <typename T> void AlignedArray<T>::resize(size_t n) {
    if (n == size_)
        return;
    // Freed before the new allocation, so old contents are lost; a failed allocation leaves size 0
    // and the next call tries again.
    release(data_);
    data_ = n == 0 ? nullptr : static_cast<T*>(fftw_malloc(n * sizeof(T)));
    size_ = data_ != nullptr ? n : 0;
}

template <typename T> void AlignedArray<T>::release(T* p) {
    if (p != nullptr)
        fftw_free(p);
}

template <typename Real> const void* keptPlan(size_t n) {
    static KeptPlans<Real> plans;
    return plans.get(n);
}

template <typename Real> Real* RealTransform<Real>::input(size_t n) {
    // An unchanged length skips the lookup and its lock.
    if (n != n_) {
        plan_ = keptPlan<Real>(n);
        n_ = n;
    }
    in_.resize(n);
    // The result needs n/2 + 1 complex bins of two reals each: 18 reals for n = 16 as for n = 17.
    out_.resize(2 * (n / 2 + 1));
    if (plan_ == nullptr || in_.data() == nullptr || out_.data() == nullptr)
        return nullptr;
    return in_.data();
}

template <typename Real> void RealTransform<Real>::forward() {
    if (plan_ != nullptr && n_ > 0)
        Fftw<Real>::run(plan_, in_.data(), out_.data());
}

template class AlignedArray<float>;
template class AlignedArray<double>;
template class RealTransform<float>;
template class RealTransform<double>;
template const void* keptPlan<float>(size_t);
template const void* keptPlan<double>(size_t);

} // namespace fftc
