/*
 * Serves numbered parameter reads and writes, capability queries and the board information record
 * for one board. Current settings live in board registers, which a power-up clears; saved
 * settings, the boot choice and the images live in flash and are reached through BoardFlash and
 * FirmwareStore. powerUpState joins the two: it fills the registers from flash once after a
 * power-up, and the paths that use those registers or change the flash call it first. Statuses
 * below zero are errors and are passed straight up to the caller.
 */
#include "standins/hwboard/board_params.h"

#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_image_transfer.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "standins/hwboard/aux_choices.h"
#include "standins/hwboard/board_flash.h"
#include "standins/hwboard/family.h"
#include "standins/hwboard/firmware_store.h"
#include "standins/hwboard/option_texts.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace hwboard {
namespace {

using namespace qxdrv;

constexpr uint32_t kWriteBoardRegister = 0x804;
constexpr uint32_t kReadBoardRegister = 0x805;
constexpr uint32_t kGetLinkInfo = 0x827;

// Ids that get and set switch on. Some work in one direction only, and the other direction answers
// kErrUnknownId. The flash and image ids share one transfer path, so either pair reaches the whole
// chip.
enum Param : uint32_t {
    kFlashRead = 20,
    kFlashWrite = 21,
    kIdentify = 28,
    kImageRead = 29,
    kImageWrite = 30,
    kVersions = 40,
    kFirmware = 48,
    kClockOut = 50,
    kFlashLayout = 52,
    kCalibrationMode = 58,
    kDefaultCalibrationMode = 59,
    kSaveAuxConfig = 69,
    kTriggerOut = 70,
    kAuxIn = 75,
    kAuxOut = 76,
    kLinkRecord = 77,
    kCurrentBootImage = 81,
    kNextBootImage = 82,
    kBootFirmwareVersion = 83,
    kFlashSectorSize = 84,
};

constexpr uint32_t kCapsBootImageSelection = 0x150000;

// Registers of the board window that the board's logic keeps until the next power-up (the
// board clears its registers then): what it runs and its current settings.
enum Register : uint32_t {
    kRunningRegister = 0x8000, // 0 until the board started after a power-up
    kClockOutRegister = 0x8004,
    kTriggerOutRegister = 0x8008, // mode << 16 | value
    kAuxInRegister = 0x800C,      // mode << 16 | value
    kAuxOutRegister = 0x8010,
    kCalibrationRegister = 0x8014,
    kIdentifyRegister = 0x8018, // identify pulses since the power-up
};
constexpr uint32_t kRunningMark = 0x5A000000;

constexpr uint16_t kTriggerAsOutput = 1, kTriggerAsInput = 4;
constexpr uint16_t kAuxInTrigger = 4, kAuxInTimestampReset = 8;

constexpr uint32_t kFirmwareInfoBytes = 160;
constexpr uint32_t kLinkRecordBytes = 10;

// Fixed board data of the family: board and CPLD versions, the base-board FPGA code.
constexpr uint32_t kBaseBoardVersion = kGeneration == 'A' ? 0x0102 : 0x0201;
constexpr uint32_t kAddonBoardVersion = 0x0100;
constexpr uint32_t kBaseBoardCpld = kGeneration == 'A' ? 0x12 : 0x21;

uint16_t low16(uint32_t v) {
    return uint16_t(v & 0xFFFF);
}

// Copies bytes instead of casting the pointer, so a field may sit at an offset that does not suit
// its type's alignment.
template <typename T> T load(const void* record, size_t at) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + at, sizeof value);
    return value;
}
template <typename T> void store(void* record, size_t at, T value) {
    std::memcpy(static_cast<uint8_t*>(record) + at, &value, sizeof value);
}

// A version word (bits 31-27, 26-18, 17-10, 9-0) in the board record's form (bits 16-23,
// 8-11 and 0-3).
uint32_t boardFirmwareVersion(uint32_t v) {
    // Fields 1, 2 and 3 with a zero tail, 0x08080C00, become 0x010203. The second and third fields
    // keep just their low four bits, so 18 in the second field comes out as 2, and the lowest ten
    // bits are dropped.
    return ((v >> 27) & 0xFF) << 16 | (((v >> 18) & 0x1FF) & 0xF) << 8 | (((v >> 10) & 0xFF) & 0xF);
}

} // namespace

uint32_t BoardParams::baseHardwareOptions() {
    return hardwareOptionMask(kBasePart);
}

// The driver answers two words, the status and then the register. `value` is assigned on failure
// too, so callers must test the status before using it.
int32_t BoardParams::readRegister(uint32_t offset, uint32_t& value) const {
    std::vector<uint32_t> out(2);
    const int32_t status =
        device_.controlStatus(kReadBoardRegister, {offset}, out, kErrUnknownHandle);
    value = out[1];
    return status;
}

int32_t BoardParams::writeRegister(uint32_t offset, uint32_t value) const {
    std::vector<uint32_t> out(2);
    return device_.controlStatus(kWriteBoardRegister, {offset, value}, out, kErrUnknownHandle);
}

// Does the work of a board start once per power-up: picks the image, loads the saved settings into
// the registers and then marks the board as running. Later calls see the mark and return after one
// register read. It must run before a flash write that changes the boot choice, images or
// settings, or the new content would be taken for what the board started with.
int32_t BoardParams::powerUpState() const {
    uint32_t running = 0;
    if (const int32_t s = readRegister(kRunningRegister, running); s < 0)
        return s;
    // Just the top byte is compared, because the low byte holds the number of the running image.
    if ((running & 0xFF000000) == kRunningMark)
        return kSuccess;
    const BoardFlash flash(device_, flashLock_);
    const FirmwareStore store(flash);
    int32_t chosen = 0;
    if (const int32_t s = store.readNextBoot(chosen); s < 0)
        return s;
    SlotHeader header;
    if (const int32_t s = store.readSlot(uint32_t(chosen), header); s < 0)
        return s;
    // A chosen slot without a valid header cannot be started, so the board falls back to the safe
    // image.
    const int32_t image = header.valid ? chosen : kSafeImage;
    SavedSettings saved;
    if (const int32_t s = store.readSettings(saved); s < 0)
        return s;
    // Without a saved aux configuration the trigger connector starts as an output with value 0
    // (0x00010000) and the aux input as a trigger with value 0 (0x00040000). The clock, aux output
    // and calibration values are used as readSettings gave them.
    if (!saved.auxSaved) {
        saved.triggerOut = uint32_t{kTriggerAsOutput} << 16;
        saved.auxIn = uint32_t{kAuxInTrigger} << 16;
    }
    const std::pair<uint32_t, uint32_t> settings[] = {
        {kClockOutRegister, saved.clockOut},
        {kTriggerOutRegister, saved.triggerOut},
        {kAuxInRegister, saved.auxIn},
        {kAuxOutRegister, saved.auxOut},
        {kCalibrationRegister, saved.defaultCalibration},
        {kIdentifyRegister, 0}};
    for (const auto& [offset, value] : settings)
        if (const int32_t s = writeRegister(offset, value); s < 0)
            return s;
    // The mark goes in last. If an earlier step fails, the register stays unmarked and the next
    // call repeats the whole start. Masking the image to one byte keeps a negative number from
    // overwriting the mark: image 2 gives 0x5A000002.
    return writeRegister(kRunningRegister, kRunningMark | (uint32_t(image) & 0xFF));
}

int32_t BoardParams::runningImage(int32_t& image) const {
    if (const int32_t s = powerUpState(); s < 0)
        return s;
    uint32_t running = 0;
    if (const int32_t s = readRegister(kRunningRegister, running); s < 0)
        return s;
    // The cast to a signed byte undoes the masking in powerUpState, so 0x02 reads as 2 and 0xFF as
    // -1.
    image = int32_t(int8_t(running & 0xFF));
    return kSuccess;
}

// Fills 40 words, so `words` must have room for 160 bytes; nothing in it is read as input. It
// reports what the flash holds now, which may differ from what the board is running.
int32_t BoardParams::firmwareInfo(uint32_t* words) const {
    std::memset(words, 0, kFirmwareInfoBytes);
    words[0] = kFirmwareInfoBytes;
    words[1] = hardwareOptionMask(kAddonPart);
    words[2] = hardwareOptionMask(kBasePart);
    const BoardFlash flash(device_, flashLock_);
    const FirmwareStore store(flash);
    for (uint32_t slot = 0; slot < kImageSlots; ++slot) {
        SlotHeader header;
        if (const int32_t s = store.readSlot(slot, header); s < 0)
            return s;
        // Options start at word 3 and versions at word 19, which leaves room for 16 slots in each
        // table. Slot 2 lands in words 5 and 21.
        words[3 + slot] = header.options;
        words[19 + slot] = header.version;
    }
    // The board type, which is also the id of the family's image library.
    words[38] = board_.deviceId;
    return kSuccess;
}

// Common path of the flash and image ids. The record is checked in full before the board is
// touched, so a refused write does not trigger the power-up work. The order of the checks decides
// which error a caller sees when several apply.
int32_t BoardParams::flashTransfer(void* record, bool write) const {
    auto* transfer = static_cast<QxImageTransferRecord*>(record);
    if (transfer->Size != kQxImageTransferRecordSize)
        return kErrWrongSize;
    // The sum is made in 64 bits, since an offset near 4 GiB plus a length would wrap in 32 bits
    // and pass as a small range.
    if (uint64_t{transfer->Offset} + transfer->Length > BoardFlash::chipBytes())
        return kErrFlash92;
    if (transfer->Length != 0 && transfer->Buffer == nullptr)
        return kErrMissingPointer;
    const BoardFlash flash(device_, flashLock_);
    if (!write)
        return flash.read(transfer->Offset, transfer->Length, transfer->Buffer);
    // What the board runs was settled at its power-up, before this write.
    if (const int32_t s = powerUpState(); s < 0)
        return s;
    // A write without data tells the board that its images changed; it loads them at the
    // next power-up.
    if (transfer->Length == 0)
        return kSuccess;
    return flash.write(transfer->Offset, transfer->Length, transfer->Buffer);
}

// The id decides the layout of `record`. Some records carry input that must be set before the
// call: the flash transfer and version records their size, and the link record a 1 in its first 16
// bits.
int32_t BoardParams::get(uint32_t id, void* record) const {
    switch (id) {
    case kFlashRead:
    case kImageRead:
        return flashTransfer(record, false);
    case kVersions: {
        auto* versions = static_cast<QXVERSIONINFO*>(record);
        if (versions->Size != sizeof(QXVERSIONINFO))
            return kErrWrongSize;
        *versions = QXVERSIONINFO{};
        // Clearing the record also cleared its size, so it is put back for the caller.
        versions->Size = sizeof(QXVERSIONINFO);
        versions->BaseBoardCpld = kBaseBoardCpld;
        versions->BaseBoardFpga = (1u << 22) | (4u << 9) | 17u;
        return kSuccess;
    }
    case kFirmware:
        return firmwareInfo(static_cast<uint32_t*>(record));
    case kFlashLayout: {
        // Words 1 to 8 are overwritten, 32 bytes from byte 4 on, so the record must span 36 bytes.
        const FlashLayoutWords words = flashLayout();
        // Word 0 stays as the caller set it.
        std::memcpy(static_cast<uint32_t*>(record) + 1, words.data() + 1, 8 * 4);
        return kSuccess;
    }
    case kFlashSectorSize:
        store(record, 0, BoardFlash::imageUnitBytes());
        return kSuccess;
    case kCurrentBootImage: {
        int32_t image = 0;
        if (const int32_t s = runningImage(image); s < 0)
            return s;
        store(record, 0, image);
        return kSuccess;
    }
    case kNextBootImage: {
        // Reads the choice from flash, which applies at the next power-up; kCurrentBootImage
        // answers from the running register. The two differ after a new choice until the board
        // restarts.
        const BoardFlash flash(device_, flashLock_);
        int32_t image = 0;
        if (const int32_t s = FirmwareStore(flash).readNextBoot(image); s < 0)
            return s;
        store(record, 0, image);
        return kSuccess;
    }
    case kBootFirmwareVersion: {
        // The running image's version and the add-on's FPGA version.
        int32_t image = 0;
        if (const int32_t s = runningImage(image); s < 0)
            return s;
        // The safe image is not read from a slot here, so its version comes from a constant. Other
        // image numbers are slot numbers that readSlot can take.
        uint32_t version = kSafeImageVersion;
        if (image != kSafeImage) {
            const BoardFlash flash(device_, flashLock_);
            SlotHeader header;
            if (const int32_t s = FirmwareStore(flash).readSlot(uint32_t(image), header); s < 0)
                return s;
            version = header.version;
        }
        store(record, 0, version);
        store(record, 4, uint32_t{0});
        return kSuccess;
    }
    case kLinkRecord: {
        if (load<uint16_t>(record, 0) != 1)
            return kErrBoardIndexOutOfRange;
        // Uses control and its NTSTATUS directly, because the reply is handled as bytes and not as
        // u32 fields led by a status. Its first two bytes are skipped, so the caller's leading 1
        // stays in the record.
        uint8_t link[kLinkRecordBytes] = {};
        if (device_.control(kGetLinkInfo, nullptr, 0, link, sizeof link) != kStatusSuccess)
            return kErrUnknownHandle;
        // Maximum and current generation and width, the payload exponent, ...
        std::memcpy(static_cast<uint8_t*>(record) + 2, link + 2, kLinkRecordBytes - 2);
        return kSuccess;
    }
    case kCalibrationMode:
    case kDefaultCalibrationMode: {
        uint32_t value = 0;
        // The current mode is in a register and needs the power-up work first. The default is read
        // from flash, which holds it whether or not the board has started.
        if (id == kCalibrationMode) {
            if (const int32_t s = powerUpState(); s < 0)
                return s;
            if (const int32_t s = readRegister(kCalibrationRegister, value); s < 0)
                return s;
        } else {
            const BoardFlash flash(device_, flashLock_);
            SavedSettings saved;
            if (const int32_t s = FirmwareStore(flash).readSettings(saved); s < 0)
                return s;
            value = saved.defaultCalibration;
        }
        store(record, 0, value);
        return kSuccess;
    }
    case kClockOut:
    case kTriggerOut:
    case kAuxIn:
    case kAuxOut:
        return auxGet(id, record);
    default:
        return kErrUnknownId;
    }
}

int32_t BoardParams::set(uint32_t id, void* record) const {
    if (id == kIdentify) {
        // The board flashes its LED once per pulse; it takes no record.
        if (const int32_t s = powerUpState(); s < 0)
            return s;
        uint32_t pulses = 0;
        if (const int32_t s = readRegister(kIdentifyRegister, pulses); s < 0)
            return s;
        // The register is a running count, so a pulse adds one to it; powerUpState sets it back to
        // 0.
        return writeRegister(kIdentifyRegister, pulses + 1);
    }
    // Checked after kIdentify, which is served without a record; the ids below read their input
    // through this pointer.
    if (record == nullptr)
        return kErrMissingPointer;
    switch (id) {
    case kFlashWrite:
    case kImageWrite:
        return flashTransfer(record, true);
    case kNextBootImage: {
        const auto image = load<int32_t>(record, 0);
        if (image < 0 || image >= int32_t(kImageSlots))
            return kErrParamIdOutOfRange;
        // Settles the running image before the choice changes. If the board powered up with slot 1
        // chosen and slot 2 were written first, runningImage would later report 2 for a board that
        // started slot 1.
        if (const int32_t s = powerUpState(); s < 0)
            return s;
        const BoardFlash flash(device_, flashLock_);
        return FirmwareStore(flash).writeNextBoot(image);
    }
    case kCalibrationMode: {
        const auto mode = load<uint32_t>(record, 0);
        if (mode > 1)
            return kErrParamIdOutOfRange;
        if (const int32_t s = powerUpState(); s < 0)
            return s;
        // Changes the register alone, so the mode lasts until the next power-up brings the saved
        // default back.
        return writeRegister(kCalibrationRegister, mode);
    }
    case kDefaultCalibrationMode: {
        const auto mode = load<uint32_t>(record, 0);
        if (mode > 1)
            return kErrParamIdOutOfRange;
        // Loads the old default into the register first, so the new one takes effect at the next
        // power-up and not in the current session.
        if (const int32_t s = powerUpState(); s < 0)
            return s;
        const BoardFlash flash(device_, flashLock_);
        const FirmwareStore store(flash);
        // The settings are written back as one record, so they are read first to keep the aux
        // values as they were.
        SavedSettings saved;
        if (const int32_t s = store.readSettings(saved); s < 0)
            return s;
        saved.defaultCalibration = mode;
        return store.writeSettings(saved);
    }
    case kClockOut:
    case kTriggerOut:
    case kAuxIn:
    case kAuxOut:
    case kSaveAuxConfig:
        return auxSet(id, record);
    default:
        return kErrUnknownId;
    }
}

// Splits the register words written by auxSet back into the caller's 16-bit fields. The aux input
// and output exist on connector layout 3 alone, and other layouts are refused before a register is
// read.
int32_t BoardParams::auxGet(uint32_t id, void* record) const {
    const bool auxConnectors = auxKind() == 3;
    if ((id == kAuxIn || id == kAuxOut) && !auxConnectors)
        return kErrNotSupported;
    if (const int32_t s = powerUpState(); s < 0)
        return s;
    uint32_t value = 0;
    switch (id) {
    case kClockOut:
        if (const int32_t s = readRegister(kClockOutRegister, value); s < 0)
            return s;
        store(record, 0, low16(value));
        return kSuccess;
    case kTriggerOut:
        if (const int32_t s = readRegister(kTriggerOutRegister, value); s < 0)
            return s;
        // The mode is in the upper half of the register: 0x00040002 gives mode 4 at byte 0 and
        // value 2 at byte 4. Bytes 2 and 3 of the record are left as they were.
        store(record, 0, uint16_t(value >> 16));
        store(record, 4, low16(value));
        return kSuccess;
    case kAuxIn:
        if (const int32_t s = readRegister(kAuxInRegister, value); s < 0)
            return s;
        // The aux input record has the opposite order to the trigger record: value first, then
        // mode, with no gap between them.
        store(record, 0, low16(value));
        store(record, 2, uint16_t(value >> 16));
        return kSuccess;
    default: // kAuxOut
        if (const int32_t s = readRegister(kAuxOutRegister, value); s < 0)
            return s;
        store(record, 0, low16(value));
        return kSuccess;
    }
}

// Checks a setting against the choices of its connector and then writes it to its register, so it
// lasts until the next power-up. kSaveAuxConfig is the one id here that writes flash.
int32_t BoardParams::auxSet(uint32_t id, const void* record) const {
    const bool auxConnectors = auxKind() == 3;
    if ((id == kAuxIn || id == kAuxOut) && !auxConnectors)
        return kErrNotSupported;
    if (const int32_t s = powerUpState(); s < 0)
        return s;
    switch (id) {
    case kClockOut: {
        const auto value = load<uint16_t>(record, 0);
        if (!auxChoiceValid(kCapsClockOut, value))
            return kErrParamIdOutOfRange;
        return writeRegister(kClockOutRegister, value);
    }
    case kTriggerOut: {
        // The mode selects which list the value is checked against, so the same number can be
        // valid as an output and refused as an input. Modes other than 1 and 4 are refused.
        const auto mode = load<uint16_t>(record, 0);
        const auto value = load<uint16_t>(record, 4);
        // As an input the connector takes the external trigger (not on layout 1).
        const bool valid = mode == kTriggerAsOutput ? auxChoiceValid(kCapsTriggerOut, value)
                           : mode == kTriggerAsInput
                               ? auxKind() != 1 && auxChoiceValid(kCapsTriggerIn, value)
                               : false;
        if (!valid)
            return kErrParamIdOutOfRange;
        return writeRegister(kTriggerOutRegister, uint32_t{mode} << 16 | value);
    }
    case kAuxIn: {
        // Value and mode are packed with the mode on top: a trigger (4) with value 1 is written as
        // 0x00040001.
        const auto value = load<uint16_t>(record, 0);
        const auto mode = load<uint16_t>(record, 2);
        const bool valid = mode == kAuxInTrigger ? auxChoiceValid(kCapsTriggerIn, value)
                           : mode == kAuxInTimestampReset
                               ? auxChoiceValid(kCapsTimestampReset, value)
                               : false;
        if (!valid)
            return kErrParamIdOutOfRange;
        return writeRegister(kAuxInRegister, uint32_t{mode} << 16 | value);
    }
    case kAuxOut: {
        const auto value = load<uint16_t>(record, 0);
        if (!auxChoiceValid(kCapsAuxOut, value))
            return kErrParamIdOutOfRange;
        return writeRegister(kAuxOutRegister, value);
    }
    default: { // kSaveAuxConfig: the current settings become the ones of every power-up
        const auto keep = load<uint32_t>(record, 0);
        if (keep > 1)
            return kErrParamIdOutOfRange;
        const BoardFlash flash(device_, flashLock_);
        const FirmwareStore store(flash);
        // Reading the saved record first keeps the default calibration mode, which is part of it
        // but is not an aux setting.
        SavedSettings saved;
        if (const int32_t s = store.readSettings(saved); s < 0)
            return s;
        // With 0 the values are still stored but the flag is cleared, and powerUpState then puts
        // its own trigger and aux input settings in place of the stored ones.
        saved.auxSaved = keep == 1;
        // The pointers lead into `saved`, so the loop fills it in place. Flash is written after
        // the four reads have succeeded, so a failed read leaves the saved settings unchanged.
        const std::pair<uint32_t, uint32_t*> current[] = {{kClockOutRegister, &saved.clockOut},
                                                          {kTriggerOutRegister, &saved.triggerOut},
                                                          {kAuxInRegister, &saved.auxIn},
                                                          {kAuxOutRegister, &saved.auxOut}};
        for (const auto& [offset, value] : current)
            if (const int32_t s = readRegister(offset, *value); s < 0)
                return s;
        return store.writeSettings(saved);
    }
    }
}

// Meant to be called twice: a null buffer gets the size, and a second call with a buffer of that
// size gets the data. With both pointers null it still tells whether the id is supported.
int32_t BoardParams::caps(uint32_t capsId, void* buffer, uint32_t* byteCount) const {
    uint32_t size = 0;
    switch (capsId) {
    case kCapsBootImageSelection:
        size = 4;
        break;
    case kCapsAuxKind:
        size = 28;
        break;
    default:
        // An id without choices gives size 0 and counts as not supported, which also covers
        // unknown ids.
        size = uint32_t(auxChoices(capsId).size() * kAuxChoiceBytes);
        if (size == 0)
            return kErrNotSupported;
    }
    if (buffer == nullptr) {
        if (byteCount != nullptr)
            *byteCount = size;
        return kSuccess;
    }
    if (byteCount == nullptr)
        return kErrMissingByteCount;
    // A larger buffer is accepted and the count is lowered to what is written, so 100 becomes 28
    // for the aux kind. When the buffer is too small the count keeps the caller's value.
    if (*byteCount < size)
        return kErrBufferTooSmall;
    *byteCount = size;
    switch (capsId) {
    case kCapsBootImageSelection:
        store(buffer, 0, uint32_t{1});
        return kSuccess;
    case kCapsAuxKind:
        std::memset(buffer, 0, size);
        // The record starts with its own size, then the connector layout; the other 20 bytes stay
        // zero.
        store(buffer, 0, size);
        store(buffer, 4, auxKind());
        return kSuccess;
    default:
        writeAuxChoices(auxChoices(capsId), buffer);
        return kSuccess;
    }
}

// Describes this one board in each entry the caller supplies, so an entry must ask for board index
// 1. The running image is looked up once, before the loop, because its version and options are the
// same for the whole list.
int32_t BoardParams::boardsInfo(QXBOARDSINFO* info) const {
    if (info->BoardCount < 1)
        return kErrBoardIndexOutOfRange;
    int32_t image = 0;
    if (const int32_t s = runningImage(image); s < 0)
        return s;
    SlotHeader running;
    if (image != kSafeImage) {
        const BoardFlash flash(device_, flashLock_);
        if (const int32_t s = FirmwareStore(flash).readSlot(uint32_t(image), running); s < 0)
            return s;
    } else {
        // The safe image sets a version only, and its options keep the default of SlotHeader.
        running.version = kSafeImageVersion;
    }
    for (uint32_t i = 0; i < info->BoardCount; ++i) {
        QXBOARDINFO* entry = qxBoardsInfoEntry(info, i);
        // Size and index are input and are checked before the entry is cleared. An error stops the
        // loop, and the entries before it stay filled in.
        if (entry->Size != sizeof(QXBOARDINFO))
            return kErrWrongSize;
        if (entry->BoardIndex != 1)
            return kErrBoardIndexOutOfRange;
        *entry = QXBOARDINFO{};
        entry->Size = sizeof(QXBOARDINFO);
        entry->BoardIndex = 1;
        // The device id is printed as at least three hex digits and the index is added to 10000:
        // id 0x5C at index 3 gives QL05C-10003.
        entry->BoardType = board_.deviceId;
        // The serial number the board's data gives: its type and its place on the bus.
        std::snprintf(entry->SerialNumber, sizeof entry->SerialNumber, "QL%03X-%05u",
                      unsigned(board_.deviceId), 10000u + board_.index);
        entry->BaseBoardVersion = kBaseBoardVersion;
        entry->AddonBoardVersion = kAddonBoardVersion;
        // The slot header packs its version differently from the board record, so it is converted
        // here; kFirmware and kBootFirmwareVersion hand out the packed word as it is.
        entry->BaseBoardFirmwareVersion = boardFirmwareVersion(running.version);
        entry->BaseBoardFwOptions = running.options;
        entry->BaseBoardHwOptions = hardwareOptionMask(kBasePart);
        entry->AddonHwOptions = hardwareOptionMask(kAddonPart);
    }
    return kSuccess;
}

} // namespace hwboard
