// Expert functions: FIR, DAC, delay clock, FFT configuration and the power spectrum.

#include "sdk/qxml/commands.h"
#include "sdk/qxml/numeric_values.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace qxml {

namespace {

#pragma pack(push, 1)
// Four 32-bit words take 16 bytes and twenty 16-bit coefficients take 40, giving the 56 that is
// written into Size.
struct FirRecord {
    uint32_t Size; // 56
    uint32_t Enable;
    uint32_t Symmetrical39th;
    uint32_t Factor;
    int16_t Coefficients[20];
};
// Padding7 brings Value to offset 8 and Padding10 fills the record up to 12 bytes. Both are sent
// as zero.
struct DacRecord {
    uint32_t Size; // 12
    uint8_t Card;
    uint8_t DacId;
    uint8_t Address;
    uint8_t Padding7;
    int16_t Value;
    uint16_t Padding10;
};
// Unlike the other records here, this one has no Size word and starts directly with its data.
struct DelayClockRecord {
    int16_t Edge;
    int16_t Delay;
    int16_t Reserved4;
    int16_t Fine;
};
struct FftRecord {
    uint32_t Size; // 32
    uint16_t FftSize;
    uint16_t Padding6;
    uint32_t Enable;
    uint32_t Average;
    uint32_t RealOnly;
    uint32_t Window;
    uint32_t InverseFft;
    uint32_t FftMulRec;
};
#pragma pack(pop)
// The records go to the driver by address, so their byte layout is part of the interface. A
// changed or reordered field that moves these offsets stops the build.
static_assert(sizeof(FirRecord) == 56 && offsetof(FirRecord, Coefficients) == 16);
static_assert(sizeof(DacRecord) == 12 && offsetof(DacRecord, Address) == 6 &&
              offsetof(DacRecord, Value) == 8);
static_assert(sizeof(DelayClockRecord) == 8);
static_assert(sizeof(FftRecord) == 32 && offsetof(FftRecord, Window) == 20 &&
              offsetof(FftRecord, FftMulRec) == 28);

constexpr int32_t kSetFir = 8;
// The same id serves QxSet in configureFft and QxGet in setFftWindow.
constexpr int32_t kSetFftConfig = 15;
constexpr int32_t kSetFftWindow = 16;
constexpr int32_t kSetDac = 27;
constexpr int32_t kSetDelayClock = 32;

// Callers read element 0 only, so an array of several structures is refused rather than partly
// ignored. Input 3 is the caller's second parameter because input 1 is the command number.
const mxArray* singleStructure(const Call& call) {
    const mxArray* s = call.input(3);
    if (s == nullptr || !mxIsStruct(s))
        raise("Second parameter is not a structure");
    if (mxGetNumberOfElements(s) != 1)
        raise("Second parameter cannot be an array of structures");
    return s;
}

// The fallback applies only when the field is missing, empty or not numeric. A given 0 gives 0,
// and any other value, such as 0.5 or -2, gives 1.
uint32_t flag(const mxArray* s, const char* name, uint32_t fallback) {
    const std::optional<double> v = numericField(s, 0, name);
    return v ? (*v != 0 ? 1 : 0) : fallback;
}

// A required value; absent, or given as the value that marks it as absent, is nullopt.
std::optional<double> required(const mxArray* s, const char* name, double missingMark) {
    const std::optional<double> v = numericField(s, 0, name);
    if (!v || *v == missingMark)
        return std::nullopt;
    return v;
}

// The status must be set first, since raise does not return.
void missingParameters(Call& call, const char* text) {
    call.setStatus(0);
    raise(text);
}

// An input that was not given is null and raises the same error as one of the wrong kind.
double scalarInput(const Call& call, int k, const char* error) {
    if (!isRealScalar(call.input(k)))
        raise(error);
    return mxGetScalar(call.input(k));
}

} // namespace

void configureFir(Call& call) {
    call.requireExactly(3);
    const mxArray* s = singleStructure(call);
    // Zero filling means that a caller giving fewer than 20 coefficients sends 0 for the rest.
    FirRecord fir{};
    fir.Size = sizeof fir;
    fir.Enable = flag(s, "Enable", 1);
    fir.Symmetrical39th = flag(s, "Symmetrical39th", 1);
    fir.Factor = saturate<uint32_t>(numericField(s, 0, "Factor").value_or(0x8000));
    // The record holds 20 coefficients; further values are not sent.
    const std::vector<double> values = numericValues(fieldOf(s, 0, "Values"), 20);
    for (size_t i = 0; i < values.size(); ++i)
        fir.Coefficients[i] = saturate<int16_t>(values[i]);
    call.setStatus(QxSet(call.handle(), kSetFir, &fir));
}

void sendDacValue(Call& call) {
    call.requireExactly(3);
    const mxArray* s = singleStructure(call);
    // The marks are fractions, so no whole number a caller passes can be mistaken for a missing
    // value.
    const auto address = required(s, "Address", -1.5);
    const auto dacId = required(s, "DacId", -1.5);
    const auto value = required(s, "Value", 1.5);
    if (!address || !dacId || !value)
        missingParameters(call, "Error in QxMl_SendDacValue: One or more missing parameters");
    DacRecord dac{};
    dac.Size = sizeof dac;
    // Card is the one optional field and defaults to 1. The byte fields saturate instead of
    // wrapping, so a DacId of 300 is sent as 255 and -4 as 0.
    dac.Card = saturate<uint8_t>(numericField(s, 0, "Card").value_or(1));
    dac.DacId = saturate<uint8_t>(*dacId);
    dac.Address = saturate<uint8_t>(*address);
    dac.Value = saturate<int16_t>(*value);
    call.setStatus(QxSet(call.handle(), kSetDac, &dac));
}

void sendDelayClock(Call& call) {
    call.requireExactly(3);
    const mxArray* s = singleStructure(call);
    const auto edge = required(s, "Edge", -1.5);
    const auto delay = required(s, "Delay", -1.5);
    const auto fine = required(s, "Fine", 1.5);
    if (!edge || !delay || !fine)
        missingParameters(call, "Error in QxMl_SendDelayClock: One or more missing parameters");
    // The values follow the order of the record's members; the 0 in third place fills Reserved4.
    DelayClockRecord clock{saturate<int16_t>(*edge), saturate<int16_t>(*delay), 0,
                           saturate<int16_t>(*fine)};
    call.setStatus(QxSet(call.handle(), kSetDelayClock, &clock));
}

void getFftSize(Call& call) {
    call.requireExactly(2);
    if (!isRealScalarDouble(call.input(2)))
        raise("First parameter must be a scalar value");
    QX_FFT_FIRMWARE_INFO info{};
    info.Size = sizeof info;
    const int32_t status =
        QxGet(call.handle(), QX_GET_DRIVER_PARAM, qxdrv::kParamFirmwareInfo, &info);
    // A negative output 1 is thus a driver status, while a successful query gives a size or 0.
    if (status < 0) {
        call.setStatus(status);
        return;
    }
    constexpr uint32_t kFftBits = 0x200 | 0x40;
    // The second option word is looked at only when the first has neither bit set.
    uint32_t word = info.Expert1Options;
    if ((word & kFftBits) == 0)
        word = info.Expert2Options;
    if ((word & kFftBits) == 0)
        raise("Cannot determine FFT size");
    // The whole word is compared, not single bits: 512 gives 4096, 64 gives 8192, and a word with
    // both bits, 576, gives 0.
    call.setStatus(word == 512 ? 4096 : word == 64 ? 8192 : 0);
}

void setFftWindow(Call& call) {
    call.requireAtLeast(3, "This function requires at least 2 parameters");
    const mxArray* coefficients = call.input(3);
    if (coefficients == nullptr || mxGetNumberOfElements(coefficients) <= 1 ||
        !(mxIsNumeric(coefficients) || mxIsLogical(coefficients)))
        raise("Third parameter must be an array of data");
    const uint32_t handle = call.handle();
    FftRecord fft{};
    fft.Size = sizeof fft;
    // Windowing has to be switched on through configureFft before coefficients are accepted. The
    // record is zeroed beforehand, so if the read leaves it untouched, Window is 0 and the command
    // stops below.
    QxGet(handle, QX_GET_SYSTEM_PARAM, kSetFftConfig, &fft);
    if (fft.Window == 0) {
        mexPrintf("Windowing has not been enabled in the FFT firmware\n");
        mexPrintf("Use QxMl_ConfigureFFt to enable windowing\n");
        call.setStatus(0);
        return;
    }
    // A count word, then the coefficients; the count is an i16.
    const std::vector<double> values = numericValues(coefficients, 32767);
    // Coefficients 10, 20 and 30 become the words 3, 10, 20, 30. QxSet gets no length, so the
    // leading count must match what follows.
    std::vector<int16_t> window(values.size() + 1);
    window[0] = static_cast<int16_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        window[i + 1] = saturate<int16_t>(values[i]);
    call.setStatus(QxSet(handle, kSetFftWindow, window.data()));
}

// FftSize is not taken from the structure and is sent as 0. Fields left out give an enabled,
// real-only FFT without averaging, window, inverse or multiple-record mode.
void configureFft(Call& call) {
    call.requireExactly(3);
    const mxArray* s = singleStructure(call);
    FftRecord fft{};
    fft.Size = sizeof fft;
    fft.Enable = flag(s, "Enable", 1);
    fft.Average = flag(s, "Average", 0);
    fft.RealOnly = flag(s, "RealOnly", 1);
    fft.Window = flag(s, "Window", 0);
    fft.InverseFft = flag(s, "InverseFFT", 0);
    fft.FftMulRec = flag(s, "FftMulRec", 0);
    call.setStatus(QxSet(call.handle(), kSetFftConfig, &fft));
}

void fftPowerSpectrum(Call& call) {
    call.requireAtLeast(5, "This function requires at least 4 parameters");
    const double block = scalarInput(call, 2, "First parameter must be a scalar");
    if (saturate<int64_t>(block) == 0)
        raise("Block number is invalid");
    const int64_t size =
        saturate<int64_t>(scalarInput(call, 3, "Second parameter must be a scalar"));
    const int64_t bits =
        saturate<int64_t>(scalarInput(call, 4, "Third parameter must be a scalar"));
    // The count check above guarantees that input 5 exists, so it needs no null test.
    const mxArray* data = call.input(5);
    if (mxGetNumberOfElements(data) <= 1 || !(mxIsNumeric(data) || mxIsLogical(data)))
        raise("Third parameter must be an array of data");
    // The element after the last FFT word carries the block's exponent, which is why one more than
    // the FFT size is needed.
    if (static_cast<int64_t>(mxGetNumberOfElements(data)) != size + 1) {
        mexPrintf("The number of array elements must be %lld (fft size + 1)",
                  static_cast<long long>(size + 1));
        raise("\n");
    }
    // Without a scale the samples are taken as they are.
    const double scale =
        call.input(6) != nullptr ? scalarInput(call, 6, "Fourth parameter must be a scalar") : 1.0;
    const std::vector<double> values = numericValues(data, static_cast<size_t>(size + 1));
    // Going through int64 keeps the 32-bit pattern for signed and unsigned data alike: -1 and
    // 4294967295 both give 0xFFFFFFFF.
    auto word = [&](size_t i) { return static_cast<uint32_t>(saturate<int64_t>(values[i])); };
    const size_t half = static_cast<size_t>(size / 2);
    // Bits 2 to 7 of the last word hold a signed 6-bit exponent. A word of 252 gives 63, and
    // subtracting 64 turns that into -1.
    int exponent = static_cast<int>((word(static_cast<size_t>(size)) >> 2) & 0x3F);
    if (exponent & 0x20)
        exponent -= 64;
    // For a scale of 1 and a size of 8192, half is 4096 and k is 2 * 4096 * 4096 = 33554432.
    double k = 2 * scale * scale * static_cast<double>(half) * static_cast<double>(half);
    // The divisor is 4^(16 - bits): 16 for 14 bits and 256 for 12. Other widths leave k as it is.
    if (bits == 14)
        k /= 16;
    else if (bits == 12)
        k /= 256;
    // Power goes with the square of the amplitude, hence the doubled exponent: 14 bits with
    // exponent -1 give 2^-26 before the division by k.
    const double factor = std::ldexp(1.0, static_cast<int>(-2 * (bits + exponent))) / k;
    mxArray* spectrum = mxCreateDoubleMatrix(1, half, mxREAL);
    double* out = mxGetPr(spectrum);
    for (size_t i = 0; i < half; ++i) {
        // Each word packs the signed real part in its upper half and the signed imaginary part in
        // its lower half. 0xFFFE0003 gives -2 and 3, so the sum of squares is 13.
        const double re = static_cast<int16_t>(word(i) >> 16);
        const double im = static_cast<int16_t>(word(i) & 0xFFFF);
        out[i] = factor * (re * re + im * im);
    }
    call.setOutput(2, spectrum);
}

} // namespace qxml
