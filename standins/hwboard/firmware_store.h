#pragma once
// What the board keeps in its flash besides raw data: the image slots with their headers and
// valid markers, and the board-data block with the next-boot choice and the saved settings.
//
// Generation A keeps a 12-byte header in every slot {options, marker, version}; generation B
// keeps one 32-byte header table {version, options} x 4 after the last slot and the markers
// 0x80000 behind it. A slot is valid when its marker reads "ZARN".

#include "standins/hwboard/board_flash.h"

#include <array>
#include <cstdint>

namespace hwboard {

inline constexpr uint32_t kImageSlots = 3;
inline constexpr int32_t kSafeImage = -1;
// The fall-back image every board carries outside the slots.
inline constexpr uint32_t kSafeImageVersion = 1u << 27; // 1.0.0.0

// The nine words of the flash-layout parameter (52).
using FlashLayoutWords = std::array<uint32_t, 9>;
FlashLayoutWords flashLayout();

uint32_t slotImageAddress(uint32_t slot);
uint32_t slotMarkerAddress(uint32_t slot);
uint32_t largestImageBytes();

struct SlotHeader {
    bool valid = false;
    uint32_t version = 0;
    uint32_t options = 0;
};

// Settings the board keeps over a power cycle, in its board-data block.
struct SavedSettings {
    bool auxSaved = false;
    uint32_t clockOut = 0, triggerOut = 0, auxIn = 0, auxOut = 0;
    uint32_t defaultCalibration = 0;
};

class FirmwareStore {
public:
    explicit FirmwareStore(const BoardFlash& flash) : flash_(flash) {}

    int32_t readSlot(uint32_t slot, SlotHeader& header) const;
    // The image chosen for the next power-up: 0 (also on an erased board), 1 or 2.
    int32_t readNextBoot(int32_t& image) const;
    int32_t writeNextBoot(int32_t image) const;
    int32_t readSettings(SavedSettings& settings) const;
    int32_t writeSettings(const SavedSettings& settings) const;

private:
    const BoardFlash& flash_;
};

} // namespace hwboard
