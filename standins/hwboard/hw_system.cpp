/*
 * Turns driver-interface calls on one board into requests to its kernel driver. systemFor hands
 * out one shared HwSystem per handle, which keeps the current configuration in config_, the open
 * device in device_ and the event relay. A commit validates and stores the records and sends the
 * acquisition part to the board, start arms the relay and launches the capture, and transfer then
 * reads samples by DMA. lock_ guards this state; streaming has its own lock and device handles, so
 * a stream wait does not hold up the other calls.
 */
#include "standins/hwboard/hw_system.h"

#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "platform/sync/waitable.h"
#include "standins/hwboard/board_params.h"
#include "standins/hwboard/family.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace hwboard {
namespace {

using namespace qxdrv;

constexpr uint32_t kCommandWrite = 0x808;
constexpr uint32_t kStartAcquisition = 0x80C;
constexpr uint32_t kSetBoardConfig = 0x80E;
constexpr uint32_t kPrepareTransfer = 0x811;
constexpr uint32_t kGetTransferStatus = 0x81B;
constexpr uint32_t kAbort = 0x826;
constexpr uint32_t kAllocateBuffer = 0x833;
constexpr uint32_t kFreeBuffer = 0x834;
constexpr uint32_t kTransferToBuffer = 0x835;
constexpr uint32_t kWaitTransfer = 0x837;

constexpr uint32_t kEndAcquisitionCommand = 0x510000;
// Interrupt sources of a start: trigger and end of acquisition as each generation reports
// them.
constexpr uint32_t kStartSourcesA = 0x8000 | 0x200;
constexpr uint32_t kStartSourcesB = 0x88000 | 0x200;

// A request the driver did not serve: the board is not there as this library expects.
constexpr int32_t kRequestRefused = kErrUnknownHandle;
constexpr uint16_t kOnlyCard = 1;

// The low byte of a handle holds the board index plus one, and the bits above it hold the family's
// ordinal.
constexpr uint32_t kHandleIndexMask = 0xFF;

constexpr uint32_t kParamExtendedBoardOptions = 9; // u64: image 1 low, image 2 high
constexpr uint32_t kParamStreamSegmentTail = 201;  // u32 bytes

// Guards the handle table alone; the work on a system is done under that system's own locks.
std::mutex& systemsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Lives for the process: entries may still run while the process ends.
std::map<uint32_t, std::shared_ptr<HwSystem>>& systems() {
    static auto* table = new std::map<uint32_t, std::shared_ptr<HwSystem>>;
    return *table;
}

} // namespace

// With ordinal 2, board 0 becomes 0x201 and board 1 becomes 0x202. Adding one keeps the low byte
// of the first board from being zero, which systemFor rejects.
uint32_t driverHandle(uint32_t index) {
    return (kOrdinal << 8) | (index + 1);
}

std::shared_ptr<HwSystem> systemFor(uint32_t handle) {
    if ((handle >> 8) != kOrdinal || (handle & kHandleIndexMask) == 0)
        return nullptr;
    // Held from the lookup to the insertion, so two threads asking for a new handle at once
    // receive the same system and not two that compete for one board.
    std::lock_guard guard(systemsLock());
    auto& table = systems();
    if (auto found = table.find(handle); found != table.end())
        return found->second;
    // Reached just for a handle that is not in the table yet. A board that is not found leaves no
    // entry behind, so a later call looks for it again.
    const auto board = findBoard((handle & kHandleIndexMask) - 1);
    if (!board)
        return nullptr;
    auto made = std::make_shared<HwSystem>(*board);
    table.emplace(handle, made);
    return made;
}

// Opens the device on first need and again after a close or cleanup; an open device is kept. The
// caller must hold lock_, because this replaces device_.
int32_t HwSystem::ensureDevice() {
    if (!device_.open())
        device_ = BoardDevice(board_.link);
    return device_.open() ? kSuccess : kErrUnknownHandle;
}

int32_t HwSystem::openForRm() {
    std::lock_guard guard(lock_);
    return ensureDevice();
}

int32_t HwSystem::closeForRm() {
    std::lock_guard guard(lock_);
    // An initialised system still needs the device for its relay and captures, so closing is left
    // to cleanup.
    if (!initialised_)
        device_ = BoardDevice();
    return kSuccess;
}

// Every user starts from the default configuration, put in force on the board at once.
int32_t HwSystem::init() {
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    // The relay reports 1 when it is already running, so a second init passes through here and
    // just restores the default configuration.
    if (const int32_t status = relay_.start(device_); status < 0)
        return status;
    config_ = defaultConfiguration();
    if (const int32_t status = writeBoardConfig(); status < 0)
        return status;
    initialised_ = true;
    return kSuccess;
}

// Ends streaming first and then the rest, taking the two locks one after the other and not nested.
// The system stays in the table and can be initialised again.
int32_t HwSystem::cleanup() {
    {
        std::lock_guard guard(streamLock_);
        if (streamPending_ && !streamCompleted_ && streamDevice_.open()) {
            // The kernel may still write to streamOverlapped_ and streamOutput_, so the request is
            // cancelled and then waited for (the final 1) before its handle is closed.
            KsimCancelIo(streamDevice_.handle());
            uint32_t bytes = 0;
            KsimGetOverlappedResult(streamDevice_.handle(), &streamOverlapped_, &bytes, 1);
        }
        streamPending_ = false;
        streamDevice_ = BoardDevice();
        streamWaitDevice_ = BoardDevice();
    }
    std::lock_guard guard(lock_);
    // Comes before the device is closed, because withdrawing the events needs an open device.
    relay_.stop(&device_);
    device_ = BoardDevice();
    initialised_ = false;
    return kSuccess;
}

// Answers from the board entry alone, so it neither opens the device nor takes lock_.
int32_t HwSystem::info(QXSYSTEMINFO* info) const {
    if (info == nullptr)
        return kErrMissingPointer;
    if (info->Size != sizeof(QXSYSTEMINFO))
        return kErrWrongSize;
    *info = systemInfo(board_.deviceId, board_.link);
    return kSuccess;
}

// Takes no lock: the relay's flags are atomic, so a caller can poll while a long sample read holds
// lock_.
int32_t HwSystem::status(uint32_t* status) const {
    if (status == nullptr)
        return kErrMissingPointer;
    *status = relay_.acquisitionStatus();
    return kSuccess;
}

// Answers the configuration records and two fixed ids from memory and sends every other id to
// BoardParams, so the device is opened just for those.
int32_t HwSystem::getParams(uint32_t id, void* record) {
    if (record == nullptr)
        return kErrMissingPointer;
    std::lock_guard guard(lock_);
    // The caller presets each entry's Size and its one-based index, and both are checked before
    // the entry is overwritten. A Count of 0 succeeds and copies nothing.
    const auto fillChannels = [&](QXCHANNELTABLE* table) {
        if (table->Count > 1)
            return kErrTooManyChannelRecords;
        for (uint32_t i = 0; i < table->Count; ++i) {
            QXCHANNELCONFIG* entry = qxChannelTableEntry(table, i);
            if (entry->Size != sizeof *entry)
                return kErrWrongSize;
            if (entry->ChannelIndex != 1)
                return kErrInvalidChannel;
            *entry = config_.channel;
        }
        return kSuccess;
    };
    const auto fillTriggers = [&](QXTRIGGERTABLE* table) {
        if (table->Count > 1)
            return kErrTooManyTriggerRecords;
        for (uint32_t i = 0; i < table->Count; ++i) {
            QXTRIGGERCONFIG* entry = qxTriggerTableEntry(table, i);
            if (entry->Size != sizeof *entry)
                return kErrWrongSize;
            if (entry->TriggerIndex != 1)
                return kErrInvalidTrigger;
            *entry = config_.trigger;
        }
        return kSuccess;
    };
    switch (id) {
    case kParamSystemConfig: {
        auto* config = static_cast<QXSYSTEMCONFIG*>(record);
        if (config->Size != sizeof *config)
            return kErrWrongSize;
        if (config->AcqConfig == nullptr || config->Channels == nullptr ||
            config->Triggers == nullptr)
            return kErrMissingPointer;
        if (config->AcqConfig->Size != sizeof(QXACQUISITIONCONFIG))
            return kErrWrongSize;
        // The tables are filled before the acquisition record is copied, so an error in either
        // leaves that record untouched.
        if (const int32_t status = fillChannels(config->Channels); status < 0)
            return status;
        if (const int32_t status = fillTriggers(config->Triggers); status < 0)
            return status;
        *config->AcqConfig = config_.acquisition;
        return kSuccess;
    }
    case kParamChannelConfig:
        return fillChannels(static_cast<QXCHANNELTABLE*>(record));
    case kParamTriggerConfig:
        return fillTriggers(static_cast<QXTRIGGERTABLE*>(record));
    case kParamAcquisitionConfig: {
        auto* acquisition = static_cast<QXACQUISITIONCONFIG*>(record);
        if (acquisition->Size != sizeof *acquisition)
            return kErrWrongSize;
        *acquisition = config_.acquisition;
        return kSuccess;
    }
    case kParamExtendedBoardOptions: {
        const uint64_t images = kStreamingImageBit;
        // Copied bytewise, since the caller's record is an untyped pointer with no promise of
        // 8-byte alignment.
        std::memcpy(record, &images, sizeof images);
        return kSuccess;
    }
    case kParamStreamSegmentTail:
        std::memcpy(record, &kStreamSegmentTailBytes, sizeof kStreamSegmentTailBytes);
        return kSuccess;
    default:
        if (const int32_t status = ensureDevice(); status < 0)
            return status;
        return BoardParams(device_, board_, flashLock_).get(id, record);
    }
}

// Records set here are the system's records; the board gets them with the next commit.
int32_t HwSystem::setParams(uint32_t id, void* record) {
    // Sorts the ids in two passes: board parameters go to BoardParams under lock_ and return at
    // once, while the four configuration ids continue to the second switch. There the checks run
    // on the caller's record before lock_ is taken, so a rejected record changes nothing in
    // config_.
    switch (id) {
    case kParamSystemConfig:
    case kParamChannelConfig:
    case kParamTriggerConfig:
    case kParamAcquisitionConfig:
        if (record == nullptr)
            return kErrMissingPointer;
        break;
    default: {
        std::lock_guard guard(lock_);
        if (const int32_t status = ensureDevice(); status < 0)
            return status;
        return BoardParams(device_, board_, flashLock_).set(id, record);
    }
    }
    switch (id) {
    case kParamSystemConfig: {
        auto* config = static_cast<QXSYSTEMCONFIG*>(record);
        if (const int32_t status = validateSystemConfig(*config, false); status < 0)
            return status;
        std::lock_guard guard(lock_);
        config_.acquisition = *config->AcqConfig;
        // A table with Count 0 leaves the stored channel as it was; the trigger below follows the
        // same rule.
        if (config->Channels->Count)
            config_.channel = *qxChannelTableEntry(config->Channels, 0);
        if (config->Triggers->Count)
            config_.trigger = *qxTriggerTableEntry(config->Triggers, 0);
        return kSuccess;
    }
    case kParamChannelConfig: {
        const auto* channel = static_cast<const QXCHANNELCONFIG*>(record);
        if (const int32_t status = checkChannel(*channel); status < 0)
            return status;
        std::lock_guard guard(lock_);
        config_.channel = *channel;
        return kSuccess;
    }
    case kParamTriggerConfig: {
        const auto* trigger = static_cast<const QXTRIGGERCONFIG*>(record);
        if (const int32_t status = checkTrigger(*trigger); status < 0)
            return status;
        std::lock_guard guard(lock_);
        config_.trigger = *trigger;
        return kSuccess;
    }
    case kParamAcquisitionConfig: {
        const auto* acquisition = static_cast<const QXACQUISITIONCONFIG*>(record);
        if (const int32_t status = checkAcquisition(*acquisition); status < 0)
            return status;
        std::lock_guard guard(lock_);
        config_.acquisition = *acquisition;
        return kSuccess;
    }
    default:
        return kErrUnknownId;
    }
}

int32_t HwSystem::caps(uint32_t capsId, void* buffer, uint32_t* byteCount) {
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    return BoardParams(device_, board_, flashLock_).caps(capsId, buffer, byteCount);
}

int32_t HwSystem::boardsInfo(QXBOARDSINFO* info) {
    if (info == nullptr)
        return kErrMissingPointer;
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    return BoardParams(device_, board_, flashLock_).boardsInfo(info);
}

// Checks the caller's record without touching config_ or the board, so it needs neither lock_ nor
// an open device.
int32_t HwSystem::validateParams(uint32_t id, int32_t coerce, void* record) {
    if (record == nullptr)
        return kErrMissingPointer;
    if (id != kParamSystemConfig)
        return kErrParamIdOutOfRange;
    return validateSystemConfig(*static_cast<QXSYSTEMCONFIG*>(record), coerce != 0);
}

int32_t HwSystem::act(uint32_t action, void* argument) {
    switch (action) {
    case kActionCommit:
    case kActionCommitCoerce:
        return commit(static_cast<QXSYSTEMCONFIG*>(argument), action == kActionCommitCoerce);
    case kActionStart:
        return start();
    case kActionAbort:
        return abort();
    default:
        return kErrUnknownId;
    }
}

// Validates, stores and then writes to the board. The validation result is what a successful
// commit returns, so a non-negative code other than plain success still reaches the caller.
int32_t HwSystem::commit(QXSYSTEMCONFIG* config, bool coerce) {
    if (config == nullptr)
        return kErrMissingPointer;
    const int32_t validation = validateSystemConfig(*config, coerce);
    if (validation < 0)
        return validation;
    // setParams takes lock_ itself, so commit takes it only afterwards. The record is validated
    // again there with coercion off, by now in its coerced form.
    if (const int32_t status = setParams(kParamSystemConfig, config); status < 0)
        return status;
    std::lock_guard guard(lock_);
    // What the board delivers is fixed; the record says so.
    config_.acquisition.SampleBits = kSampleBits;
    config_.acquisition.SampleResolution = kSampleResolution;
    config_.acquisition.SampleSize = kSampleSize;
    if (const int32_t status = writeBoardConfig(); status < 0)
        return status;
    return validation;
}

// Sends the acquisition part of config_ as one block; channel and trigger records are not in it.
// The caller must hold lock_, as init and commit do.
int32_t HwSystem::writeBoardConfig() {
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    unsigned char block[kBoardConfigBytes];
    boardConfigBlock(config_.acquisition, block);
    return device_.control(kSetBoardConfig, block, sizeof block, nullptr, 0) == kStatusSuccess
               ? kSuccess
               : kRequestRefused;
}

// Makes sure the relay is running, arms it and then asks the driver to start, all under lock_ so
// that an abort cannot fall between the steps.
int32_t HwSystem::start() {
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    if (!relay_.running())
        if (const int32_t status = relay_.start(device_); status < 0)
            return status;
    // Armed before the request goes out: a trigger can arrive right after the start, and arming
    // later would erase it.
    relay_.arm();
    const uint32_t sources = kGeneration == 'A' ? kStartSourcesA : kStartSourcesB;
    std::vector<uint32_t> out(1);
    const int32_t status =
        device_.controlStatus(kStartAcquisition, {sources, 0, 0, 0}, out, kRequestRefused);
    // Without this a refused start would go on being reported as waiting for a trigger.
    if (status < 0)
        relay_.disarm();
    return status;
}

int32_t HwSystem::abort() {
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    // A refusal returns before the relay is disarmed, so the status keeps describing the
    // acquisition that was not aborted.
    if (device_.control(kAbort, nullptr, 0, nullptr, 0) != kStatusSuccess)
        return kRequestRefused;
    std::vector<uint32_t> command = {kEndAcquisitionCommand, 0};
    // Generation B takes a command of three words, generation A one of two.
    if (kGeneration == 'B')
        command.push_back(0); // the driver's default time-out
    std::vector<uint32_t> out(1);
    const int32_t status = device_.controlStatus(kCommandWrite, command, out, kRequestRefused);
    relay_.disarm();
    return status;
}

int32_t HwSystem::registerEvent(uint32_t kind, QXHANDLE* event) {
    // The kind becomes an array index in the relay, so anything but the two known kinds is turned
    // away first.
    if (kind != kEventTrigger && kind != kEventEndOfAcquisition)
        return kErrEventsUnavailable;
    if (event == nullptr)
        return kErrMissingPointer;
    std::lock_guard guard(lock_);
    // Registering an event needs a running relay, and start leaves one that already runs alone.
    // Withdrawing with a null event works without opening the device.
    if (*event != nullptr) {
        if (const int32_t status = ensureDevice(); status < 0)
            return status;
        if (const int32_t status = relay_.start(device_); status < 0)
            return status;
    }
    relay_.setCallerEvent(kind, *event);
    return kSuccess;
}

// Cuts the requested range to the record, reports the range and reads it before returning. With a
// null buffer the caller still learns the actual start and length, and no data moves.
int32_t HwSystem::transfer(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result) {
    if (result == nullptr)
        return kErrMissingPointer;
    if (request.Channel != 1)
        return kErrInvalidChannel;
    if (request.Mode != 0 && request.Mode != 0x80000000u)
        return kErrInvalidTransferMode;
    if (request.Segment != 1)
        return kErrInvalidSegment;
    int64_t depth = 0;
    {
        // The depth is copied in a short scope because readSamples takes lock_ again further down.
        std::lock_guard guard(lock_);
        depth = config_.acquisition.Depth;
    }
    // The record starts at the trigger: nothing lies before it.
    const int64_t start = std::max<int64_t>(request.StartAddress, 0);
    // Equality is refused too, since a depth of 1000 ends at sample 999. A depth of 0 therefore
    // refuses every start.
    if (start >= depth)
        return kErrStartBeyondRecord;
    // With a depth of 1000, a start of 900 and a length of 200, 100 samples remain. A negative
    // length becomes 0, which succeeds without a read.
    const int64_t length = std::clamp<int64_t>(request.Length, 0, depth - start);
    result->ActualStart = start;
    result->ActualLength = length;
    if (request.Buffer != nullptr && length > 0)
        if (const int32_t status = readSamples(request, start, length); status < 0)
            return status;
    // Set after the samples are in the buffer, so a waiter that wakes can use them at once.
    if (request.Event != nullptr)
        static_cast<zarn::sync::Event*>(request.Event)->set();
    return kSuccess;
}

// The driver places the board's memory stream at the sample; the samples are its bytes,
// read by DMA, after the first samples the driver says to skip.
int32_t HwSystem::readSamples(const QXTRANSFERREQUEST& request, int64_t start, int64_t length) {
    // Held through both the prepare request and the read: the driver keeps one stream position,
    // and another transfer on this system in between would move it.
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    // The request is laid out by byte offset: the start sample at 0, the segment at 8 and the DMA
    // flag at 48. The remaining bytes stay zero.
    unsigned char setup[52] = {};
    std::memcpy(setup, &start, 8);
    const uint32_t segment = 1;
    std::memcpy(setup + 8, &segment, 4);
    setup[48] = 1; // by DMA
    unsigned char position[72] = {};
    int32_t prepared = kSuccess;
    std::memcpy(position, &prepared, 4);
    if (device_.control(kPrepareTransfer, setup, sizeof setup, position, sizeof position) !=
        kStatusSuccess)
        return kRequestRefused;
    // The request can succeed while the driver refuses the position, so the status in the first
    // four bytes of the answer is checked separately.
    std::memcpy(&prepared, position, 4);
    if (prepared < 0)
        return prepared;
    int32_t firstSampleSkip = 0;
    std::memcpy(&firstSampleSkip, position + 44, 4);
    // A negative value gives the number of leading samples to drop: -3 becomes 3, while 0 or more
    // becomes 0. Widening to 64 bits before negating keeps the lowest 32-bit value from
    // overflowing.
    const uint64_t skip = firstSampleSkip < 0 ? uint64_t(-int64_t{firstSampleSkip}) : 0;

    // The dropped samples are read as well: a skip of 3 and a length of 100 make 103 samples. The
    // read call takes a 32-bit byte count, so a larger total is refused before the cast could cut
    // it.
    const uint64_t bytes = (skip + uint64_t(length)) * kSampleSize;
    if (bytes > 0xFFFFFFFFu)
        return kErrTransferPastBuffer;
    std::vector<unsigned char> staged;
    void* target = request.Buffer;
    // The caller's buffer has room for the requested samples alone, so a read with leading extras
    // goes through a staging buffer. Without a skip the data lands in the caller's buffer
    // directly.
    if (skip != 0) {
        staged.resize(bytes);
        target = staged.data();
    }
    uint32_t read = 0;
    // A short read counts as a failure, since the tail of the buffer would hold no samples.
    const bool ok =
        KsimReadFile(device_.handle(), target, uint32_t(bytes), &read, nullptr) && read == bytes;
    if (!ok) {
        // Asks the driver why the read failed and prefers its negative status; when it gives none,
        // the failure is reported as a time-out.
        uint32_t transferStatus[4] = {};
        if (device_.control(kGetTransferStatus, nullptr, 0, transferStatus,
                            sizeof transferStatus) == kStatusSuccess &&
            int32_t(transferStatus[0]) < 0)
            return int32_t(transferStatus[0]);
        return kErrTransferTimedOut;
    }
    if (skip != 0)
        std::memcpy(request.Buffer, staged.data() + skip * kSampleSize,
                    size_t(length) * kSampleSize);
    return kSuccess;
}

int32_t HwSystem::streamAllocate(uint16_t card, uint32_t bytes, void** buffer) {
    if (card != kOnlyCard)
        return kErrBoardIndexOutOfRange;
    if (buffer == nullptr)
        return kErrMissingPointer;
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    std::vector<uint32_t> out(2);
    // The second output word is the buffer's address as 32 bits, widened here to a pointer. The
    // caller's pointer is written just on success.
    const int32_t status = device_.controlStatus(kAllocateBuffer, {bytes}, out, kRequestRefused);
    if (status < 0)
        return status;
    *buffer = reinterpret_cast<void*>(uintptr_t{out[1]});
    return kSuccess;
}

int32_t HwSystem::streamFree(uint16_t card, void* buffer) {
    if (card != kOnlyCard)
        return kErrBoardIndexOutOfRange;
    if (buffer == nullptr)
        return kErrMissingPointer;
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    // Addresses from streamAllocate fit in 32 bits. Cutting a larger one down for the request
    // would name a different buffer.
    if (address > 0xFFFFFFFFu)
        return kErrBadPointer;
    std::lock_guard guard(lock_);
    if (const int32_t status = ensureDevice(); status < 0)
        return status;
    std::vector<uint32_t> out(1);
    return device_.controlStatus(kFreeBuffer, {uint32_t(address)}, out, kRequestRefused);
}

// Queues one DMA transfer into a stream buffer and returns without waiting; streamStatus collects
// the result.
int32_t HwSystem::streamTransfer(uint16_t card, void* buffer, uint32_t samples) {
    if (card != kOnlyCard)
        return kErrBoardIndexOutOfRange;
    if (buffer == nullptr)
        return kErrMissingPointer;
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    if (address > 0xFFFFFFFFu)
        return kErrBadPointer;
    // Multiplied in 64 bits, so the 32-bit product placed in the request below cannot wrap.
    if (uint64_t{samples} * kSampleSize > 0xFFFFFFFFu)
        return kErrTransferPastBuffer;
    std::lock_guard guard(streamLock_);
    // One transfer at a time, because the overlapped record, the output words and the sample count
    // are single members that a second request would overwrite.
    if (streamPending_)
        return kErrTransferPending;
    // Two handles are kept: the overlapped one lets the transfer pend, and the plain one carries
    // the blocking wait of streamStatus.
    if (!streamDevice_.open())
        streamDevice_ = BoardDevice(board_.link, /*overlapped=*/true);
    if (!streamWaitDevice_.open())
        streamWaitDevice_ = BoardDevice(board_.link);
    if (!streamDevice_.open() || !streamWaitDevice_.open())
        return kErrUnknownHandle;
    const uint32_t input[5] = {uint32_t(address), samples * kSampleSize, 0, 0, 0};
    // The record and the output are members and not locals, because the driver fills them in after
    // this method has returned.
    streamOverlapped_ = KSIM_OVERLAPPED{};
    std::memset(streamOutput_, 0, sizeof streamOutput_);
    if (KsimDeviceIoControl(streamDevice_.handle(), ioctlCode(kTransferToBuffer), input,
                            sizeof input, streamOutput_, sizeof streamOutput_, nullptr,
                            &streamOverlapped_)) {
        // Refused at once, or the board was done before the request could pend.
        const auto status = int32_t(streamOutput_[0]);
        // Returns with streamPending_ still false, so the caller can queue another transfer
        // straight away.
        if (status < 0)
            return status;
        streamCompleted_ = true;
    } else if (KsimGetLastError() == KSIM_ERROR_IO_PENDING) {
        streamCompleted_ = false;
    } else {
        return kRequestRefused;
    }
    streamPending_ = true;
    streamSamples_ = samples;
    return kSuccess;
}

int32_t HwSystem::streamStatus(uint16_t card, uint32_t timeoutMs, uint32_t* errorFlag,
                               uint32_t* actualLength, uint8_t* endOfData) {
    if (card != kOnlyCard)
        return kErrBoardIndexOutOfRange;
    if (errorFlag == nullptr)
        return kErrMissingPointer;
    std::lock_guard guard(streamLock_);
    if (!streamPending_)
        return kErrTransferPending;
    // Skipped when the transfer finished inside streamTransfer, as its result is already in
    // streamOutput_. Otherwise streamLock_ stays held through the wait, which keeps cleanup from
    // closing the handles meanwhile.
    if (!streamCompleted_) {
        // The driver's wait; it finds nothing pending when the transfer ended before it.
        uint32_t wait[4] = {timeoutMs, 0, 0, 0};
        uint32_t waited[4] = {};
        if (streamWaitDevice_.control(kWaitTransfer, wait, sizeof wait, waited, sizeof waited) !=
            kStatusSuccess)
            return kRequestRefused;
        // The transfer is still pending after a time-out, so the flags stay as they are and the
        // caller can ask again.
        if (int32_t(waited[0]) == kErrStreamTimeout)
            return kErrStreamTimeout;
        uint32_t bytes = 0;
        // Waits for the overlapped request itself to complete, since streamOutput_ is not final
        // before that.
        KsimGetOverlappedResult(streamDevice_.handle(), &streamOverlapped_, &bytes, 1);
    }
    // A result is handed out once; clearing the flag lets the next streamTransfer in, whether this
    // one succeeded or not.
    streamPending_ = false;
    const auto status = int32_t(streamOutput_[0]);
    *errorFlag = streamOutput_[1];
    // All or nothing: a transfer of 4096 samples reports 4096 on success and 0 on an error status.
    if (actualLength != nullptr)
        *actualLength = status >= 0 ? streamSamples_ : 0;
    if (endOfData != nullptr)
        *endOfData = 0;
    return status;
}

} // namespace hwboard
