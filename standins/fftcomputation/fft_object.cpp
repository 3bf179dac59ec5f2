/*
 * Turns the current record of the input buffer into a dB spectrum in the output buffer. Compute
 * reads the record's scaling into a Source, transform converts and windows the samples and gets
 * the bin powers, these join the average, and writeOutput converts the result to levels. Averages
 * are formed from powers; dB appears only in what is written. A changed window, length, level
 * type, mode, offset or input buffer drops the average, so that spectra of different settings are
 * not mixed. The private helpers rely on the caller holding lock_, which is not recursive.
 */
#include "standins/fftcomputation/fft_object.h"

#include "scope/stdzarn/sample_math.h"

#include <algorithm>
#include <cstring>

namespace fftc {
namespace {

constexpr LONGLONG kMinPoints = 16;
constexpr LONGLONG kMaxPoints = 16777216;
constexpr LONG kMaxAverage = 1024;

// Samples 0 ... available-1 of `read` (volts) times the window, zeros up to n.
template <typename Real, typename Read>
void load(Real* x, const double* window, int64_t available, int64_t n, Read read) {
    for (int64_t i = 0; i < available; ++i)
        x[i] = static_cast<Real>(read(i) * window[i]);
    std::fill(x + available, x + n, Real(0));
}

// Copies the bytes out instead of casting the pointer, so the address needs no particular
// alignment for Stored.
template <typename Stored> Stored storedAt(const uint8_t* data, int64_t i) {
    Stored v;
    std::memcpy(&v, data + sizeof(Stored) * static_cast<size_t>(i), sizeof(Stored));
    return v;
}

// The source types that a single-precision transform reads without loss worth the name.
bool narrow(dataType type) {
    return type == dtBit || type == dtInt8 || type == dtInt12 || type == dtInt16;
}

// A null object gives S_OK with an empty pointer, which is how a caller detaches a buffer; Compute
// then returns E_FAIL.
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

// Emptying the sum and the set count makes the next Compute begin a new average; the settings stay
// as they are.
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
    // Adjusted before the comparison, so putting 9 while window 5 is set keeps the average.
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
    // No restart here: a running average drops its surplus spectra at the next Compute, and a set
    // that already holds the new count or more is followed by a new one.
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
    // Stored only after the interface query succeeded, so a refused object leaves the old buffer
    // in place.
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
    // Putting the same buffer again keeps the average, and so does refilling it with a new record.
    if (b.get() != input_.get())
        restartAverage();
    input_ = b;
    inputObject_ = zarn::com::ComPtr<IDispatch>(buffer);
    return S_OK;
}

// What one Compute needs to know of the input record. The bytes are the buffer's own memory,
// borrowed and not owned, so a Source must not outlive the call that read it.
struct FftComputation::Source {
    const uint8_t* bytes = nullptr;
    dataType type = dtInt32;
    int64_t size = 0;
    double resolution = 1, min = 0, max = 0;
    bool direct = true;
    double fullScale = 1, rate = 0;
};

bool FftComputation::readSource(Source& source) {
    LONGLONG size = 0;
    dataType type = dtInt32;
    LONG resolution = 1, polarity = 1;
    double min = 0, max = 0, start = 0, finish = 0;
    LONG_PTR data = 0;
    // An empty record or a null data address ends the computation before the average is touched.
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
    // Half the span: limits of -1 V and 1 V give 1 V, the sine amplitude that reads 0 dBfs.
    source.fullScale = (max - min) / 2;
    // 1000 samples over 1 ms give 1 MHz. A span that is not positive gives 0, and the written
    // frequency axis then ends at 0.
    source.rate = finish > start ? static_cast<double>(size) / (finish - start) : 0;
    source.bytes = reinterpret_cast<const uint8_t*>(data);
    source.type = type;
    source.size = size;
    source.resolution = resolution;
    source.min = min;
    source.max = max;
    source.direct = polarity != 0;
    return true;
}

// Reads `NumPoints` samples from `Offset` (zeros past the record's end) in volts as the
// waveform server scales each sample type, windows them and runs the transform.
template <typename Real>
bool FftComputation::transform(RealTransform<Real>& t, const Source& source) {
    const int64_t n = points_;
    Real* x = t.input(static_cast<size_t>(n));
    if (x == nullptr)
        return false;
    // The window depends only on type and length, so it is rebuilt when either changes;
    // windowType_ starts at -1, which matches no window and forces the first build.
    if (windowType_ != window_ || windowValues_.size() != static_cast<size_t>(n)) {
        windowValues_ = windowFunction(window_, static_cast<size_t>(n));
        windowType_ = window_;
    }
    const double* w = windowValues_.data();
    // With 96 samples, offset 10 and n = 100 this is 86, and load adds 14 zeros; an offset past
    // the end gives 0 and an input of zeros alone.
    const int64_t available = std::clamp<int64_t>(source.size - offset_, 0, n);
    const uint8_t* at = source.bytes;
    const double res = source.resolution, min = source.min, max = source.max;
    const bool direct = source.direct;
    auto level = [=](double code) { return stdzarn::sampleToLevel(res, min, max, code, direct); };
    const int64_t o = offset_;
    switch (source.type) {
    case dtInt8:
        // These bytes are unsigned with 128 in the middle: 128 becomes code 0 and 0 becomes -128.
        load(x, w, available, n, [&](int64_t i) {
            return level(static_cast<double>(static_cast<int>(at[o + i]) - 128));
        });
        break;
    case dtInt12:
    case dtInt16:
        load(x, w, available, n, [&](int64_t i) { return level(storedAt<int16_t>(at, o + i)); });
        break;
    case dtInt64:
        load(x, w, available, n,
             [&](int64_t i) { return level(static_cast<double>(storedAt<int64_t>(at, o + i))); });
        break;
    // Floating-point samples are taken as volts already, so they bypass level.
    case dtFloat:
        load(x, w, available, n,
             [&](int64_t i) { return static_cast<double>(storedAt<float>(at, o + i)); });
        break;
    case dtDouble:
        load(x, w, available, n, [&](int64_t i) { return storedAt<double>(at, o + i); });
        break;
    default: // the 32-bit integer forms
        load(x, w, available, n, [&](int64_t i) { return level(storedAt<int32_t>(at, o + i)); });
        break;
    }
    t.forward();
    binPowers(t, powers_);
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
    // Bins lie rate / points apart and the finish is one bin past the last: 513 bins of 1024
    // points at 1 MHz end at 500976.5625 Hz.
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
    Source source;
    if (!readSource(source))
        return E_FAIL;
    const bool done = narrow(source.type) ? transform(single_, source) : transform(double_, source);
    if (!done)
        return E_FAIL;
    if (sum_.size() != powers_.size())
        restartAverage();
    // With count_ at 3, successive calls write the mean of 1, 2 and 3 spectra and the fourth
    // starts over; with count_ at 1 each call comes through here.
    if (!running_ && (inSet_ == 0 || inSet_ >= count_)) {
        // A set begins: its first spectrum is its sum, kept without a pass of its own.
        sum_.swap(powers_);
        inSet_ = averaged_ = 1;
        return writeOutput(sum_, source.fullScale, source.rate);
    }
    // Only a running average gets here with an empty sum; a set has put its first spectrum there
    // above.
    if (sum_.empty())
        sum_.assign(powers_.size(), 0.0);
    if (running_) {
        recent_.push_back(powers_);
        for (size_t k = 0; k < powers_.size(); ++k)
            sum_[k] += powers_[k];
        // A loop, because count_ may have been lowered since the last call: from 10 to 3, with 11
        // spectra now held, eight leave at once.
        while (recent_.size() > static_cast<size_t>(count_)) {
            const std::vector<double>& old = recent_.front();
            for (size_t k = 0; k < old.size(); ++k)
                sum_[k] -= old[k];
            recent_.pop_front();
        }
        averaged_ = static_cast<LONG>(recent_.size());
    } else {
        for (size_t k = 0; k < powers_.size(); ++k)
            sum_[k] += powers_[k];
        averaged_ = ++inSet_;
    }
    if (averaged_ > 1) {
        const double d = averaged_;
        // Adding spectra and later subtracting them can leave a tiny negative rounding error where
        // the power is near zero, hence the limit at 0.
        for (size_t k = 0; k < powers_.size(); ++k)
            powers_[k] = std::max(sum_[k] / d, 0.0);
    }
    return writeOutput(powers_, source.fullScale, source.rate);
}

} // namespace fftc
