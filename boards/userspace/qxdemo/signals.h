#pragma once
// Signal generators of the emulated channels: each gives the channel's voltage at any
// instant of an endless time axis, plus uniform noise from a table that is refilled at
// every acquisition start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::qxdemo {

// Reads one integer parameter of a generator; answers `fallback` when it is missing.
using ParameterReader = std::function<int32_t(std::string_view name, int32_t fallback)>;

enum class SignalType : uint32_t { Sine = 0, Square = 1, Triangle = 2, TwoTone = 3 };

class CBaseSignal {
public:
    static constexpr size_t kNoiseTableSize = 10687;
    static constexpr double kConstructionSampleRate = 1e8;

    explicit CBaseSignal(std::string nodePath);
    virtual ~CBaseSignal() = default;

    // Reads the parameters from the emulated-systems file at the node path and derives the
    // working values. False when the file could not be loaded; the construction values then
    // stay in place.
    bool LoadParameters(const std::string& filePath);
    // Takes the parameters from `read` (null: none can be read) and derives the working values.
    virtual void ApplyParameters(const ParameterReader* read) = 0;
    // The noise-free voltage at instant t (seconds).
    virtual double ValueAt(double t) const = 0;
    // ValueAt for n instants at once.
    virtual void ValuesAt(const double* t, double* out, size_t n) const;
    virtual std::unique_ptr<CBaseSignal> Clone() const = 0;

    // Fills the noise table with uniform noise in +-noise amplitude from the MSVC sequence.
    void RefillNoise();
    double SampleWithNoise(double t) {
        const double noise = noise_[noiseIndex_ % kNoiseTableSize];
        ++noiseIndex_;
        return ValueAt(t) + noise;
    }

    void SetNoiseIndex(uint32_t index) { noiseIndex_ = index; }
    uint32_t NoiseIndex() const { return noiseIndex_; }
    void SetSampleRate(double rate) { sampleRate_ = rate; }
    double SampleRate() const { return sampleRate_; }
    double NoiseAmplitude() const { return noiseAmplitude_; }
    const std::vector<double>& NoiseTable() const { return noise_; }
    const std::string& NodePath() const { return nodePath_; }

protected:
    CBaseSignal(const CBaseSignal&) = default;
    void SetNoiseAmplitude(double volts) { noiseAmplitude_ = volts; }

private:
    double sampleRate_ = kConstructionSampleRate;
    std::vector<double> noise_;
    double noiseAmplitude_ = 0.0;
    uint32_t noiseIndex_ = 0;
    std::string nodePath_;
};

// a * sin((w + m * sin(wm * t)) * t + p) + o
class CSineWave final : public CBaseSignal {
public:
    explicit CSineWave(std::string nodePath) : CBaseSignal(std::move(nodePath)) { Derive(); }
    void ApplyParameters(const ParameterReader* read) override;
    double ValueAt(double t) const override;
    void ValuesAt(const double* t, double* out, size_t n) const override;
    std::unique_ptr<CBaseSignal> Clone() const override;

private:
    void Derive();
    double a_ = 0.87, f_ = 1e6, o_ = 0.0, phaseDegrees_ = 0.0, m_ = 0.0, fm_ = 0.0;
    double w_ = 0.0, p_ = 0.0, wm_ = 0.0;
};

// A square wave with shaped edges and ringing after each edge.
class CSquareWave final : public CBaseSignal {
public:
    explicit CSquareWave(std::string nodePath) : CBaseSignal(std::move(nodePath)) { Derive(); }
    void ApplyParameters(const ParameterReader* read) override;
    double ValueAt(double t) const override;
    void ValuesAt(const double* t, double* out, size_t n) const override;
    std::unique_ptr<CBaseSignal> Clone() const override;

    double RiseTime() const { return tr_; }
    double FallTime() const { return tf_; }
    double HighTime() const { return tH_; }
    double Period() const { return T_; }

private:
    void Derive();
    double a_ = 0.85, f_ = 1e6, o_ = 0.0, d_ = 0.5, phaseDegrees_ = 0.0;
    double rise_ = 0.0, fall_ = 0.0, highRing_ = 0.0, lowRing_ = 0.0; // seconds, as configured
    double T_ = 1e-6, tp_ = 0.0, tH_ = 5e-7, tr_ = 0.0, tf_ = 0.0, rh_ = 0.0, rl_ = 0.0;
    double kr_ = 0.0, kf_ = 0.0, Ar_ = 0.0, Af_ = 0.0, H_ = 0.85, L_ = -0.85;
};

// Rises from -a to +a during duty * period, falls back during the rest.
class CTriangleWave final : public CBaseSignal {
public:
    explicit CTriangleWave(std::string nodePath) : CBaseSignal(std::move(nodePath)) { Derive(); }
    void ApplyParameters(const ParameterReader* read) override;
    double ValueAt(double t) const override;
    void ValuesAt(const double* t, double* out, size_t n) const override;
    std::unique_ptr<CBaseSignal> Clone() const override;

private:
    void Derive();
    double a_ = 1.0, f_ = 1e7, o_ = 0.0, phaseDegrees_ = 0.0, d_ = 0.5;
    double tp_ = 0.0, tR_ = 5e-8, T_ = 1e-7, su_ = 0.0, sd_ = 0.0, c_ = 0.0;
};

// q * (sin(2 pi f1 t + p) + sin(2 pi f2 t)) + o
class CTwoTone final : public CBaseSignal {
public:
    explicit CTwoTone(std::string nodePath) : CBaseSignal(std::move(nodePath)) { Derive(); }
    void ApplyParameters(const ParameterReader* read) override;
    double ValueAt(double t) const override;
    void ValuesAt(const double* t, double* out, size_t n) const override;
    std::unique_ptr<CBaseSignal> Clone() const override;

private:
    void Derive();
    double q_ = 0.87, f1_ = 1e6, f2_ = 1e6, o_ = 0.0, phaseDegrees_ = 0.0;
    double p_ = 0.0, w1_ = 0.0, w2_ = 0.0;
};

std::unique_ptr<CBaseSignal> MakeSignal(SignalType type, std::string nodePath);

// Position inside the period [0, T) of instant t shifted by tp.
double ReducePeriod(double t, double tp, double T);

} // namespace zarn::qxdemo
