#include "standins/fftcomputation/fft_object.h"

#include "scope/stdzarn/sample_math.h"

#include <algorithm>
#include <cstring>

namespace fftc {
namespace {

constexpr LONGLONG kMinPoints = 16;
constexpr LONGLONG kMaxPoints = 16777216;
constexpr LONG kMaxAverage = 1024;

// The sample at `i` in volts, as the waveform server scales its sample types.
template <typename Level> double volts(const uint8_t* data, dataType type, int64_t i, Level level) {
    switch (type) {
    case dtInt8:
        return level(static_cast<double>(static_cast<int>(data[i]) - 128));
    case dtInt12:
    case dtInt16: {
        int16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        return level(v);
    }
    case dtInt64: {
        int64_t v;
        std::memcpy(&v, data + 8 * i, 8);
        return level(static_cast<double>(v));
    }
    case dtFloat: {
        float v;
        std::memcpy(&v, data + 4 * i, 4);
        return v;
    }
    case dtDouble: {
        double v;
        std::memcpy(&v, data + 8 * i, 8);
        return v;
    }
    default: { // the 32-bit integer forms
        int32_t v;
        std::memcpy(&v, data + 4 * i, 4);
        return level(v);
    }
    }
}

HRESULT bufferOf(IDispatch* object, zarn::com::ComPtr<IZarnBuffer>& out) {
    out.reset();
    if (object == nullptr)
        return S_OK;
    return object->QueryInterface(__uuidof(IZarnBuffer), out.outVoid());
}

} // namespace

template <typename T> HRESULT FftComputation::read(T* out, const T& field) {
    if (!out)
        return E_POINTER;
    std::lock_guard guard(lock_);
    *out = field;
    return S_OK;
}

void FftComputation::restartAverage() {
    recent_.clear();
    sum_.clear();
    inSet_ = 0;
    averaged_ = 0;
}

HRESULT FftComputation::get_WindowType(LONG* value) {
    return read(value, window_);
}
HRESULT FftComputation::put_WindowType(LONG value) {
    std::lock_guard guard(lock_);
    const LONG w = value >= 0 && value < kWindowCount ? value : 5;
    if (w != window_)
        restartAverage();
    window_ = w;
    return S_OK;
}
HRESULT FftComputation::get_NumPoints(LONGLONG* value) {
    return read(value, points_);
}
HRESULT FftComputation::put_NumPoints(LONGLONG value) {
    std::lock_guard guard(lock_);
    const LONGLONG n = std::clamp(value, kMinPoints, kMaxPoints);
    if (n != points_)
        restartAverage();
    points_ = n;
    return S_OK;
}
HRESULT FftComputation::get_FftType(LONG* value) {
    return read(value, type_);
}
HRESULT FftComputation::put_FftType(LONG value) {
    std::lock_guard guard(lock_);
    const LONG t = value >= 0 && value <= 2 ? value : 0;
    if (t != type_)
        restartAverage();
    type_ = t;
    return S_OK;
}
HRESULT FftComputation::get_RunningAverage(LONG* value) {
    return read(value, running_);
}
HRESULT FftComputation::put_RunningAverage(LONG value) {
    std::lock_guard guard(lock_);
    const LONG r = value != 0 ? 1 : 0;
    if (r != running_)
        restartAverage();
    running_ = r;
    return S_OK;
}
HRESULT FftComputation::get_AverageCount(LONG* value) {
    return read(value, count_);
}
HRESULT FftComputation::put_AverageCount(LONG value) {
    std::lock_guard guard(lock_);
    count_ = std::clamp<LONG>(value, 1, kMaxAverage);
    return S_OK;
}
HRESULT FftComputation::ResetAverage() {
    std::lock_guard guard(lock_);
    restartAverage();
    return S_OK;
}
HRESULT FftComputation::get_AveragedCount(LONG* value) {
    return read(value, averaged_);
}
HRESULT FftComputation::get_BinCount(LONGLONG* value) {
    if (!value)
        return E_POINTER;
    std::lock_guard guard(lock_);
    *value = points_ / 2 + 1;
    return S_OK;
}
HRESULT FftComputation::get_Offset(LONGLONG* value) {
    return read(value, offset_);
}
HRESULT FftComputation::put_Offset(LONGLONG value) {
    std::lock_guard guard(lock_);
    const LONGLONG o = std::max<LONGLONG>(value, 0);
    if (o != offset_)
        restartAverage();
    offset_ = o;
    return S_OK;
}

HRESULT FftComputation::get_OutputBuffer(IDispatch** buffer) {
    if (!buffer)
        return E_POINTER;
    std::lock_guard guard(lock_);
    return outputObject_.copyTo(buffer);
}
HRESULT FftComputation::put_OutputBuffer(IDispatch* buffer) {
    std::lock_guard guard(lock_);
    zarn::com::ComPtr<IZarnBuffer> b;
    const HRESULT hr = bufferOf(buffer, b);
    if (FAILED(hr))
        return hr;
    output_ = b;
    outputObject_ = zarn::com::ComPtr<IDispatch>(buffer);
    return S_OK;
}
HRESULT FftComputation::get_InputBuffer(IDispatch** buffer) {
    if (!buffer)
        return E_POINTER;
    std::lock_guard guard(lock_);
    return inputObject_.copyTo(buffer);
}
HRESULT FftComputation::put_InputBuffer(IDispatch* buffer) {
    std::lock_guard guard(lock_);
    zarn::com::ComPtr<IZarnBuffer> b;
    const HRESULT hr = bufferOf(buffer, b);
    if (FAILED(hr))
        return hr;
    if (b.get() != input_.get())
        restartAverage();
    input_ = b;
    inputObject_ = zarn::com::ComPtr<IDispatch>(buffer);
    return S_OK;
}

bool FftComputation::readInput(std::vector<double>& x, double& fullScale, double& rate) {
    LONGLONG size = 0;
    dataType type = dtInt32;
    LONG resolution = 1, polarity = 1;
    double min = 0, max = 0, start = 0, finish = 0;
    LONG_PTR data = 0;
    if (FAILED(input_->get_Size(&size)) || size <= 0 || FAILED(input_->get_Data(&data)) ||
        data == 0)
        return false;
    input_->get_Type(&type);
    input_->get_Resolution(&resolution);
    input_->get_Polarity(&polarity);
    input_->get_Min(&min);
    input_->get_Max(&max);
    input_->get_Start(&start);
    input_->get_Finish(&finish);
    fullScale = (max - min) / 2;
    rate = finish > start ? static_cast<double>(size) / (finish - start) : 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const double res = resolution;
    const bool direct = polarity != 0;
    auto level = [&](double code) { return stdzarn::sampleToLevel(res, min, max, code, direct); };
    const int64_t n = points_;
    x.assign(static_cast<size_t>(n), 0.0); // zeros past the record's end
    const int64_t available = std::clamp<int64_t>(size - offset_, 0, n);
    for (int64_t i = 0; i < available; ++i)
        x[static_cast<size_t>(i)] = volts(bytes, type, offset_ + i, level);
    return true;
}

HRESULT FftComputation::writeOutput(const std::vector<double>& powers, double fullScale,
                                    double rate) {
    const auto count = static_cast<LONGLONG>(powers.size());
    if (FAILED(output_->put_Type(dtDouble)) || FAILED(output_->put_Records(1)) ||
        FAILED(output_->put_Size(count)))
        return E_FAIL;
    LONG_PTR base = 0;
    if (FAILED(output_->get_BaseData(&base)) || base == 0)
        return E_FAIL;
    auto* out = reinterpret_cast<double*>(base);
    for (LONGLONG k = 0; k < count; ++k)
        out[k] = powerToDb(powers[static_cast<size_t>(k)], type_, fullScale);
    output_->put_Start(0);
    output_->put_Finish(static_cast<double>(count) * rate / static_cast<double>(points_));
    output_->InUnits(zarn::com::Bstr("dB").get(), 1.0);
    output_->put_Min(-160);
    output_->put_Max(40);
    output_->BufferChanged();
    return S_OK;
}

HRESULT FftComputation::Compute() {
    std::lock_guard guard(lock_);
    if (!input_ || !output_)
        return E_FAIL;
    double fullScale = 1, rate = 0;
    if (!readInput(samples_, fullScale, rate))
        return E_FAIL;
    if (windowType_ != window_ || windowValues_.size() != samples_.size()) {
        windowValues_ = windowFunction(window_, samples_.size());
        windowType_ = window_;
    }
    binPowers(samples_, windowValues_, powers_, bins_, work_, innerWork_);
    if (sum_.size() != powers_.size())
        restartAverage();
    if (sum_.empty())
        sum_.assign(powers_.size(), 0.0);
    if (running_) {
        recent_.push_back(powers_);
        for (size_t k = 0; k < powers_.size(); ++k)
            sum_[k] += powers_[k];
        while (recent_.size() > static_cast<size_t>(count_)) {
            const std::vector<double>& old = recent_.front();
            for (size_t k = 0; k < old.size(); ++k)
                sum_[k] -= old[k];
            recent_.pop_front();
        }
        averaged_ = static_cast<LONG>(recent_.size());
    } else {
        if (inSet_ >= count_) { // the set is complete: a new one begins
            std::fill(sum_.begin(), sum_.end(), 0.0);
            inSet_ = 0;
        }
        for (size_t k = 0; k < powers_.size(); ++k)
            sum_[k] += powers_[k];
        averaged_ = ++inSet_;
    }
    if (averaged_ > 1) {
        const double d = averaged_;
        for (size_t k = 0; k < powers_.size(); ++k)
            powers_[k] = std::max(sum_[k] / d, 0.0);
    }
    return writeOutput(powers_, fullScale, rate);
}

} // namespace fftc
