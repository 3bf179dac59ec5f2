/*
 * Turns the host's argument arrays into C++ values and results back into host arrays. A Call
 * starts with a zero scalar in output 1, which commands overwrite as their status or replace.
 * Arrays given to setOutput belong to the call from then on, whether kept or destroyed. Readers
 * answer unusable input with null, nullopt or 0, while the count checks end the command through
 * raise. StructOut fills a structure array and hands it over on release.
 */
#include "sdk/qxml/mex_call.h"

#include <cstring>
#include <strings.h>

namespace qxml {

void raise(const char* text) {
    mexErrMsgTxt(text);
    // The host's error call does not come back; the line below is never reached.
    __builtin_unreachable();
}

bool isRealScalar(const mxArray* a) {
    return a != nullptr && (mxIsNumeric(a) || mxIsLogical(a)) && !mxIsComplex(a) &&
           mxGetNumberOfElements(a) == 1;
}

bool isRealScalarDouble(const mxArray* a) {
    return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && mxGetNumberOfDimensions(a) == 2 &&
           mxGetM(a) == 1 && mxGetN(a) == 1;
}

double firstValue(const mxArray* a) {
    if (a == nullptr || mxGetNumberOfElements(a) == 0 || !(mxIsNumeric(a) || mxIsLogical(a)))
        return 0;
    return mxGetScalar(a);
}

// The first matching name wins. The array returned still belongs to the structure and must not be
// destroyed.
const mxArray* fieldOf(const mxArray* s, size_t index, const char* name) {
    if (s == nullptr || !mxIsStruct(s) || index >= mxGetNumberOfElements(s))
        return nullptr;
    const int fields = mxGetNumberOfFields(s);
    for (int k = 0; k < fields; ++k)
        if (strcasecmp(mxGetFieldNameByNumber(s, k), name) == 0)
            return mxGetFieldByNumber(s, index, k);
    return nullptr;
}

std::optional<double> numericField(const mxArray* s, size_t index, const char* name) {
    const mxArray* field = fieldOf(s, index, name);
    if (field == nullptr || !(mxIsNumeric(field) || mxIsLogical(field)) ||
        mxGetNumberOfElements(field) == 0)
        return std::nullopt;
    // A field with several elements gives its first one.
    return mxGetScalar(field);
}

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the rest of the upper half equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Three bytes are enough, since ansiToUtf8 passes nothing above 0xFFFD. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string ansiToUtf8(const char* text, size_t maxBytes) {
    std::string out;
    // The limit comes before the read, so a record text that fills its field without a terminator
    // is not overrun.
    for (size_t i = 0; i < maxBytes && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80 && byte < 0xA0)
            appendUtf8(out, kCp1252High[byte - 0x80]);
        else
            appendUtf8(out, byte);
    }
    return out;
}

mxArray* ansiString(const char* text, size_t maxBytes) {
    return mxCreateString(ansiToUtf8(text, maxBytes).c_str());
}

Call::Call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
    : nlhs_(nlhs), plhs_(plhs), nrhs_(nrhs), prhs_(prhs) {
    // Created even when no output is asked for, because setStatus writes straight into it.
    plhs_[0] = mxCreateDoubleScalar(0);
}

uint32_t Call::handle(int k) const {
    const mxArray* a = input(k);
    if (!isRealScalarDouble(a))
        return 0;
    const double v = mxGetScalar(a);
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0.
    if (!(v >= 0 && v < 4294967296.0))
        return 0;
    return static_cast<uint32_t>(v);
}

void Call::setOutput(int k, mxArray* value) {
    if (k == 1) {
        mxDestroyArray(plhs_[0]);
        plhs_[0] = value;
        return;
    }
    if (k <= nlhs_) {
        // Setting an output twice frees the earlier array.
        if (plhs_[k - 1] != nullptr)
            mxDestroyArray(plhs_[k - 1]);
        plhs_[k - 1] = value;
        return;
    }
    mxDestroyArray(value);
}

// The count includes the command number, so each text names one parameter fewer.
void Call::requireExactly(int count) const {
    if (nrhs_ == count)
        return;
    switch (count) {
    case 2:
        raise("This function requires 1 parameter");
    case 3:
        raise("This function requires 2 parameters");
    default:
        raise("This function requires 3 parameters");
    }
}

void Call::requireAtLeast(int count, const char* text) const {
    if (nrhs_ < count)
        raise(text);
}

StructOut::StructOut(size_t count, std::initializer_list<const char*> names) {
    // At most 24 field names fit.
    const char* list[24];
    int n = 0;
    for (const char* name : names)
        list[n++] = name;
    array_ = mxCreateStructMatrix(1, count, n, list);
}

void StructOut::set(size_t index, const char* name, double value) {
    // The structure takes ownership of the new scalar. mxSetField does not free a value it
    // replaces, so set each field once per element.
    mxSetField(array_, index, name, mxCreateDoubleScalar(value));
}

void StructOut::set(size_t index, const char* name, mxArray* value) {
    mxSetField(array_, index, name, value);
}

// The caller owns the array afterwards, and set must not be called again.
mxArray* StructOut::release() {
    mxArray* a = array_;
    array_ = nullptr;
    return a;
}

} // namespace qxml
