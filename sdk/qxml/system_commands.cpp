// Systems, their information, capabilities, options, serial numbers and error texts.

#include "sdk/common/sdk_common.h"
#include "sdk/qxml/commands.h"
#include "sdk/qxml/handle_set.h"

#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace qxml {

// The handles obtained by getSystem and not yet freed. freeSystem removes one and freeAllSystems
// empties the set. The static lives inside the function, so it is built on first use and every
// caller gets the same set.
std::set<uint32_t>& lockedHandles() {
    static std::set<uint32_t> handles;
    return handles;
}

namespace {

using namespace qxdrv;

// One bit of a driver mask and the text shown for it.
struct NamedBit {
    uint32_t bit;
    const char* text;
};

constexpr NamedBit kModeNames[] = {{kModeSingle, "Single"},
                                   {kModeDual, "Dual"},
                                   {kModeQuad, "Quad"},
                                   {kModeOctal, "Octal"},
                                   {kModeReferenceClock, "Reference Clock"},
                                   {kModeSoftwareAveraging, "Software Averaging"},
                                   {kModeExpert1, "User 1"},
                                   {kModeExpert2, "User 2"}};

constexpr NamedBit kCouplingNames[] = {{kCouplingDc, "DC"},
                                       {kCouplingAc, "AC"},
                                       {kCouplingDifferential, "Differential Input"},
                                       {kCouplingDirectAdc, "Direct ADC"}};

// Compares for equality, so the argument must be a single bit. A bit without an entry gives an
// empty string instead of null, which keeps the result usable for mxCreateString.
template <size_t N> const char* nameOf(const NamedBit (&table)[N], uint32_t bit) {
    for (const NamedBit& entry : table)
        if (entry.bit == bit)
            return entry.text;
    return "";
}

// A buffer too short for four bytes at the offset gives 0, not a partial value. The copy avoids a
// misaligned read from the byte buffer.
uint32_t u32At(const std::vector<uint8_t>& buffer, size_t offset) {
    uint32_t v = 0;
    if (offset + sizeof v <= buffer.size())
        std::memcpy(&v, buffer.data() + offset, sizeof v);
    return v;
}

// One element per set bit of the mask, in ascending bit order.
template <size_t N>
mxArray* maskElements(uint32_t mask, const NamedBit (&table)[N], const char* valueName,
                      const mxArray* channel) {
    // The struct array is sized before it is filled, and the loop below skips clear bits, so k
    // ends equal to count. A mask of 0x5 gives two elements, with values 1 and 4; a mask of 0
    // gives none.
    const size_t count = static_cast<size_t>(std::popcount(mask));
    StructOut out = channel != nullptr ? StructOut(count, {valueName, "Text", "Channel"})
                                       : StructOut(count, {valueName, "Text"});
    size_t k = 0;
    // Shifting the unsigned bit 31 out leaves 0, which ends the loop after all 32 bits.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((mask & bit) == 0)
            continue;
        out.set(k, valueName, static_cast<double>(bit));
        out.set(k, "Text", mxCreateString(nameOf(table, bit)));
        // A struct owns the arrays placed in its fields, so each element needs its own copy; the
        // array passed in stays with the caller.
        if (channel != nullptr)
            out.set(k, "Channel", mxDuplicateArray(channel));
        ++k;
    }
    return out.release();
}

// The low 16 bits of the id carry the channel. An id ending in 0x0002 gives the number 2, one
// ending in 0x0000 gives the text, so scripts must expect either type.
mxArray* channelOfCaps(uint32_t capsId) {
    const uint32_t channel = capsId & 0xFFFF;
    return channel == 0 ? mxCreateString("ExternalTrigger")
                        : mxCreateDoubleScalar(static_cast<double>(channel));
}

// Turns the driver's raw answer into a struct array or a number, depending on the category part of
// the id. The argument entries is the non-negative status of the call that filled the buffer.
mxArray* capsEntries(uint32_t capsId, const std::vector<uint8_t>& buffer, int32_t entries) {
    const uint32_t category = capsId & kCapsCategoryMask;
    switch (category) {
    case QX_CAPS_SAMPLE_RATES: {
        // The reported count is limited to the whole records the buffer holds, so the loop never
        // reads beyond it.
        const size_t n = std::min<size_t>(entries, buffer.size() / sizeof(QXSAMPLERATEENTRY));
        StructOut out(n, {"SampleRate", "Text"});
        for (size_t i = 0; i < n; ++i) {
            QXSAMPLERATEENTRY e;
            std::memcpy(&e, buffer.data() + i * sizeof e, sizeof e);
            out.set(i, "SampleRate", static_cast<double>(e.SampleRate));
            out.set(i, "Text", ansiString(e.Text, sizeof e.Text));
        }
        return out.release();
    }
    case QX_CAPS_INPUT_RANGES:
    case QX_CAPS_IMPEDANCES:
    case QX_CAPS_COUPLINGS: {
        // These three categories share one record layout and differ only in the name of the value
        // field.
        const char* valueName = category == QX_CAPS_INPUT_RANGES ? "InputRange"
                                : category == QX_CAPS_IMPEDANCES ? "Impedance"
                                                                 : "Coupling";
        const size_t n = std::min<size_t>(entries, buffer.size() / sizeof(QXCAPSVALUEENTRY));
        StructOut out(n, {valueName, "Text", "Channel"});
        for (size_t i = 0; i < n; ++i) {
            QXCAPSVALUEENTRY e;
            std::memcpy(&e, buffer.data() + i * sizeof e, sizeof e);
            out.set(i, valueName, static_cast<double>(e.Value));
            out.set(i, "Text", ansiString(e.Text, sizeof e.Text));
            out.set(i, "Channel", channelOfCaps(capsId));
        }
        return out.release();
    }
    case QX_CAPS_ACQ_MODES:
        // The answer is a bit mask in the first four bytes, not a list of records, so the number
        // of elements comes from the mask.
        return maskElements(u32At(buffer, 0), kModeNames, "Mode", nullptr);
    case QX_CAPS_CHANNEL_FLAGS: {
        mxArray* channel = channelOfCaps(capsId);
        mxArray* out = maskElements(u32At(buffer, 0), kCouplingNames, "Value", channel);
        // The elements hold duplicates, so this temporary is still ours to release.
        mxDestroyArray(channel);
        return out;
    }
    default:
        return mxCreateDoubleScalar(static_cast<double>(u32At(buffer, 0)));
    }
}

// Option, its constant and the expert-mode constant of one image's option word.
struct ImageOption {
    const char* option;
    uint32_t optionConstant;
    // Whether getExtendedOptions reports a mode constant for the image; which one depends on the
    // image's position.
    bool expert;
};

// The first matching test wins, so the order is a priority: a word with both 0x400 and 0x2000 set
// is reported as averaging.
ImageOption optionOf(uint32_t word) {
    if (word & 0x400)
        return {"MulRec Averaging Trigger Delay", 1024, true};
    // The mask covers 512 and 64, but the specific names need the word to be exactly one of them.
    // A word of 576, both bits together, is named FFT and returned as 576.
    if (word & 0x240)
        return {word == 512 ? "FFT 4096" : word == 64 ? "FFT 8192" : "FFT", word, true};
    if (word & 0x2000)
        return {"Data Streaming", 8192, true};
    // Either of the two bits is enough, and the constant is 16385 in each case, also for a word of
    // 1.
    if (word & 0x4001)
        return {"Histogram", 16385, true};
    return {"None", 0, false};
}

} // namespace

void initialize(Call& call) {
    call.setStatus(QxInitialize());
}

// Input 2 is optional and holds the search criteria, not a handle. They are read from a
// one-element structure in the first cell of a cell array; with any other input all four criteria
// stay 0.
void getSystem(Call& call) {
    uint32_t board = 0, channels = 0, bits = 0;
    int16_t index = 0;
    const mxArray* options = call.input(2);
    if (options != nullptr && mxIsCell(options) && mxGetNumberOfElements(options) > 0) {
        const mxArray* s = mxGetCell(options, 0);
        if (s != nullptr && mxIsStruct(s) && mxGetNumberOfElements(s) == 1) {
            board = saturate<uint32_t>(numericField(s, 0, "Board").value_or(0));
            channels = saturate<uint32_t>(numericField(s, 0, "Channels").value_or(0));
            bits = saturate<uint32_t>(numericField(s, 0, "SampleBits").value_or(0));
            index = saturate<int16_t>(numericField(s, 0, "Index").value_or(0));
        }
    }
    uint32_t handle = 0;
    const int32_t status = QxGetSystem(&handle, board, channels, bits, index);
    if (status < 0) {
        call.setStatus(status);
        return;
    }
    // Remembered so that freeAllSystems can release it later. On success the handle itself is
    // returned in place of the status.
    lockedHandles().insert(handle);
    call.setStatus(handle);
}

void freeSystem(Call& call) {
    const uint32_t handle = call.handle();
    const int32_t status = QxFreeSystem(handle);
    // A handle whose release failed stays in the set, so freeAllSystems will try it again.
    if (status >= 0)
        lockedHandles().erase(handle);
    call.setStatus(status);
}

void getSystemInfo(Call& call) {
    QXSYSTEMINFO info;
    const int32_t status = zarn::sdk::readSystemInfo(call.handle(), info);
    call.setStatus(status);
    if (status < 0) {
        // On failure output 2 is the number 0 instead of a structure, so a script must check the
        // status before reading fields.
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    StructOut out(1, {"MaxMemory", "SampleBits", "SampleResolution", "SampleSize", "SampleOffset",
                      "BoardType", "BoardName", "AddonOptions", "BaseBoardOptions", "TriggerCount",
                      "ChannelCount", "BoardCount"});
    out.set(0, "MaxMemory", static_cast<double>(info.MaxMemory));
    out.set(0, "SampleBits", info.SampleBits);
    out.set(0, "SampleResolution", info.SampleResolution);
    out.set(0, "SampleSize", info.SampleSize);
    out.set(0, "SampleOffset", info.SampleOffset);
    out.set(0, "BoardType", info.BoardType);
    out.set(0, "BoardName", ansiString(info.BoardName, sizeof info.BoardName));
    out.set(0, "AddonOptions", info.AddonOptions);
    out.set(0, "BaseBoardOptions", info.BaseBoardOptions);
    out.set(0, "TriggerCount", info.TriggerMachineCount);
    out.set(0, "ChannelCount", info.ChannelCount);
    out.set(0, "BoardCount", info.BoardCount);
    call.setOutput(2, out.release());
}

void getErrorString(Call& call) {
    const mxArray* code = call.input(2);
    if (!isRealScalar(code))
        raise("Input must be a scalar value");
    char text[256] = {};
    // The length of 255 leaves the last byte of the zeroed buffer as terminator. If the call
    // fails, a message is printed and the command still returns whatever text the buffer holds.
    const int32_t status = QxGetErrorString(saturate<int32_t>(mxGetScalar(code)), text, 255);
    if (status < 0)
        mexPrintf("QxGetErrorString failed. Error code %d\n", status);
    call.setOutput(1, mxCreateString(ansiToUtf8(text, sizeof text - 1).c_str()));
}

// Asks the driver twice, first for the size of the answer and then for the answer itself, and
// hands the bytes to capsEntries. Every failing driver call gives the number 0 as output 2.
void getSystemCaps(Call& call) {
    call.requireAtLeast(3, "Too few input parameters");
    if (call.outputsAsked() < 2)
        raise("Too few output parameters");
    if (!isRealScalarDouble(call.input(2)))
        raise("First parameters must be a scalar value");
    if (!isRealScalar(call.input(3)))
        raise("Second parameter must be a scalar value");
    const uint32_t handle = call.handle();
    const uint32_t capsId = saturate<uint32_t>(mxGetScalar(call.input(3)));
    // For this id the status is the whole answer, so neither a buffer nor a size is passed.
    if (capsId == 0x450000) {
        call.setStatus(QxGetSystemCaps(handle, capsId, nullptr, nullptr));
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    uint32_t size = 0;
    // A null buffer makes this the size query; size is then used for the allocation.
    int32_t status = QxGetSystemCaps(handle, capsId, nullptr, &size);
    if (status < 0) {
        call.setStatus(status);
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        raise("Could not allocate memory");
    }
    status = QxGetSystemCaps(handle, capsId, buffer.data(), &size);
    call.setStatus(status);
    if (status < 0) {
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    // A non-negative status from the second call is the number of entries, so it is passed on as
    // the count.
    call.setOutput(2, capsEntries(capsId, buffer, status));
}

// One 64-bit value describes two images, the low 32 bits image 1 and the high 32 bits image 2. For
// 0x0000200000000400 image 1 has the averaging option and image 2 data streaming.
void getExtendedOptions(Call& call) {
    uint64_t words = 0;
    if (QxGet(call.handle(), QX_GET_DRIVER_PARAM, 9, &words) < 0)
        words = 0;
    // The status tells whether an option is present, 1 or 0; a failed query counts as no options.
    call.setStatus(words != 0 ? 1 : 0);
    StructOut out(2, {"Image", "Option", "OptionConstant", "ModeConstant"});
    for (size_t k = 0; k < 2; ++k) {
        const ImageOption option = optionOf(static_cast<uint32_t>(words >> (32 * k)));
        out.set(k, "Image", static_cast<double>(k + 1));
        out.set(k, "Option", mxCreateString(option.option));
        out.set(k, "OptionConstant", option.optionConstant);
        out.set(k, "ModeConstant",
                option.expert ? static_cast<double>(k == 0 ? kModeExpert1 : kModeExpert2) : 0.0);
    }
    call.setOutput(2, out.release());
}

// Aborts any running acquisition on each handle before releasing it. The set is cleared after the
// loop because freeing does not touch it, and erasing inside would invalidate the iterator. The
// status is 1 whatever the driver returns.
void freeAllSystems(Call& call) {
    for (uint32_t handle : lockedHandles()) {
        QxDo(handle, kActionAbort);
        QxFreeSystem(handle);
    }
    lockedHandles().clear();
    call.setStatus(1);
}

void getSerialNumber(Call& call) {
    call.requireAtLeast(2, "This function requires at least 1 parameter");
    const uint32_t handle = call.handle();
    const mxArray* boardInput = call.input(3);
    // Boards are counted from 1; without a usable scalar the first board is taken.
    const double board = isRealScalar(boardInput) ? mxGetScalar(boardInput) : 1;
    QXSYSTEMINFO info;
    int32_t status = zarn::sdk::readSystemInfo(handle, info);
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too.
    if (status >= 0 && !(board >= 1 && board <= info.BoardCount))
        status = kErrBoardIndexOutOfRange;
    if (status < 0) {
        call.setStatus(status);
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    // The record has one entry per board, so its size is known only at run time and it lives in a
    // byte vector. Each entry gets its size and board number before the driver is asked to fill
    // it.
    std::vector<uint8_t> record(qxBoardsInfoSize(info.BoardCount));
    auto* boards = reinterpret_cast<QXBOARDSINFO*>(record.data());
    boards->BoardCount = info.BoardCount;
    for (uint32_t i = 0; i < info.BoardCount; ++i) {
        qxBoardsInfoEntry(boards, i)->Size = sizeof(QXBOARDINFO);
        qxBoardsInfoEntry(boards, i)->BoardIndex = i + 1;
    }
    status = QxGet(handle, QX_GET_BOARDS_INFO, 1, boards);
    call.setStatus(status);
    if (status < 0) {
        call.setOutput(2, mxCreateDoubleScalar(0));
        return;
    }
    // The range check above guarantees at least 1, so the subtraction cannot wrap. Board 2 reads
    // entry 1, and a fraction such as 1.5 is cut to board 1.
    const QXBOARDINFO* entry = qxBoardsInfoEntry(boards, static_cast<uint32_t>(board) - 1);
    call.setOutput(2, ansiString(entry->SerialNumber, sizeof entry->SerialNumber));
}

} // namespace qxml
