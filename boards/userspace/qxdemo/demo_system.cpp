/*
 * Serves numbered parameter records, capability queries and actions of one emulated system. Caller
 * records are checked for access and claimed size before their contents are copied to or from the
 * stored configuration. A commit stores a configuration and passes it to the trigger and the
 * signal generators; a start then wakes the acquisition thread, which writes one instant per
 * record into triggerTimes_. The constructor leaves the channel, trigger and instant lists empty,
 * so InitConfiguration has to run before they are used. data_ guards configuration and generators,
 * runState_ the start counts; code that needs both takes runState_ first.
 */
#include "boards/userspace/qxdemo/demo_system.h"

#include "boards/userspace/qxdemo/capabilities.h"
#include "boards/userspace/qxdemo/record_check.h"
#include "boards/userspace/qxdemo/validation.h"
#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "platform/system/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace zarn::qxdemo {
namespace {

// Every width other than 8, 12 and 16 falls to "Fourteen", not just 14, so a new width needs its
// own case here or its channels read the 14-bit section.
std::string SectionName(uint32_t sampleBits) {
    switch (sampleBits) {
    case 8:
        return "Eight";
    case 12:
        return "Twelve";
    case 16:
        return "Sixteen";
    default:
        return "Fourteen";
    }
}

// Reads the first four bytes by memcpy, so the record needs no alignment and no known type. It
// checks nothing itself: callers must have established that four bytes are readable.
uint32_t SizeField(const void* record) {
    uint32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    return size;
}

// Clears the `size` bytes a caller's record claims to have, when they can be written.
void ClearClaimedRecord(void* record, uint32_t size) {
    // The whole claimed range has to be writable, otherwise nothing is cleared; the claim comes
    // from the caller and may reach far beyond the real record.
    if (Accessible(record, size, Access::Write))
        std::memset(record, 0, size);
}

// A record whose size field must be exactly `length`; nothing is written.
int32_t CheckSizedRecord(const void* record, uint32_t length) {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    // All `length` bytes must be writable, although only the size field is read here.
    if (!Accessible(record, length, Access::Write))
        return qxdrv::kErrBadPointer;
    return SizeField(record) == length ? qxdrv::kSuccess : qxdrv::kErrWrongSize;
}

// Weaker than CheckSizedRecord: only the four bytes of the size field are known to be readable
// afterwards, so a case that starts using the rest of the record needs a wider check.
int32_t CheckSizeField(const void* record, uint32_t expected) {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    if (!Accessible(record, sizeof(uint32_t), Access::Read))
        return qxdrv::kErrBadPointer;
    return SizeField(record) == expected ? qxdrv::kSuccess : qxdrv::kErrWrongSize;
}

// A caller's record to be filled: `capacity` bytes must be writable and its size field must
// claim 1 to `capacity` bytes. A larger claim is cleared, so the caller reads no stale bytes.
int32_t CheckRecordToFill(void* record, uint32_t capacity) {
    // Access is tested for the full capacity even when the record claims less, and before
    // SizeField reads from it.
    if (!Accessible(record, capacity, Access::Write))
        return qxdrv::kErrBufferTooSmall;
    const uint32_t size = SizeField(record);
    if (size == 0)
        return qxdrv::kErrWrongSize;
    if (size > capacity) {
        ClearClaimedRecord(record, size);
        return qxdrv::kErrWrongSize;
    }
    return qxdrv::kSuccess;
}

// Fills a caller's record, as far as its size field claims, with the entry of `table` that
// its 1-based `index` field names; an index out of range clears the record.
template <typename Record>
int32_t FillIndexedRecord(Record* record, uint32_t Record::*index, const std::vector<Record>& table,
                          int32_t invalidIndex) {
    if (const int32_t status = CheckRecordToFill(record, sizeof *record); status != qxdrv::kSuccess)
        return status;
    // The claimed size is kept in a local because both the clearing and the copy overwrite the
    // record's own Size field. After a successful copy that field holds the table entry's Size,
    // which is the full structure size, even if the caller claimed less.
    const uint32_t size = record->Size;
    // With four entries, index 4 reads table[3], while 0 and 5 are refused. The clearing covers
    // the Size and index fields too, so the caller must set both again before a retry.
    if (record->*index == 0 || record->*index > table.size()) {
        std::memset(record, 0, size);
        return invalidIndex;
    }
    std::memcpy(record, &table[record->*index - 1], size);
    return qxdrv::kSuccess;
}

// Stores a caller's record as the entry of `table` that its 1-based `index` field names;
// bytes beyond a shorter record's claimed size come from the record's own buffer.
template <typename Record>
int32_t StoreIndexedRecord(const void* record, uint32_t Record::*index, std::vector<Record>& table,
                           int32_t invalidIndex) {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    if (!Accessible(record, sizeof(Record), Access::Read))
        return qxdrv::kErrBufferTooSmall;
    // Size and index are checked on a private copy, so the values that pass the checks are the
    // ones stored, even if the caller's buffer changes meanwhile.
    Record entry;
    std::memcpy(&entry, record, sizeof entry);
    if (entry.Size == 0 || entry.Size > sizeof entry)
        return qxdrv::kErrWrongSize;
    if (entry.*index == 0 || entry.*index > table.size())
        return invalidIndex;
    // The stored entry always carries the full size, whatever the caller claimed;
    // FillIndexedRecord hands this value back to readers.
    entry.Size = sizeof entry;
    table[entry.*index - 1] = entry;
    return qxdrv::kSuccess;
}

} // namespace

// Joins section, element and two-digit channel with backslashes: 8 bits, element "A" and channel 3
// give "Eight\A\Chan03". Channels count from 1. The name buffer holds "Chan", the ten digits of
// the largest 32-bit number and the terminator.
std::string ChannelNodePath(uint32_t sampleBits, const std::string& boardElementName,
                            uint32_t channel) {
    char name[16];
    std::snprintf(name, sizeof name, "Chan%02u", channel);
    return SectionName(sampleBits) + "\\" + boardElementName + "\\" + name;
}

// The order of the body matters: the generators need the sample width in tables_ for their element
// paths, and the thread starts last because it uses the events, the generators and the trigger as
// soon as it is woken.
CDemoSystem::CDemoSystem(const QXDEMOSYSTEMDESCRIPTOR& descriptor, std::string parameterFile,
                         ChannelTypeReloader reloader)
    : handle_(descriptor.handle), boardInfo_(descriptor.boardInfo),
      firmwareInfo_(descriptor.firmwareInfo), versionInfo_(descriptor.versionInfo),
      sensitivity_(static_cast<uint32_t>(descriptor.sensitivity)),
      boardElementName_(descriptor.boardElementName), parameterFile_(std::move(parameterFile)),
      reloader_(std::move(reloader)) {
    tables_.info = descriptor.systemInfo;
    // The channel count follows the list of channel types and replaces the one in the descriptor's
    // system info, so it equals the number of generators built below.
    tables_.info.ChannelCount = static_cast<uint32_t>(descriptor.channelTypes.size());
    tables_.rates = descriptor.rates;
    tables_.ranges = descriptor.ranges;
    SortTables(tables_);
    sys::msvcSrand(sys::tickCount());
    BuildGenerators(descriptor.channelTypes);
    trigger_ = std::make_unique<CDemoTrigger>(sensitivity_);
    thread_ = std::thread([this] { AcquisitionThread(); });
}

CDemoSystem::~CDemoSystem() {
    // The abort event ends a trigger search or a pause at once, so the thread quits promptly.
    quit_.set();
    abort_.set();
    // The thread works on this object's members, so it has to end before they are destroyed;
    // destroying a std::thread that is still joinable would also terminate the program.
    if (thread_.joinable())
        thread_.join();
}

// Replaces all generators, one per type in channel order. The new list is built aside and moved in
// at the end, so an exception on the way leaves the old generators in place. Once the thread
// exists the caller must hold data_, as Reset does; a search already running is unaffected, since
// it uses a clone.
void CDemoSystem::BuildGenerators(const std::vector<uint32_t>& types) {
    std::vector<std::unique_ptr<CBaseSignal>> generators;
    for (size_t i = 0; i < types.size(); ++i) {
        auto generator = MakeSignal(static_cast<SignalType>(types[i]),
                                    ChannelNodePath(tables_.info.SampleBits, boardElementName_,
                                                    static_cast<uint32_t>(i + 1)));
        generator->LoadParameters(parameterFile_);
        // Filled now, so a transfer before the first acquisition has defined noise.
        generator->RefillNoise();
        generators.push_back(std::move(generator));
    }
    generators_ = std::move(generators);
}

// Turns failed allocations into a status: a count too large for a vector throws length_error, one
// that merely exceeds memory throws bad_alloc. The trigger is set up only afterwards, because it
// reads the new configuration.
int32_t CDemoSystem::InitConfiguration() {
    std::scoped_lock lock(data_);
    try {
        ApplyDefaults();
    } catch (const std::bad_alloc&) {
        return qxdrv::kErrOutOfMemory;
    } catch (const std::length_error&) {
        return qxdrv::kErrOutOfMemory;
    }
    SetUpTrigger();
    return qxdrv::kSuccess;
}

// Fills the defaults from the tables; the caller must hold data_. The channel and trigger lists
// are allocated before a member is changed, so a failure there leaves the previous configuration
// whole.
void CDemoSystem::ApplyDefaults() {
    const QXSYSTEMINFO& info = tables_.info;
    std::vector<QXCHANNELCONFIG> channels(info.ChannelCount, QXCHANNELCONFIG{});
    std::vector<QXTRIGGERCONFIG> triggers(info.TriggerMachineCount, QXTRIGGERCONFIG{});

    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    acq.Mode = DefaultMode(info);
    // Needs acq.Mode, so the mode has to be chosen first.
    acq.SampleRate = DefaultSampleRate(tables_, acq.Mode);
    acq.SampleBits = info.SampleBits;
    acq.SampleSize = info.SampleSize;
    const bool eightBit = info.SampleBits == 8;
    acq.SampleResolution = eightBit ? info.SampleResolution : -32768;
    // Widths below 16 sit in the upper bits of a 16-bit code, so one step is 1 << shift: 12 bits
    // give shift 4 and offset -16, 14 bits give -4, 16 bits give -1. The guard keeps the unsigned
    // subtraction from wrapping for widths above 16.
    const uint32_t shift = info.SampleBits <= 16 ? 16 - info.SampleBits : 0;
    acq.SampleOffset = eightBit ? info.SampleOffset : -(1 << shift);
    acq.SegmentCount = 1;
    // Each channel gets an equal share of the memory, capped at 8192 samples; the max keeps a
    // system without channels from dividing by zero. A MaxMemory of 8000 with 2 channels gives
    // 4000.
    acq.Depth = std::min<int64_t>(info.MaxMemory / std::max<uint32_t>(info.ChannelCount, 1), 8192);
    acq.SegmentSize = acq.Depth;
    // A negative timeout makes the acquisition thread wait with the largest 64-bit value, in
    // practice without end.
    acq.TriggerTimeout = -1;
    acq.AcquisitionFlag = 1;

    const ChannelInput input = DefaultChannelInput(tables_);
    const uint32_t coupling = DefaultCoupling(tables_);
    for (size_t i = 0; i < channels.size(); ++i) {
        QXCHANNELCONFIG& channel = channels[i];
        channel.Size = sizeof channel;
        channel.ChannelIndex = static_cast<uint32_t>(i + 1);
        channel.Coupling = coupling;
        channel.InputRange = input.range;
        channel.Impedance = input.impedance;
    }
    for (size_t i = 0; i < triggers.size(); ++i) {
        QXTRIGGERCONFIG& trigger = triggers[i];
        trigger.Size = sizeof trigger;
        trigger.TriggerIndex = static_cast<uint32_t>(i + 1);
        trigger.Condition = 1;
        trigger.Source = 1;
        trigger.ExtCoupling = 1;
        trigger.ExtRange = 2000;
        trigger.ExtImpedance = 1000000;
    }
    acquisition_ = acq;
    channels_ = std::move(channels);
    triggers_ = std::move(triggers);
    // One instant to match SegmentCount 1. TransferData takes the list's length as the number of
    // records, so the two must change together.
    triggerTimes_.assign(1, 0.0);
}

// Passes the stored configuration to the trigger; the caller must hold data_. Only the first
// trigger entry is used, or a zeroed one when the system has none. An acquisition copies the
// trigger when it begins, so a running one keeps its old setup.
void CDemoSystem::SetUpTrigger() {
    if (!trigger_)
        return;
    const QXTRIGGERCONFIG first = triggers_.empty() ? QXTRIGGERCONFIG{} : triggers_.front();
    trigger_->SetUp(acquisition_, channels_, first, generators_.size());
}

// ---- parameters

int32_t CDemoSystem::GetAcquisition(void* record) const {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    if (const int32_t status = CheckRecordToFill(record, sizeof(QXACQUISITIONCONFIG));
        status != qxdrv::kSuccess)
        return status;
    // The record's size is read before the copy begins, which then overwrites that field with the
    // stored one.
    std::memcpy(record, &acquisition_, SizeField(record));
    return qxdrv::kSuccess;
}

int32_t CDemoSystem::GetChannel(QXCHANNELCONFIG* record) const {
    return FillIndexedRecord(record, &QXCHANNELCONFIG::ChannelIndex, channels_,
                             qxdrv::kErrInvalidChannel);
}

int32_t CDemoSystem::GetTrigger(QXTRIGGERCONFIG* record) const {
    return FillIndexedRecord(record, &QXTRIGGERCONFIG::TriggerIndex, triggers_,
                             qxdrv::kErrInvalidTrigger);
}

// Dispatches on the id with data_ held for the whole call, which the GetAcquisition, GetChannel
// and GetTrigger helpers rely on.
int32_t CDemoSystem::GetParams(uint32_t paramId, void* record) {
    if (paramId < 3 || paramId > 201)
        return qxdrv::kErrParamIdOutOfRange;
    // Answered before the null check, so this id succeeds without a record.
    if (paramId == 29)
        return qxdrv::kSuccess;
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    std::scoped_lock lock(data_);
    switch (paramId) {
    case 3: {
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
        auto* config = static_cast<QXSYSTEMCONFIG*>(record);
        // Acquisition first, then channels, then triggers; the first failure ends the call and
        // leaves the parts already filled as they are. Each channel and trigger entry must carry
        // its index and size on entry, since those choose what is copied.
        if (const int32_t status = GetAcquisition(config->AcqConfig); status < 0)
            return status;
        for (uint32_t i = 0; i < config->Channels->Count; ++i) {
            if (const int32_t s = GetChannel(qxChannelTableEntry(config->Channels, i)); s < 0)
                return s;
        }
        for (uint32_t i = 0; i < config->Triggers->Count; ++i) {
            if (const int32_t s = GetTrigger(qxTriggerTableEntry(config->Triggers, i)); s < 0)
                return s;
        }
        return qxdrv::kSuccess;
    }
    case 4: {
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
        auto* table = static_cast<QXCHANNELTABLE*>(record);
        // Unlike the system configuration above, the loop goes on after a failed entry and answers
        // the status of the last one; an empty table answers success.
        int32_t last = qxdrv::kSuccess;
        for (uint32_t i = 0; i < table->Count; ++i)
            last = GetChannel(qxChannelTableEntry(table, i));
        return last;
    }
    case 5: {
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
        auto* table = static_cast<QXTRIGGERTABLE*>(record);
        int32_t last = qxdrv::kSuccess;
        for (uint32_t i = 0; i < table->Count; ++i)
            last = GetTrigger(qxTriggerTableEntry(table, i));
        return last;
    }
    case 6:
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
        return GetAcquisition(record);
    case 8:
        return qxdrv::kErrNotSupported;
    case 9: {
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
        std::memset(record, 0, 8);
        return qxdrv::kSuccess;
    }
    case 20:
        // Checks the record's size field and leaves its contents as they are.
        return CheckSizedRecord(record, 16);
    case 22:
        return CheckSizedRecord(record, 516);
    case 38:
    case 39:
    case 41:
    case 43:
        return CheckRecord(paramId, record, Access::Write);
    case 40: {
        if (const int32_t status = CheckSizedRecord(record, sizeof(QXVERSIONINFO)); status < 0)
            return status;
        std::memcpy(record, &versionInfo_, sizeof versionInfo_);
        return qxdrv::kSuccess;
    }
    case 48: {
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
        std::memcpy(record, &firmwareInfo_, sizeof firmwareInfo_);
        return qxdrv::kSuccess;
    }
    case 201: {
        if (!Accessible(record, sizeof(uint32_t), Access::Write))
            return qxdrv::kErrBadPointer;
        std::memset(record, 0, sizeof(uint32_t));
        return qxdrv::kSuccess;
    }
    default:
        return qxdrv::kErrParamIdOutOfRange;
    }
}

// Overlays the caller's bytes on the stored configuration, so a shorter record changes just the
// fields it covers. The result is built in a copy and assigned after the count check, so a refused
// record changes nothing. The caller must hold data_.
int32_t CDemoSystem::SetAcquisition(const void* record) {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    if (!Accessible(record, sizeof(QXACQUISITIONCONFIG), Access::Read))
        return qxdrv::kErrBufferTooSmall;
    const uint32_t size = SizeField(record);
    if (size == 0 || size > sizeof(QXACQUISITIONCONFIG))
        return qxdrv::kErrWrongSize;
    QXACQUISITIONCONFIG updated = acquisition_;
    std::memcpy(&updated, record, size);
    // The trigger-time list is sized by the record count, so a count no acquisition can
    // have is refused before anything is sized.
    if (updated.SegmentCount > kMaxSegmentCount)
        return qxdrv::kErrInvalidSegmentCount;
    acquisition_ = updated;
    // Keeps one instant per record: a smaller count drops the last instants, a larger one adds
    // zeros. With a count of 0 the list is empty and a transfer refuses every segment.
    triggerTimes_.resize(acquisition_.SegmentCount, 0.0);
    return qxdrv::kSuccess;
}

int32_t CDemoSystem::SetChannel(const void* record) {
    return StoreIndexedRecord(record, &QXCHANNELCONFIG::ChannelIndex, channels_,
                              qxdrv::kErrInvalidChannel);
}

int32_t CDemoSystem::SetTrigger(const void* record) {
    return StoreIndexedRecord(record, &QXTRIGGERCONFIG::TriggerIndex, triggers_,
                              qxdrv::kErrInvalidTrigger);
}

// The id range is narrower than in GetParams, and ids 4 and 5 take a single channel or trigger
// record here, where GetParams takes a table.
int32_t CDemoSystem::SetParams(uint32_t paramId, void* record) {
    if (paramId < 3 || paramId > 70)
        return qxdrv::kErrParamIdOutOfRange;
    std::scoped_lock lock(data_);
    switch (paramId) {
    case 3: {
        if (record == nullptr)
            return qxdrv::kErrMissingPointer;
        if (!Accessible(record, sizeof(QXSYSTEMCONFIG), Access::Read))
            return qxdrv::kErrBadPointer;
        const auto* config = static_cast<const QXSYSTEMCONFIG*>(record);
        if (config->Size == 0)
            return qxdrv::kErrWrongSize;
        if (config->Channels == nullptr || config->Triggers == nullptr)
            return qxdrv::kErrMissingPointer;
        // Each part is stored as soon as it passes, with no rollback: if the third channel is
        // refused, the acquisition and the first two channels stay changed.
        if (const int32_t status = SetAcquisition(config->AcqConfig); status < 0)
            return status;
        if (!Accessible(config->Channels, sizeof(QXCHANNELTABLE), Access::Read))
            return qxdrv::kErrBufferTooSmall;
        for (uint32_t i = 0; i < config->Channels->Count; ++i) {
            if (const int32_t s = SetChannel(qxChannelTableEntry(config->Channels, i)); s < 0)
                return s;
        }
        if (!Accessible(config->Triggers, sizeof(QXTRIGGERTABLE), Access::Read))
            return qxdrv::kErrBufferTooSmall;
        for (uint32_t i = 0; i < config->Triggers->Count; ++i) {
            if (const int32_t s = SetTrigger(qxTriggerTableEntry(config->Triggers, i)); s < 0)
                return s;
        }
        return qxdrv::kSuccess;
    }
    case 4:
        return SetChannel(record);
    case 5:
        return SetTrigger(record);
    case 6:
        return SetAcquisition(record);
    case 8:
        return qxdrv::kErrNotSupported;
    case 21:
    case 30:
        // From here on records are only checked; their values are not kept, so a later GetParams
        // does not return them.
        return CheckSizeField(record, 16);
    case 23:
        return CheckSizeField(record, 516);
    case 27:
    case 31:
    case 32:
    case 34:
    case 38:
    case 39:
    case 42:
    case 43:
    case 45:
    case 46:
    case 47:
    case 70:
        return CheckRecord(paramId, record, Access::Read);
    case 35:
    // Accepted without looking at the record, so null passes as well.
    case 36:
        return qxdrv::kSuccess;
    default:
        return qxdrv::kErrParamIdOutOfRange;
    }
}

// Judges the caller's records against the tables and leaves the stored configuration alone. Access
// is checked before the id, so a bad record is reported first even for an id that cannot be
// validated.
int32_t CDemoSystem::ValidateParams(uint32_t paramId, int32_t coerce, void* record) {
    if (const int32_t status = CheckRecord(paramId, record, Access::Read); status < 0)
        return status;
    if (paramId != qxdrv::kParamSystemConfig)
        return qxdrv::kErrParamIdOutOfRange;
    // Coercing rewrites the caller's records in place.
    if (coerce != 0) {
        if (const int32_t status = CheckRecord(paramId, record, Access::Write); status < 0)
            return status;
    }
    return ValidateSystemConfig(tables_, *static_cast<QXSYSTEMCONFIG*>(record), coerce != 0);
}

int32_t CDemoSystem::GetCaps(uint32_t capsId, QXSYSTEMCONFIG* config, void* buffer,
                             uint32_t* byteCount) {
    // Runs without data_: it needs only tables_, which the constructor fills and GetCapabilities
    // takes as const.
    return GetCapabilities(tables_, capsId, config, buffer, byteCount);
}

// ---- actions

int32_t CDemoSystem::Do(uint32_t action, void* argument) {
    switch (action) {
    case qxdrv::kActionCommit:
        return Commit(argument);
    case qxdrv::kActionStart:
        return Start();
    case qxdrv::kActionForce:
        // Only raises the event, which is handed to the trigger search; Start clears one left from
        // before a fresh acquisition.
        force_.set();
        return qxdrv::kSuccess;
    case qxdrv::kActionAbort:
        return Abort();
    case qxdrv::kActionCalibrate:
        return qxdrv::kSuccess;
    case qxdrv::kActionReset:
        return Reset();
    case qxdrv::kActionResetTimeStamps: {
        std::scoped_lock lock(data_);
        resetTimeStamps_ = true;
        return qxdrv::kSuccess;
    }
    default: // the coercing commit included
        return qxdrv::kErrUnknownId;
    }
}

// Stores the system configuration, then passes it on to the trigger and the generators. Until that
// second step they keep working with the values of the last commit.
int32_t CDemoSystem::Commit(void* argument) {
    if (argument == nullptr)
        return qxdrv::kErrMissingPointer;
    if (const int32_t status = SetParams(qxdrv::kParamSystemConfig, argument);
        status != qxdrv::kSuccess)
        return status;
    // Taken only now because SetParams locks data_ itself, and a std::mutex locked twice by one
    // thread would deadlock.
    std::scoped_lock lock(data_);
    // SetAcquisition keeps the size a caller claimed, so a shorter record passes there but is
    // refused here, with its values already stored.
    if (acquisition_.Size != sizeof(QXACQUISITIONCONFIG))
        return qxdrv::kErrWrongSize;
    SetUpTrigger();
    // Generators step at the rate's magnitude, the same one TransferSamples uses for its sample
    // period; the two must stay in step. A rate of 0 is accepted here and refused by Start and by
    // sample transfers.
    const double rate = std::abs(static_cast<double>(acquisition_.SampleRate));
    for (auto& generator : generators_)
        generator->SetSampleRate(rate);
    return qxdrv::kSuccess;
}

int32_t CDemoSystem::Start() {
    {
        // This lock ends before runState_ is taken. Holding it longer would reverse the lock order
        // used below and at the end of an acquisition, and could deadlock.
        std::scoped_lock lock(data_);
        if (acquisition_.SampleRate == 0) // the record pause and sample period need a rate
            return qxdrv::kErrInvalidSampleRate;
    }
    // Running from now on: an abort or force that follows applies to this acquisition, a
    // force that came before is discarded. A start while an acquisition runs or is pending
    // joins that one, and must not undo an abort or force meant for it.
    std::scoped_lock state(runState_);
    // Equal counts mean that no start is pending or running.
    if (startsFinished_ == startsAccepted_) {
        force_.reset();
        // A fresh acquisition: records it does not reach read as not played, not as the
        // instants of an earlier one.
        std::scoped_lock lock(data_);
        std::fill(triggerTimes_.begin(), triggerTimes_.end(), 0.0);
    }
    // Count, idle_ and start_ change under one lock, so the end of an acquisition sees all of them
    // or none. Two starts before that end make the count 2; the end then marks both finished and
    // clears start_, so they share one acquisition.
    ++startsAccepted_;
    idle_.reset();
    start_.set();
    return qxdrv::kSuccess;
}

// Returns once every start accepted before the call has been finished. It must not run on the
// acquisition thread or with data_ held: the end it waits for is signalled by that thread, which
// needs data_ to set the end event.
int32_t CDemoSystem::Abort() {
    uint64_t target = 0;
    {
        std::scoped_lock state(runState_);
        if (startsFinished_ == startsAccepted_) {
            // Nothing runs and no start is pending: the abort is answered here and now, so
            // the events are set when it returns and nothing of it is left for the thread.
            std::scoped_lock lock(data_);
            SetClientEvent(triggerEvent_);
            SetClientEvent(endEvent_);
            return qxdrv::kSuccess;
        }
        // The abort stays set until the acquisition that plays this start has ended.
        target = startsAccepted_;
        abort_.set();
    }
    transferAbort_.set();
    {
        std::unique_lock state(runState_);
        // Waiting releases runState_, which the thread needs to finish. The test is against the
        // count at the time of the abort: with target 3, an end that reports 3 suffices even if a
        // fourth start has come in since.
        acquisitionEnded_.wait(state, [&] { return startsFinished_ >= target; });
    }
    sync::waitOne(abortGate_, sync::kInfinite);
    abortGate_.release();
    transferAbort_.reset();
    return qxdrv::kSuccess;
}

// Reloads the channel types and returns to the defaults. The reloader runs before data_ is locked,
// so reading the file does not hold up the acquisition thread.
int32_t CDemoSystem::Reset() {
    std::vector<uint32_t> types;
    const int32_t count = reloader_ ? reloader_(types) : qxdrv::kErrNoSystemFound;
    if (count < 0)
        return count;
    // Generators and channel records are both indexed by channel number, and the count in tables_
    // stays fixed, so a file that now lists a different number of channels is refused before
    // anything is replaced.
    if (static_cast<uint32_t>(count) != tables_.info.ChannelCount)
        return qxdrv::kErrInvalidChannel;
    std::scoped_lock lock(data_);
    BuildGenerators(types);
    ApplyDefaults();
    trigger_ = std::make_unique<CDemoTrigger>(sensitivity_);
    SetUpTrigger();
    return qxdrv::kSuccess;
}

int32_t CDemoSystem::GetStatus(uint32_t* status) {
    if (status == nullptr)
        return qxdrv::kErrMissingPointer;
    *status = qxdrv::kAcqStatusReady;
    return 0;
}

// Takes a pointer to the handle, and a null handle in it withdraws the event. The handle is
// borrowed: it is set but not closed here, and a new registration simply replaces the old one.
int32_t CDemoSystem::RegisterEvent(uint32_t eventType, QXHANDLE* event) {
    if (eventType != qxdrv::kEventTrigger && eventType != qxdrv::kEventEndOfAcquisition)
        return qxdrv::kErrEventsUnavailable;
    if (event == nullptr)
        return qxdrv::kErrMissingPointer;
    std::scoped_lock lock(data_);
    (eventType == qxdrv::kEventTrigger ? triggerEvent_ : endEvent_) = *event;
    return qxdrv::kSuccess;
}

// Returns a copy made under the lock, since the thread writes instants while it runs and a new
// record count resizes the list.
std::vector<double> CDemoSystem::TriggerTimes() const {
    std::scoped_lock lock(data_);
    return triggerTimes_;
}

// Null means that no event is registered. Any other handle must point to a live sync::Event,
// because the cast cannot check it.
void CDemoSystem::SetClientEvent(QXHANDLE event) {
    if (event != nullptr)
        static_cast<sync::Event*>(event)->set();
}

} // namespace zarn::qxdemo
