// Signal-file headers: a channel description to the 512-byte header and back.

#include "sdk/qxml/commands.h"
#include "sdk/qxml/numeric_values.h"

#include <cstring>
#include <string>
#include <vector>

namespace qxml {

namespace {

// Marks a required field that was not supplied where 0 is not taken as missing. A caller who
// passes exactly this number is told that the field is missing. It fits in 32 bits, so the
// narrower fields can hold it too.
constexpr int64_t kUnset = -123456;
constexpr size_t kHeaderBytes = 512;

// The extra character is for the terminator. The result is built from a C string, so it ends at
// the first zero character in the text.
std::string stringOf(const mxArray* a) {
    std::vector<char> text(mxGetNumberOfElements(a) + 1);
    mxGetString(a, text.data(), static_cast<mwSize>(text.size()));
    return text.data();
}

// An optional text input: null or a string, else the error.
std::string textInput(const Call& call, int k, const char* error) {
    const mxArray* a = call.input(k);
    if (a == nullptr)
        return {};
    if (!mxIsChar(a))
        raise(error);
    return stringOf(a);
}

// Leaves the field untouched when the structure has no value for it; the defaults set beforehand
// thus survive and can be recognised later.
template <typename T> void read(const mxArray* s, const char* name, T& field) {
    if (const std::optional<double> v = numericField(s, 0, name))
        field = saturate<T>(*v);
}

// The status is set first because raise does not return.
[[noreturn]] void invalid(Call& call, const char* field) {
    call.setStatus(-1);
    const std::string text =
        std::string(field) + " parameter is invalid or missing from the sig structure";
    raise(text.c_str());
}

} // namespace

// Fills the driver's description from the structure on top of preset defaults, refuses it if a
// required field still has its default, and only then has the driver build the header.
void convertToSigHeader(Call& call) {
    call.requireAtLeast(2, "This function requires at least 1 parameter");
    const mxArray* s = call.input(2);
    if (!mxIsStruct(s))
        raise("First parameter must be a structure");
    // Not const, so that data() gives the writable pointer passed to the driver below.
    std::string comment = textInput(call, 3, "Second parameter must be a string");
    std::string name = textInput(call, 4, "Third parameter must be a string");

    QXSIGFILEINFO info{};
    info.size = sizeof info;
    // The fields not preset here start at 0 from the braces; for RecordCount, SampleBits,
    // SampleSize and InputRange the checks take 0 as missing. Channel is optional and defaults to
    // 1.
    info.SampleRate = info.RecordStart = info.RecordLength = kUnset;
    info.SampleOffset = info.SampleRes = info.DcOffset = static_cast<int32_t>(kUnset);
    info.Channel = 1;
    read(s, "SampleRate", info.SampleRate);
    read(s, "RecordStart", info.RecordStart);
    read(s, "RecordLength", info.RecordLength);
    read(s, "RecordCount", info.RecordCount);
    read(s, "SampleBits", info.SampleBits);
    read(s, "SampleSize", info.SampleSize);
    read(s, "SampleOffset", info.SampleOffset);
    read(s, "SampleRes", info.SampleRes);
    read(s, "Channel", info.Channel);
    read(s, "InputRange", info.InputRange);
    read(s, "DcOffset", info.DcOffset);
    // The limit of 4 matches the size of parts, so the loop cannot run past it. A shorter stamp
    // such as [13 45] sets hour and minute and leaves the rest 0; a missing one is accepted.
    const std::vector<double> stamp = numericValues(fieldOf(s, 0, "TimeStamp"), 4);
    uint16_t* parts[4] = {&info.TimeStamp.Hour, &info.TimeStamp.Minute, &info.TimeStamp.Second,
                          &info.TimeStamp.Point1Second};
    for (size_t i = 0; i < stamp.size(); ++i)
        *parts[i] = saturate<uint16_t>(stamp[i]);

    // The order decides which name is reported when several fields are missing: an empty structure
    // is refused for SampleRate.
    const struct {
        const char* name;
        bool unset;
    } checks[] = {{"SampleRate", info.SampleRate == kUnset},
                  {"RecordStart", info.RecordStart == kUnset},
                  {"RecordLength", info.RecordLength == kUnset},
                  {"SampleOffset", info.SampleOffset == kUnset},
                  {"SampleRes", info.SampleRes == kUnset},
                  {"DcOffset", info.DcOffset == kUnset},
                  {"RecordCount", info.RecordCount == 0},
                  {"SampleBits", info.SampleBits == 0},
                  {"SampleSize", info.SampleSize == 0},
                  {"InputRange", info.InputRange == 0}};
    for (const auto& check : checks)
        if (check.unset)
            invalid(call, check.name);

    std::vector<uint8_t> header(kHeaderBytes);
    // Empty text is passed as null, so an omitted input and an empty string look the same to the
    // driver.
    const int32_t status =
        QxConvertToSigHeader(header.data(), &info, comment.empty() ? nullptr : comment.data(),
                             name.empty() ? nullptr : name.data());
    call.setStatus(status);
    mxArray* out = mxCreateNumericMatrix(1, kHeaderBytes, mxUINT8_CLASS, mxREAL);
    std::memcpy(mxGetData(out), header.data(), kHeaderBytes);
    call.setOutput(2, out);
}

// Accepts int8 data of exactly 512 x 1. The element count is tested before the shape, so a 1 x 512
// input gets the message about rows and columns.
void convertFromSigHeader(Call& call) {
    call.requireExactly(2);
    const mxArray* header = call.input(2);
    if (!mxIsInt8(header))
        raise("First parameter must be an array of chars");
    if (mxGetNumberOfElements(header) != kHeaderBytes)
        raise("First parameter must be an array of 512 bytes");
    if (mxGetNumberOfDimensions(header) != 2 || mxGetM(header) != kHeaderBytes ||
        mxGetN(header) != 1)
        raise("First parameter must be a byte matrix of 512 rows and 1 column");
    std::vector<uint8_t> bytes(kHeaderBytes);
    // Copies the bits, not the values: an int8 of -1 arrives as the byte 255.
    std::memcpy(bytes.data(), mxGetData(header), kHeaderBytes);
    QXSIGFILEINFO info{};
    info.size = sizeof info;
    // Zeroed, so a text the caller did not ask for, whose pointer is passed as null, is converted
    // from an empty buffer below.
    char comment[256] = {};
    char name[9] = {};
    const int32_t status = QxConvertFromSigHeader(
        bytes.data(), &info, call.wants(3) ? comment : nullptr, call.wants(4) ? name : nullptr);
    call.setStatus(status);
    // Built whatever the status is; the caller has to look at the status before using the fields.
    StructOut out(1, {"SampleRate", "RecordStart", "RecordLength", "RecordCount", "SampleBits",
                      "SampleSize", "SampleOffset", "SampleRes", "Channel", "InputRange",
                      "DcOffset", "TimeStamp"});
    out.set(0, "SampleRate", static_cast<double>(info.SampleRate));
    out.set(0, "RecordStart", static_cast<double>(info.RecordStart));
    out.set(0, "RecordLength", static_cast<double>(info.RecordLength));
    out.set(0, "RecordCount", info.RecordCount);
    out.set(0, "SampleBits", info.SampleBits);
    out.set(0, "SampleSize", info.SampleSize);
    out.set(0, "SampleOffset", info.SampleOffset);
    out.set(0, "SampleRes", info.SampleRes);
    out.set(0, "Channel", info.Channel);
    out.set(0, "InputRange", info.InputRange);
    out.set(0, "DcOffset", info.DcOffset);
    // Hour, minute, second and Point1Second in the order in which convertToSigHeader reads them,
    // so the field can be passed back unchanged.
    mxArray* stamp = mxCreateNumericMatrix(1, 4, mxUINT16_CLASS, mxREAL);
    auto* parts = static_cast<uint16_t*>(mxGetData(stamp));
    parts[0] = info.TimeStamp.Hour;
    parts[1] = info.TimeStamp.Minute;
    parts[2] = info.TimeStamp.Second;
    parts[3] = info.TimeStamp.Point1Second;
    out.set(0, "TimeStamp", stamp);
    call.setOutput(2, out.release());
    call.setOutput(3, ansiString(comment, sizeof comment));
    call.setOutput(4, ansiString(name, sizeof name));
}

} // namespace qxml
