/*
 * Answers capability queries from a system's tables and, for some questions, from a configuration
 * the caller passes in. GetCapabilities splits the id into a category and a 16-bit index, turns
 * away unknown categories, and hands the rest to a helper or answers with a single word. List
 * helpers collect their entries in a vector and finish in Answer, which reports the needed size
 * when the buffer is null and otherwise checks the size and copies. Callers therefore usually ask
 * twice, first for the size and then for the data. No state is kept between calls.
 */
#include "boards/userspace/qxdemo/capabilities.h"

#include "boards/userspace/qxdemo/record_check.h"
#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace zarn::qxdemo {
namespace {

// These values leave the low 16 bits clear, because GetCapabilities reads the index from there: id
// 0x90002 carries index 2.
constexpr uint32_t kCapsTriggerSensitivity = 0x70000;
constexpr uint32_t kCapsEnginesPerBoard = 0x80000;
constexpr uint32_t kCapsTriggerSources = 0x90000;
constexpr uint32_t kCapsResolutionClass = 0xB0000;
constexpr uint32_t kCapsOne = 0x200000;
constexpr uint32_t kCapsSupportTest = 0x400000;
constexpr uint32_t kCapsSixtyFour = 0x410000;

QXCAPSVALUEENTRY ValueEntry(uint32_t value, const char* text, uint32_t flags) {
    QXCAPSVALUEENTRY entry{};
    entry.Value = value;
    std::snprintf(entry.Text, sizeof entry.Text, "%s", text);
    entry.Flags = flags;
    return entry;
}

// Matches on ChannelIndex and not on table position, so the entries may stand in any order. It
// reads config.Channels directly, so the configuration must have passed CheckRecord first.
const QXCHANNELCONFIG* FindChannel(const QXSYSTEMCONFIG& config, uint32_t index) {
    for (uint32_t i = 0; i < config.Channels->Count; ++i) {
        const QXCHANNELCONFIG* channel = qxChannelTableEntry(config.Channels, i);
        if (channel->ChannelIndex == index)
            return channel;
    }
    return nullptr;
}

// A question about channel `index` (0 for none) of a caller's configuration: the configuration
// must be there and readable, and the index no higher than its channel count, else `tooHigh`.
int32_t CheckChannelQuery(const QXSYSTEMCONFIG* config, uint32_t index, int32_t tooHigh) {
    if (config == nullptr)
        return qxdrv::kErrMissingPointer;
    // Must come before the channel count is read, since that follows a pointer inside the caller's
    // record.
    if (const int32_t status = CheckRecord(qxdrv::kParamSystemConfig, config, Access::Read);
        status < 0)
        return status;
    // With two entries, indices 0 to 2 pass and 3 is refused. Passing does not promise that
    // FindChannel will find an entry with that index.
    if (index > config->Channels->Count)
        return tooHigh;
    return qxdrv::kSuccess;
}

// Writes `bytes` of `data` under the size protocol; `answer` is the success answer.
int32_t Answer(const void* data, size_t bytes, void* buffer, uint32_t* byteCount, int32_t answer) {
    // byteCount is written without a test here; GetCapabilities has already refused a null one.
    if (buffer == nullptr) {
        *byteCount = static_cast<uint32_t>(bytes);
        return answer;
    }
    // On a copy *byteCount is only read, so it keeps the caller's buffer size. TriggerSources
    // overwrites it afterwards with the real length.
    if (*byteCount < bytes)
        return qxdrv::kErrBufferTooSmall;
    // An empty answer skips both the access check and the copy, as the data pointer of an empty
    // vector may be null.
    if (bytes != 0 && !Accessible(buffer, bytes, Access::Write))
        return qxdrv::kErrBufferTooSmall;
    if (bytes != 0)
        std::memcpy(buffer, data, bytes);
    return answer;
}

template <typename T>
int32_t AnswerArray(const std::vector<T>& entries, void* buffer, uint32_t* byteCount,
                    int32_t answer = qxdrv::kSuccess) {
    return Answer(entries.data(), entries.size() * sizeof(T), buffer, byteCount, answer);
}

int32_t AnswerWord(uint32_t word, void* buffer, uint32_t* byteCount) {
    return Answer(&word, sizeof word, buffer, byteCount, qxdrv::kSuccess);
}

// The u32 answers that need a buffer and always report 4 bytes.
int32_t AnswerWordSized(uint32_t word, void* buffer, uint32_t* byteCount, bool bufferRequired) {
    if (buffer == nullptr) {
        if (bufferRequired)
            return qxdrv::kErrBadPointer;
        *byteCount = sizeof word;
        return qxdrv::kSuccess;
    }
    if (*byteCount < sizeof word)
        return qxdrv::kErrBufferTooSmall;
    // An unwritable buffer gives kErrBadPointer here, where Answer gives kErrBufferTooSmall.
    if (!Accessible(buffer, sizeof word, Access::Write))
        return qxdrv::kErrBadPointer;
    std::memcpy(buffer, &word, sizeof word);
    *byteCount = sizeof word;
    return qxdrv::kSuccess;
}

int32_t SampleRates(const SystemTables& tables, QXSYSTEMCONFIG* config, void* buffer,
                    uint32_t* byteCount) {
    if (config != nullptr) {
        if (const int32_t status = CheckRecord(qxdrv::kParamSystemConfig, config, Access::Read);
            status < 0)
            return status;
    }
    std::vector<QXSAMPLERATEENTRY> entries;
    for (const DemoRateEntry& rate : tables.rates) {
        // A rate stays if it shares at least one bit with the mode: mask 3 is kept for mode 2,
        // mask 1 is dropped.
        if (config != nullptr && (rate.Mask & config->AcqConfig->Mode) == 0)
            continue;
        QXSAMPLERATEENTRY entry{};
        entry.SampleRate = rate.Rate;
        // Copies the whole field whatever the text length, so rate.Text must be at least as large
        // as entry.Text.
        std::memcpy(entry.Text, rate.Text, sizeof entry.Text);
        entries.push_back(entry);
    }
    if (config == nullptr)
        return AnswerArray(entries, buffer, byteCount);
    // With a configuration the success answer is the number of matching rates, also for the size
    // query: three matches return 3. Callers must not compare it with kSuccess.
    return AnswerArray(entries, buffer, byteCount, static_cast<int32_t>(entries.size()));
}

int32_t InputRanges(const SystemTables& tables, uint32_t index, QXSYSTEMCONFIG* config,
                    void* buffer, uint32_t* byteCount) {
    if (config == nullptr)
        return AnswerArray(tables.ranges, buffer, byteCount);
    if (const int32_t status = CheckChannelQuery(config, index, qxdrv::kErrInvalidChannel);
        status != qxdrv::kSuccess)
        return status;
    // Stays in force when the index has no channel entry, and for any impedance other than 50.
    uint32_t impedanceClass = qxdrv::kRangeAt1MOhm;
    if (const QXCHANNELCONFIG* channel = FindChannel(*config, index)) {
        // Direct ADC coupling is tested first and so overrides the channel's Impedance field.
        if ((channel->Coupling & qxdrv::kCouplingDirectAdc) != 0)
            impedanceClass = qxdrv::kRangeDirectAdc | qxdrv::kRangeAt50Ohm;
        else if (channel->Impedance == 50)
            impedanceClass = qxdrv::kRangeAt50Ohm;
    }
    std::vector<QXCAPSVALUEENTRY> entries;
    for (const QXCAPSVALUEENTRY& range : tables.ranges) {
        const bool external = (range.Flags & qxdrv::kRangeExtTrigger) != 0;
        // A channel range must carry every bit of the class, so a direct ADC channel gets only
        // ranges flagged both direct ADC and 50 Ohm. Index 0 asks for the external trigger input,
        // where one shared bit is enough.
        if (index != 0 && !external && (range.Flags & impedanceClass) == impedanceClass)
            entries.push_back(range);
        if (index == 0 && external && (range.Flags & impedanceClass) != 0)
            entries.push_back(range);
    }
    return AnswerArray(entries, buffer, byteCount);
}

int32_t Impedances(const SystemTables& tables, uint32_t index, QXSYSTEMCONFIG* config, void* buffer,
                   uint32_t* byteCount) {
    if (tables.ranges.empty())
        return qxdrv::kErrRefused;
    bool at1MOhm = false, at50Ohm = false, adc1MOhm = false, adc50Ohm = false;
    for (const QXCAPSVALUEENTRY& range : tables.ranges) {
        // External trigger ranges say nothing about what the channel inputs offer.
        if ((range.Flags & qxdrv::kRangeExtTrigger) != 0)
            continue;
        const bool adc = (range.Flags & qxdrv::kRangeDirectAdc) != 0;
        if ((range.Flags & qxdrv::kRangeAt1MOhm) != 0) {
            at1MOhm = true;
            // One direct ADC range at this impedance is enough to mark the whole impedance as
            // available there.
            adc1MOhm = adc1MOhm || adc;
        }
        if ((range.Flags & qxdrv::kRangeAt50Ohm) != 0) {
            at50Ohm = true;
            adc50Ohm = adc50Ohm || adc;
        }
    }
    std::vector<QXCAPSVALUEENTRY> offered;
    if (at1MOhm)
        offered.push_back(ValueEntry(1000000, "1 MOhm", adc1MOhm ? qxdrv::kRangeDirectAdc : 0));
    if (at50Ohm)
        offered.push_back(ValueEntry(50, "50 Ohm", adc50Ohm ? qxdrv::kRangeDirectAdc : 0));
    if (offered.empty())
        return qxdrv::kErrRefused;
    // Index 0 is answered from the tables alone, so config may be null up to this point.
    if (index == 0)
        return AnswerArray(offered, buffer, byteCount);
    if (const int32_t status = CheckChannelQuery(config, index, qxdrv::kErrMissingByteCount);
        status != qxdrv::kSuccess)
        return status;
    const QXCHANNELCONFIG* channel = FindChannel(*config, index);
    if (channel == nullptr)
        return qxdrv::kErrInvalidChannel;
    if ((channel->Coupling & qxdrv::kCouplingDirectAdc) == 0)
        return AnswerArray(offered, buffer, byteCount);
    // Direct ADC input: only the impedances it exists at, packed into an area of full size.
    std::vector<QXCAPSVALUEENTRY> packed(offered.size(), QXCAPSVALUEENTRY{});
    // If both impedances are offered but only 50 Ohm has direct ADC, entry 0 becomes 50 Ohm and
    // entry 1 stays zeroed; the reported size still covers two entries.
    size_t next = 0;
    for (const QXCAPSVALUEENTRY& entry : offered) {
        if ((entry.Flags & qxdrv::kRangeDirectAdc) != 0)
            packed[next++] = entry;
    }
    return AnswerArray(packed, buffer, byteCount);
}

int32_t Couplings(uint32_t index, QXSYSTEMCONFIG* config, void* buffer, uint32_t* byteCount) {
    if (const int32_t status = CheckChannelQuery(config, index, qxdrv::kErrMissingByteCount);
        status != qxdrv::kSuccess)
        return status;
    // The same pair for every index; the configuration is validated but does not affect the list.
    const std::vector<QXCAPSVALUEENTRY> entries = {ValueEntry(2, "AC", 0), ValueEntry(1, "DC", 0)};
    return AnswerArray(entries, buffer, byteCount);
}

int32_t TriggerSources(const SystemTables& tables, uint32_t index, void* buffer,
                       uint32_t* byteCount) {
    // A board count of 0 is taken as 1, which also keeps the division below defined.
    const uint32_t boards = tables.info.BoardCount != 0 ? tables.info.BoardCount : 1;
    const uint32_t channels = tables.info.ChannelCount;
    uint32_t stride = 1;
    if (index != 0) {
        const uint32_t activeChannels = index & 15;
        // With 8 channels on 2 boards, index 2 gives 8 / 2 / 2 = 2, so the list is -2, -1, 0, 1,
        // 3, 5, 7. Index 8 gives 4 / 8 = 0 and is refused; a stride of 0 would also keep the
        // channel loop from ending.
        stride = activeChannels != 0 ? channels / boards / activeChannels : 0;
        if (stride == 0) // a mode without channels, or more than the board has
            return qxdrv::kErrInvalidMode;
    }
    std::vector<int32_t> sources;
    for (int64_t board = boards; board >= 1; --board)
        sources.push_back(static_cast<int32_t>(-board));
    sources.push_back(0);
    // The 64-bit counter cannot wrap when the stride is added near the top of the 32-bit range.
    for (uint64_t channel = 1; channel <= channels; channel += stride)
        sources.push_back(static_cast<int32_t>(channel));
    const int32_t status = AnswerArray(sources, buffer, byteCount);
    if (status >= 0)
        *byteCount = static_cast<uint32_t>(sources.size() * sizeof(int32_t));
    return status;
}

} // namespace

int32_t GetCapabilities(const SystemTables& tables, uint32_t capsId, QXSYSTEMCONFIG* config,
                        void* buffer, uint32_t* byteCount) {
    const uint32_t category = capsId & qxdrv::kCapsCategoryMask;
    const uint32_t index = capsId & 0xFFFF;
    // Answered before the byteCount check, so this query needs neither a buffer nor a size.
    if (category == kCapsSupportTest)
        return qxdrv::kSuccess;
    // Sorts out unknown ids first, so they give kErrUnknownId even when byteCount is null. A new
    // category must be added to both switches: listed only here, it would reach the second default
    // and be answered with 64.
    switch (category) {
    case qxdrv::QX_CAPS_SAMPLE_RATES:
    case qxdrv::QX_CAPS_INPUT_RANGES:
    case qxdrv::QX_CAPS_IMPEDANCES:
    case qxdrv::QX_CAPS_COUPLINGS:
    case qxdrv::QX_CAPS_ACQ_MODES:
    case qxdrv::QX_CAPS_CHANNEL_FLAGS:
    case kCapsTriggerSensitivity:
    case kCapsEnginesPerBoard:
    case kCapsTriggerSources:
    case kCapsResolutionClass:
    case kCapsOne:
    case kCapsSixtyFour:
        break;
    default:
        return qxdrv::kErrUnknownId;
    }
    if (byteCount == nullptr)
        return qxdrv::kErrMissingByteCount;
    switch (category) {
    case qxdrv::QX_CAPS_SAMPLE_RATES:
        return SampleRates(tables, config, buffer, byteCount);
    case qxdrv::QX_CAPS_INPUT_RANGES:
        return InputRanges(tables, index, config, buffer, byteCount);
    case qxdrv::QX_CAPS_IMPEDANCES:
        return Impedances(tables, index, config, buffer, byteCount);
    case qxdrv::QX_CAPS_COUPLINGS:
        return Couplings(index, config, buffer, byteCount);
    case qxdrv::QX_CAPS_ACQ_MODES:
        return AnswerWord(ModeMask(tables), buffer, byteCount);
    case qxdrv::QX_CAPS_CHANNEL_FLAGS:
        return AnswerWord(ChannelFlags(tables), buffer, byteCount);
    case kCapsTriggerSensitivity:
        return AnswerWord(0, buffer, byteCount);
    case kCapsEnginesPerBoard: {
        const uint32_t boards = tables.info.BoardCount != 0 ? tables.info.BoardCount : 1;
        // Whole-number division: 5 trigger machines on 2 boards report 2.
        return AnswerWord(tables.info.TriggerMachineCount / boards, buffer, byteCount);
    }
    case kCapsTriggerSources:
        return TriggerSources(tables, index, buffer, byteCount);
    case kCapsResolutionClass: {
        const uint32_t bits = tables.info.SampleBits;
        // 8-bit and 16-bit systems answer 128, any other width, such as 12, answers 112.
        return AnswerWordSized(bits == 8 || bits == 16 ? 128 : 112, buffer, byteCount, true);
    }
    case kCapsOne:
        return AnswerWordSized(1, buffer, byteCount, true);
    default: // kCapsSixtyFour
        return AnswerWordSized(64, buffer, byteCount, false);
    }
}

} // namespace zarn::qxdemo
