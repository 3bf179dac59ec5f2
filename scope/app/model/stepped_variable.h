#pragma once
// A value on the 1-2-5 sequence over 25 powers of ten (5e12 down to 1e-12), with its text
// and SI prefix: the vertical scale of a trace and the time base of a display.

#include <cstdint>
#include <string>

class VTSteppedVariable final {
public:
    explicit VTSteppedVariable(int32_t initialIndex);
    // No virtual destructor: owners delete it as this class.

    virtual void StepUp();
    virtual void StepDown();
    // "%d %s" of the rounded value times `multiplier` and its prefix ("<" is micro).
    virtual std::string GetText(int32_t multiplier = 1);
    virtual float GetValue();

    // The smallest step not below x; nothing changes above the largest step.
    void SetValue(float x);

    int32_t GetIndex() const { return index_; }
    int32_t GetPosition() const { return position_; }
    void SetStep(int32_t index, int32_t position);

    // The fields, for inspection.
    struct Snapshot {
        int32_t lowest, highest, position, index, reference;
        bool changed;
        float cached;
    };
    Snapshot State() const {
        return {lowest_, highest_, position_, index_, reference_, changed_, cached_};
    }

private:
    int32_t lowest_ = 0;
    int32_t highest_ = 24;
    int32_t position_ = 0;
    int32_t index_ = 0;
    int32_t reference_ = 12;
    bool changed_ = true;
    float cached_ = 0;
};
