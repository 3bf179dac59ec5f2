/*
 * Computes the noise-free voltage of four waveforms at given instants and builds the generator for
 * a signal type. ApplyParameters turns configured millivolts, nanoseconds and percent into volts,
 * seconds and fractions. Derive then works out the periods, slopes and angular frequencies that
 * ValueAt and ValuesAt read, so it has to run after every change of a configured member. ValuesAt
 * passes the derived values to the vector kernels when they are available and otherwise calls
 * ValueAt once per instant. Noise stays out of these results; it sits in a table scaled by the
 * amplitude that ApplyParameters sets.
 */
#include "boards/userspace/qxdemo/signals.h"

#include "boards/userspace/qxdemo/signal_kernels.h"
#include "platform/system/clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::qxdemo {
namespace {

constexpr double kPi = std::numbers::pi;
// Edge and ring times are configured in nanoseconds.
constexpr double kNanosecond = 1e-9;

int32_t Read(const ParameterReader* read, std::string_view name, int32_t fallback) {
    return read != nullptr ? (*read)(name, fallback) : fallback;
}

// Dividing by 1000.0 keeps the fraction: 1500 gives 1.5, where an integer division would give 1.
double MillivoltsToVolts(int32_t mv) {
    return mv / 1000.0;
}

// Duty in percent: 0 counts as 1, above 99 as 99, negative values stay.
double DutyFraction(int32_t percent) {
    // A zero duty would make the rising part zero long, and the slopes derived from it divide by
    // that length.
    if (percent == 0)
        percent = 1;
    // At 100 percent nothing would be left for the second part of the period, and the triangle's
    // falling slope would divide by zero.
    if (percent > 99)
        percent = 99;
    return percent / 100.0;
}

} // namespace

// The table has its full size from the start, so SampleWithNoise can index it before the first
// RefillNoise and then adds zero.
CBaseSignal::CBaseSignal(std::string nodePath)
    : noise_(kNoiseTableSize, 0.0), nodePath_(std::move(nodePath)) {}

// Scales with the amplitude held at this moment, so a changed amplitude has no effect until the
// next refill. A draw of 0 gives minus the amplitude, 32767 gives plus the amplitude. The noise
// index is left where it was.
void CBaseSignal::RefillNoise() {
    for (double& value : noise_)
        value = (sys::msvcRand() - 16383.5) / 16383.5 * noiseAmplitude_;
}

void CBaseSignal::ValuesAt(const double* t, double* out, size_t n) const {
    for (size_t i = 0; i < n; ++i)
        out[i] = ValueAt(t[i]);
}

double ReducePeriod(double t, double tp, double T) {
    const double tau = t + tp;
    double n = std::trunc(tau / T);
    // trunc cuts towards zero, so a negative count has to go one period further down: with T = 1
    // and tau = -1.25, n goes from -1 to -2 and x becomes 0.75.
    if (n < 0)
        n -= 1;
    double x = tau - n * T;
    // A tau between -T and 0 truncates to minus zero, which does not count as negative above, so x
    // is still below zero here: with T = 1, -0.25 becomes 0.75.
    if (x < 0)
        x += T;
    return x;
}

// --- sine

void CSineWave::ApplyParameters(const ParameterReader* read) {
    // Without a reader the current members stay, but Derive still runs.
    if (read != nullptr) {
        // The configured amplitude is peak to peak: 2000 mV gives a_ = 1 V, a swing from -1 V to
        // +1 V around the offset.
        a_ = MillivoltsToVolts(Read(read, "Amplitude", 2000)) / 2;
        f_ = Read(read, "Frequency", 1000000);
        int32_t phase = Read(read, "Phase", 0);
        // A phase that is too large is dropped, not wrapped: 400 becomes 0, not 40. Negative
        // phases pass, unlike in the square and triangle waves.
        if (phase > 359)
            phase = 0;
        phaseDegrees_ = phase;
        SetNoiseAmplitude(MillivoltsToVolts(Read(read, "Noise", 6)));
        o_ = MillivoltsToVolts(Read(read, "Offset", 0));
        fm_ = Read(read, "ModFrequency", 0);
        // Taken without scaling and added to w_, so it is a deviation in radians per second, while
        // ModFrequency is in hertz.
        m_ = Read(read, "ModAmplitude", 0);
    }
    Derive();
}

void CSineWave::Derive() {
    w_ = 2 * kPi * f_;
    p_ = phaseDegrees_ * kPi / 180;
    wm_ = 2 * kPi * fm_;
}

double CSineWave::ValueAt(double t) const {
    return a_ * std::sin((w_ + m_ * std::sin(wm_ * t)) * t + p_) + o_;
}

void CSineWave::ValuesAt(const double* t, double* out, size_t n) const {
    if (!VectorKernelsAvailable())
        return CBaseSignal::ValuesAt(t, out, n);
    // The kernel's values are matched by position, so their order here has to follow the
    // declaration of SineKernel.
    SineValuesVector(SineKernel{a_, w_, o_, p_, m_, wm_}, t, out, n);
}

// The copy takes the noise table, noise index and derived values along, so it needs no Derive and
// continues at the same noise position.
std::unique_ptr<CBaseSignal> CSineWave::Clone() const {
    return std::make_unique<CSineWave>(*this);
}

// --- square

void CSquareWave::ApplyParameters(const ParameterReader* read) {
    if (read != nullptr) {
        a_ = MillivoltsToVolts(Read(read, "Amplitude", 2000)) / 2;
        f_ = Read(read, "Frequency", 1000000);
        d_ = DutyFraction(Read(read, "Duty", 50));
        SetNoiseAmplitude(MillivoltsToVolts(Read(read, "Noise", 8)));
        o_ = MillivoltsToVolts(Read(read, "Offset", 0));
        int32_t phase = Read(read, "Phase", 0);
        if (phase < 0 || phase > 359)
            phase = 0;
        phaseDegrees_ = phase;
        rise_ = Read(read, "RiseTime", 30) * kNanosecond;
        fall_ = Read(read, "FallTime", 4) * kNanosecond;
        highRing_ = Read(read, "HighRing", 48) * kNanosecond;
        lowRing_ = Read(read, "LowRing", 14) * kNanosecond;
    }
    Derive();
}

// With the fallback parameters T_ is 1 us and tH_ 500 ns, and the configured 30, 4, 48 and 14 ns
// all pass the limits below unchanged.
void CSquareWave::Derive() {
    T_ = 1 / f_;
    H_ = o_ + a_;
    L_ = o_ - a_;
    const double A = H_ - L_;
    tH_ = d_ * T_;
    const double tl = T_ - tH_;
    tp_ = phaseDegrees_ * T_ / 360;
    // The lower limit keeps the edge time above zero, because kr_ divides by it; the upper one
    // leaves half of the high part for the ringing. At 1 MHz and 1 percent duty tH_ is 10 ns, so a
    // 30 ns rise is cut to 5 ns.
    tr_ = std::min(std::max(rise_, tH_ / 1000), tH_ / 2);
    tf_ = std::min(std::max(fall_, tl / 1000), tl / 2);
    rh_ = std::min(highRing_, tH_ / 3);
    rl_ = std::min(lowRing_, tl / 3);
    kr_ = kPi / tr_;
    kf_ = kPi / tf_;
    // sin(kr_ x) / x tends to kr_ at x = 0, so dividing A by kr_ makes the edge start at H_ - A,
    // which is L_. At x = tr_ the sine's argument is pi, and the edge arrives at H_.
    Ar_ = A / kr_;
    Af_ = A / kf_;
}

double CSquareWave::ValueAt(double t) const {
    const double x = ReducePeriod(t, tp_, T_);
    // The limit of the edge formula, given directly because the formula would be 0 / 0 here. The
    // falling edge does the same at y = 0.
    if (x == 0)
        return L_;
    if (x < tr_)
        return H_ - Ar_ * std::sin(kr_ * x) / x;
    // The edge's sin(x) / x curve runs on as ringing around H_. The exponential damps it with time
    // constant rh_, and x / (4 tr_ + x) weights it, starting from 1/5 at the end of the edge.
    if (x < tH_)
        return H_ - std::exp((tr_ - x) / rh_) * (Ar_ * std::sin(kr_ * x) / x) * x / (4 * tr_ + x);
    // From here the same shape is mirrored: y counts from the start of the falling edge, and the
    // curve settles to L_.
    const double y = x - tH_;
    if (y < tf_) {
        if (y == 0)
            return H_;
        return L_ + Af_ * std::sin(kf_ * y) / y;
    }
    return L_ + std::exp((tf_ - y) / rl_) * (Af_ * std::sin(kf_ * y) / y) * y / (4 * tf_ + y);
}

void CSquareWave::ValuesAt(const double* t, double* out, size_t n) const {
    if (!VectorKernelsAvailable())
        return CBaseSignal::ValuesAt(t, out, n);
    SquareValuesVector(SquareKernel{T_, tp_, tH_, tr_, tf_, rh_, rl_, kr_, kf_, Ar_, Af_, H_, L_},
                       t, out, n);
}

std::unique_ptr<CBaseSignal> CSquareWave::Clone() const {
    return std::make_unique<CSquareWave>(*this);
}

// --- triangle

void CTriangleWave::ApplyParameters(const ParameterReader* read) {
    if (read != nullptr) {
        a_ = MillivoltsToVolts(Read(read, "Amplitude", 2000)) / 2;
        int32_t frequency = Read(read, "Frequency", 1000000);
        // Zero would make the period infinite, so the fallback frequency replaces it.
        if (frequency == 0)
            frequency = 1000000;
        f_ = frequency;
        int32_t phase = Read(read, "Phase", 0);
        if (phase < 0 || phase > 359)
            phase = 0;
        phaseDegrees_ = phase;
        SetNoiseAmplitude(MillivoltsToVolts(Read(read, "Noise", 8)));
        o_ = MillivoltsToVolts(Read(read, "Offset", 0));
        d_ = DutyFraction(Read(read, "Duty", 50));
    }
    Derive();
}

void CTriangleWave::Derive() {
    T_ = 1 / f_;
    tR_ = d_ * T_;
    tp_ = phaseDegrees_ * T_ / 360;
    su_ = 2 * a_ / tR_;
    // tR_ - T_ is negative, so this slope falls. c_ then places the line so that it passes a_ at
    // tR_ and reaches -a_ at T_. With a_ = 1, T_ = 1 us and half duty, the slopes are +4 and -4
    // V/us and c_ is 3.
    sd_ = 2 * a_ / (tR_ - T_);
    c_ = a_ - sd_ * tR_;
}

double CTriangleWave::ValueAt(double t) const {
    const double x = ReducePeriod(t, tp_, T_);
    if (x < tR_)
        return su_ * x - a_ + o_;
    return sd_ * x + c_ + o_;
}

void CTriangleWave::ValuesAt(const double* t, double* out, size_t n) const {
    if (!VectorKernelsAvailable())
        return CBaseSignal::ValuesAt(t, out, n);
    TriangleValuesVector(TriangleKernel{T_, tp_, tR_, su_, sd_, c_, a_, o_}, t, out, n);
}

std::unique_ptr<CBaseSignal> CTriangleWave::Clone() const {
    return std::make_unique<CTriangleWave>(*this);
}

// --- two-tone

void CTwoTone::ApplyParameters(const ParameterReader* read) {
    if (read != nullptr) {
        // Two tones of amplitude q_ can add up to 2 q_, so a quarter of the peak-to-peak value
        // keeps the sum inside it: 2000 mV gives q_ = 0.5 V and peaks of at most 1 V.
        q_ = MillivoltsToVolts(Read(read, "Amplitude", 2000)) / 4;
        const int32_t f1 = Read(read, "Frequency", 1000000);
        f1_ = f1;
        // Without its own entry the second tone takes the frequency of the first.
        f2_ = Read(read, "Frequency2", f1);
        int32_t phase = Read(read, "Phase", 0);
        if (phase > 359)
            phase = 0;
        phaseDegrees_ = phase;
        SetNoiseAmplitude(MillivoltsToVolts(Read(read, "Noise", 12)));
        o_ = MillivoltsToVolts(Read(read, "Offset", 0));
    }
    Derive();
}

void CTwoTone::Derive() {
    p_ = phaseDegrees_ * kPi / 180;
    w1_ = 2 * kPi * f1_;
    w2_ = 2 * kPi * f2_;
}

double CTwoTone::ValueAt(double t) const {
    // The phase shifts the first tone alone, so it sets the offset between the two.
    return q_ * (std::sin(w1_ * t + p_) + std::sin(w2_ * t)) + o_;
}

void CTwoTone::ValuesAt(const double* t, double* out, size_t n) const {
    if (!VectorKernelsAvailable())
        return CBaseSignal::ValuesAt(t, out, n);
    TwoToneValuesVector(TwoToneKernel{q_, w1_, w2_, o_, p_}, t, out, n);
}

std::unique_ptr<CBaseSignal> CTwoTone::Clone() const {
    return std::make_unique<CTwoTone>(*this);
}

// Sine leaves the switch and is built at the end, which also serves a value outside the
// enumeration.
std::unique_ptr<CBaseSignal> MakeSignal(SignalType type, std::string nodePath) {
    switch (type) {
    case SignalType::Square:
        return std::make_unique<CSquareWave>(std::move(nodePath));
    case SignalType::Triangle:
        return std::make_unique<CTriangleWave>(std::move(nodePath));
    case SignalType::TwoTone:
        return std::make_unique<CTwoTone>(std::move(nodePath));
    case SignalType::Sine:
        break;
    }
    return std::make_unique<CSineWave>(std::move(nodePath));
}

} // namespace zarn::qxdemo
