/*
 * Keeps a value as a decade index and a 1-2-5 position and turns it into a float only on demand.
 * Stepping and setting keep both numbers within their limits and raise changed_, which GetValue
 * clears once it has refreshed cached_. GetText works from the index and position directly, so it
 * does not depend on an earlier GetValue.
 */
#include "scope/app/model/stepped_variable.h"

#include <cstdio>

namespace {

constexpr int kFactors[3] = {1, 2, 5};

// 10^e by repeated squaring in extended precision.
long double powerOfTen(int e) {
    long double base = e < 0 ? 0.1L : 10.0L;
    unsigned n = static_cast<unsigned>(e < 0 ? -e : e);
    long double result = 1.0L;
    while (n != 0) {
        if (n & 1u)
            result *= base;
        base *= base;
        n >>= 1u;
    }
    return result;
}

// A larger index means a smaller value: with reference 12, index 13 and position 1 give 2 * 10^-1
// = 0.2.
float stepValue(int position, int index, int reference) {
    return static_cast<float>(kFactors[position] * powerOfTen(reference - index));
}

} // namespace

VTSteppedVariable::VTSteppedVariable(int32_t initialIndex) {
    index_ = initialIndex < lowest_ ? lowest_ : initialIndex > highest_ ? highest_ : initialIndex;
}

void VTSteppedVariable::StepUp() {
    if (++position_ > 2) {
        position_ = 0;
        // At index 0 and position 2 the carry is undone, so 5e12 stays put instead of falling back
        // to 1e12.
        if (--index_ < lowest_) {
            index_ = lowest_;
            position_ = 2;
        }
    }
    changed_ = true;
}

void VTSteppedVariable::StepDown() {
    if (--position_ < 0) {
        position_ = 2;
        if (++index_ > highest_) {
            index_ = highest_;
            position_ = 0;
        }
    }
    changed_ = true;
}

float VTSteppedVariable::GetValue() {
    if (changed_) {
        cached_ = stepValue(position_, index_, reference_);
        changed_ = false;
    }
    return cached_;
}

void VTSteppedVariable::SetValue(float x) {
    // The scan climbs from the smallest step, so the first hit is the closest one: 3 gives 5, and
    // zero or a negative x gives 1e-12. Both sides compare as the float GetValue returns, so a
    // value read from it finds its own step again.
    for (int e = highest_; e >= lowest_; --e)
        for (int p = 0; p < 3; ++p)
            if (stepValue(p, e, reference_) >= x) {
                index_ = e;
                position_ = p;
                changed_ = true;
                return;
            }
}

void VTSteppedVariable::SetStep(int32_t index, int32_t position) {
    index_ = index < lowest_ ? lowest_ : index > highest_ ? highest_ : index;
    position_ = position < 0 ? 0 : position > 2 ? 2 : position;
    changed_ = true;
}

std::string VTSteppedVariable::GetText(int32_t multiplier) {
    static const char* const prefixes[] = {"T", "G", "M", "k", "", "m", "<", "n", "p"};
    static const int scales[] = {1, 100, 10};
    // Index 13 is 10^-1: scale 100 and prefix (13 + 2) / 3 = 5 read "100 m". The tables fit only a
    // reference_ of 12.
    double v = static_cast<double>(scales[index_ % 3]) * kFactors[position_] * multiplier;
    int k = 0;
    while (v >= 1000) {
        v /= 1000;
        ++k;
    }
    // A large multiplier can move past tera: the prefix stays "T" and the number grows.
    int prefix = (index_ + 2) / 3 - k;
    while (prefix < 0) {
        v *= 1000;
        ++prefix;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(v + 0.5), prefixes[prefix]);
    return text;
}
