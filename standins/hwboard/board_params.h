#pragma once
// The board side of a hardware system beyond capture: board records and versions, the
// firmware slots in flash, flash access, the boot image, the PCI Express link, the
// auxiliary connectors, the calibration modes and the identify pulse. The state a board
// keeps lives on the board (its flash and its registers), so every process sees the same.

#include "middle/qxdrv/qxdrv_records.h"
#include "platform/sync/waitable.h"
#include "standins/hwboard/board_device.h"

#include <cstdint>

namespace hwboard {

class BoardParams {
public:
    BoardParams(const BoardDevice& device, const BoardEntry& board, zarn::sync::Mutex& flashLock)
        : device_(device), board_(board), flashLock_(flashLock) {}

    // kErrUnknownId for an id this side does not answer.
    int32_t get(uint32_t id, void* record) const;
    int32_t set(uint32_t id, void* record) const;
    int32_t caps(uint32_t capsId, void* buffer, uint32_t* byteCount) const;
    int32_t boardsInfo(QXBOARDSINFO* info) const;

    // The hardware and image option words this family names (the mask of a board part).
    static uint32_t baseHardwareOptions();

private:
    // The board's start after a power-up: it runs the chosen image, or the safe image when
    // that slot is not valid, and takes its saved settings. Done once per power-up, by the
    // first request that needs the board's running state.
    int32_t powerUpState() const;
    int32_t runningImage(int32_t& image) const;
    int32_t readRegister(uint32_t offset, uint32_t& value) const;
    int32_t writeRegister(uint32_t offset, uint32_t value) const;

    int32_t firmwareInfo(uint32_t* words) const;
    int32_t flashTransfer(void* record, bool write) const;
    int32_t auxGet(uint32_t id, void* record) const;
    int32_t auxSet(uint32_t id, const void* record) const;

    const BoardDevice& device_;
    const BoardEntry& board_;
    zarn::sync::Mutex& flashLock_;
};

} // namespace hwboard
