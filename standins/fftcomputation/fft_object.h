#pragma once
// The FFT computation object: its settings, the buffers it reads and writes, and the power
// average of the spectra it computed, all under one lock (it is made on one thread and used
// on another).

#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"
#include "scope/stdzarn/stdzarn.h"
#include "standins/fftcomputation/fftcomputation.h"
#include "standins/fftcomputation/spectrum.h"

#include <deque>
#include <mutex>
#include <vector>

namespace fftc {

class FftComputation final : public zarn::com::ObjectBase<zarn::com::DualImpl<IFftComputation>> {
public:
    HRESULT get_WindowType(LONG* value) override;
    HRESULT put_WindowType(LONG value) override;
    HRESULT get_OutputBuffer(IDispatch** buffer) override;
    HRESULT put_OutputBuffer(IDispatch* buffer) override;
    HRESULT get_NumPoints(LONGLONG* value) override;
    HRESULT put_NumPoints(LONGLONG value) override;
    HRESULT get_FftType(LONG* value) override;
    HRESULT put_FftType(LONG value) override;
    HRESULT get_InputBuffer(IDispatch** buffer) override;
    HRESULT put_InputBuffer(IDispatch* buffer) override;
    HRESULT get_RunningAverage(LONG* value) override;
    HRESULT put_RunningAverage(LONG value) override;
    HRESULT get_AverageCount(LONG* value) override;
    HRESULT put_AverageCount(LONG value) override;
    HRESULT ResetAverage() override;
    HRESULT get_AveragedCount(LONG* value) override;
    HRESULT get_BinCount(LONGLONG* value) override;
    HRESULT get_Offset(LONGLONG* value) override;
    HRESULT put_Offset(LONGLONG value) override;
    HRESULT Compute() override;

private:
    template <typename T> HRESULT read(T* out, const T& field);
    void restartAverage(); // the lock is held
    struct Source;
    bool readSource(Source& source);
    template <typename Real> bool transform(RealTransform<Real>& t, const Source& source);
    HRESULT writeOutput(const std::vector<double>& powers, double fullScale, double rate);

    std::mutex lock_;
    LONG window_ = 5;
    LONG type_ = 0;
    LONGLONG points_ = 1024;
    LONGLONG offset_ = 0;
    LONG count_ = 1;
    LONG running_ = 0;
    zarn::com::ComPtr<IDispatch> inputObject_, outputObject_;
    zarn::com::ComPtr<IZarnBuffer> input_, output_;

    // The power average: the last spectra (running) or the sum of the set.
    std::deque<std::vector<double>> recent_;
    std::vector<double> sum_;
    LONG inSet_ = 0;
    LONG averaged_ = 0;

    // Work areas kept from one computation to the next.
    std::vector<double> windowValues_;
    int windowType_ = -1;
    std::vector<double> powers_;
    RealTransform<float> single_; // sources of at most 16 bits
    RealTransform<double> double_;
};

} // namespace fftc
