#pragma once
// One call of the extension's entry: its inputs and outputs, and the conversions every
// command shares. Argument errors go through the host's error call, which unwinds the C++
// frames of the call (so every buffer of a command is owned by an object, never by hand).

#include <cstdint>
#include <limits>
#include <mex.h>
#include <optional>
#include <string>

namespace qxml {

// The host's error call with a fixed text; never returns.
[[noreturn]] void raise(const char* text);

// Real numeric (or logical) array of exactly one element.
bool isRealScalar(const mxArray* a);
// Real double array of shape 1x1: the command number and the handle must be this.
bool isRealScalarDouble(const mxArray* a);

// Truncation toward zero that saturates at the type's limits; NaN gives 0.
template <typename T> T saturate(double v) {
    if (v != v)
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// The first value of a numeric or logical array as a double (0 for an empty one).
double firstValue(const mxArray* a);

// A field of element `index` of a structure, its name compared case-insensitively; null
// when the structure has no such field.
const mxArray* fieldOf(const mxArray* s, size_t index, const char* name);
// The field's value when it is present and numeric (or logical) and not empty.
std::optional<double> numericField(const mxArray* s, size_t index, const char* name);

// Texts of the driver's records are in the ANSI code page (Windows-1252); Octave strings
// hold UTF-8.
std::string ansiToUtf8(const char* text, size_t maxBytes);
mxArray* ansiString(const char* text, size_t maxBytes);

class Call {
public:
    Call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

    int inputCount() const { return nrhs_; }
    int outputsAsked() const { return nlhs_; }
    // Input k, counted from 1 as the command number; null when not given.
    const mxArray* input(int k) const { return k >= 1 && k <= nrhs_ ? prhs_[k - 1] : nullptr; }

    // The handle input 2 (or another position): a real 1x1 double in 0 .. 2^32 - 1, anything
    // else (another shape or class, out of range, not given) counts as handle 0.
    uint32_t handle(int k = 2) const;

    // Output k (from 1); an output the caller did not ask for is dropped (output 1 always
    // exists, as the host provides room for it even when no output is asked for).
    bool wants(int k) const { return k == 1 || k <= nlhs_; }
    void setOutput(int k, mxArray* value);
    void setStatus(double value) { *mxGetPr(plhs_[0]) = value; }

    // Input-count checks with their fixed texts.
    void requireExactly(int count) const;
    void requireAtLeast(int count, const char* text) const;

private:
    int nlhs_;
    mxArray** plhs_;
    int nrhs_;
    const mxArray** prhs_;
};

// Structure outputs: a 1xN structure array whose fields are filled by name.
class StructOut {
public:
    StructOut(size_t count, std::initializer_list<const char*> names);
    void set(size_t index, const char* name, double value);
    void set(size_t index, const char* name, mxArray* value);
    mxArray* release();

private:
    mxArray* array_;
};

} // namespace qxml
