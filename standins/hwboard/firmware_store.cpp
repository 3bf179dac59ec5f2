/*
 * Maps image slots, their headers and the board-data block to flash addresses and reads or writes
 * them through BoardFlash. The build's generation picks one of two layout tables, and the address
 * helpers compute every slot location from it, so the store's methods work in slot numbers and
 * words. A slot counts as usable only once its marker matches, and the next-boot choice shares one
 * block with the saved settings.
 */
#include "standins/hwboard/firmware_store.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "standins/hwboard/family.h"

#include <cstring>

namespace hwboard {
namespace {

constexpr uint32_t kMarker = 0x4E52415A; // "ZARN" in memory order
constexpr uint32_t kErased = 0xFFFFFFFF;
constexpr uint32_t kSettingsSaved = 0x53585541; // "AUXS"

// Generation A: per-slot headers at the end of each 8 MiB slot.
constexpr FlashLayoutWords kPerSlotLayout = {0,        1, kImageSlots, 0x800000, 0,
                                             0x7E0000, 0, 0x100000,    0x7E0000};
// Generation B: 16 MiB slots, the header table behind the last one.
constexpr FlashLayoutWords kTableLayout = {0, 0, kImageSlots, 0x1000000, 0,
                                           0, 0, 0x400000,    0x1000000};
constexpr uint32_t kTableBytes = 32;
constexpr uint32_t kTableMarkers = 0x80000;

// The board-data block: next-boot choice, then the saved settings.
constexpr uint32_t kBoardDataA = 0x8000, kBoardDataB = 0x200000;
// One word more than BoardDataWord names; the last is read and written back unchanged by
// writeSettings.
constexpr uint32_t kBoardDataWords = 8;
enum BoardDataWord : uint32_t {
    kNextBoot,
    kAuxSavedMark,
    kClockOut,
    kTriggerOut,
    kAuxIn,
    kAuxOut,
    kDefaultCalibration,
};

const FlashLayoutWords& layout() {
    return kGeneration == 'A' ? kPerSlotLayout : kTableLayout;
}
bool perSlot() {
    return layout()[1] != 0;
}
uint32_t boardData() {
    return kGeneration == 'A' ? kBoardDataA : kBoardDataB;
}
// The first byte after the last slot: for generation B 0x400000 + 3 * 0x1000000 = 0x3400000.
uint32_t tableAddress() {
    return layout()[7] + layout()[2] * layout()[3];
}
uint32_t headerAddress(uint32_t slot) {
    return slotImageAddress(slot) + layout()[5];
}

int32_t readWords(const BoardFlash& flash, uint32_t address, uint32_t* words, uint32_t count) {
    return flash.read(address, count * 4, reinterpret_cast<uint8_t*>(words));
}

} // namespace

FlashLayoutWords flashLayout() {
    return layout();
}

uint32_t slotImageAddress(uint32_t slot) {
    return layout()[7] + slot * layout()[3];
}

// For slot 1, generation A gives 0x100000 + 0x800000 + 0x7E0000 + 4 = 0x10E0004, inside the slot,
// and generation B gives 0x3400000 + 0x80000 + 4 = 0x3480004, behind the table.
uint32_t slotMarkerAddress(uint32_t slot) {
    return perSlot() ? headerAddress(slot) + 4 : tableAddress() + kTableMarkers + 4 * slot;
}

uint32_t largestImageBytes() {
    return layout()[8];
}

int32_t FirmwareStore::readSlot(uint32_t slot, SlotHeader& header) const {
    header = {};
    if (slot >= kImageSlots)
        return qxdrv::kErrParamIdOutOfRange;
    uint32_t marker = 0;
    if (const int32_t s = readWords(flash_, slotMarkerAddress(slot), &marker, 1); s < 0)
        return s;
    if (marker != kMarker)
        return qxdrv::kSuccess; // no usable image: version 0, options 0
    header.valid = true;
    if (perSlot()) {
        uint32_t words[3] = {};
        if (const int32_t s = readWords(flash_, headerAddress(slot), words, 3); s < 0)
            return s;
        // words[1] is the marker already checked above, so it is skipped here.
        header.options = words[0];
        header.version = words[2];
    } else {
        uint32_t entry[2] = {};
        if (const int32_t s = readWords(flash_, tableAddress() + 8 * slot, entry, 2); s < 0)
            return s;
        header.version = entry[0];
        header.options = entry[1];
    }
    return qxdrv::kSuccess;
}

int32_t FirmwareStore::readNextBoot(int32_t& image) const {
    uint32_t word = 0;
    if (const int32_t s = readWords(flash_, boardData() + 4 * kNextBoot, &word, 1); s < 0)
        return s;
    // Words outside the slots fall back to image 0, so a stored 7 reads as 0 while a stored 2
    // stays 2.
    image = word == kErased || word >= kImageSlots ? 0 : int32_t(word);
    return qxdrv::kSuccess;
}

int32_t FirmwareStore::writeNextBoot(int32_t image) const {
    const auto word = uint32_t(image);
    return flash_.write(boardData() + 4 * kNextBoot, 4, reinterpret_cast<const uint8_t*>(&word));
}

int32_t FirmwareStore::readSettings(SavedSettings& settings) const {
    uint32_t words[kBoardDataWords] = {};
    if (const int32_t s = readWords(flash_, boardData(), words, kBoardDataWords); s < 0)
        return s;
    settings = {};
    settings.auxSaved = words[kAuxSavedMark] == kSettingsSaved;
    // Without the mark the four connector words may be erased flash, so they stay 0 instead of
    // coming back as all ones.
    if (settings.auxSaved) {
        settings.clockOut = words[kClockOut];
        settings.triggerOut = words[kTriggerOut];
        settings.auxIn = words[kAuxIn];
        settings.auxOut = words[kAuxOut];
    }
    settings.defaultCalibration =
        words[kDefaultCalibration] == kErased ? 0 : words[kDefaultCalibration];
    return qxdrv::kSuccess;
}

int32_t FirmwareStore::writeSettings(const SavedSettings& settings) const {
    // The block is read first because the write covers all of it; starting from zeros would
    // overwrite the next-boot choice in word 0.
    uint32_t words[kBoardDataWords] = {};
    if (const int32_t s = readWords(flash_, boardData(), words, kBoardDataWords); s < 0)
        return s;
    words[kAuxSavedMark] = settings.auxSaved ? kSettingsSaved : kErased;
    words[kClockOut] = settings.clockOut;
    words[kTriggerOut] = settings.triggerOut;
    words[kAuxIn] = settings.auxIn;
    words[kAuxOut] = settings.auxOut;
    words[kDefaultCalibration] = settings.defaultCalibration;
    return flash_.write(boardData(), sizeof words, reinterpret_cast<const uint8_t*>(words));
}

} // namespace hwboard
