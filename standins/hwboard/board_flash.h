#pragma once
// The board's flash chip as the kernel driver's flash requests reach it: ranges read and
// written at any byte offset. The driver programs whole erase units (it erases the unit
// first), so a write that covers part of a unit rewrites the unit with the bytes around the
// range as they were: a 4-byte marker erases no neighbour.

#include "platform/sync/waitable.h"
#include "standins/hwboard/board_device.h"

#include <cstdint>

namespace hwboard {

// One erase unit: a sector of the word flash (generation A) or a block of the 32-bit flash
// (generation B).
struct EraseUnit {
    uint32_t base = 0;
    uint32_t bytes = 0;
    uint32_t sector = 0; // generation A's sector index; generation B addresses by base
};

class BoardFlash {
public:
    // `lock` is the board's flash lock, one for every process: the driver's flash requests
    // on one board must not overlap.
    BoardFlash(const BoardDevice& device, zarn::sync::Mutex& lock) : device_(device), lock_(lock) {}

    // The flash lock of a board (by its link name).
    static zarn::sync::Mutex lockFor(const std::string& link);

    static uint32_t chipBytes();
    // The erase unit that holds a byte address (below chipBytes()).
    static EraseUnit unitAt(uint32_t address);
    // The erase unit of the image area: the sector size a writer should use.
    static uint32_t imageUnitBytes();

    // 1, or the driver's status (-92 for a range past the chip, -9 without memory).
    int32_t read(uint32_t offset, uint32_t length, uint8_t* out) const;
    int32_t write(uint32_t offset, uint32_t length, const uint8_t* data) const;

private:
    int32_t readLocked(uint32_t offset, uint32_t length, uint8_t* out) const;

    const BoardDevice& device_;
    zarn::sync::Mutex& lock_;
};

} // namespace hwboard
