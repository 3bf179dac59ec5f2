#pragma once
// One simulated hardware system: one board of this family, served through its kernel
// driver. Every process that calls the library keeps its own object per system; the board's
// state itself lives in the kernel host.

#include "middle/qxdrv/qxdrv_records.h"
#include "standins/hwboard/board_device.h"
#include "standins/hwboard/board_flash.h"
#include "standins/hwboard/event_relay.h"
#include "standins/hwboard/records.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace hwboard {

class HwSystem {
public:
    explicit HwSystem(BoardEntry board)
        : board_(std::move(board)), flashLock_(BoardFlash::lockFor(board_.link)) {}
    ~HwSystem() { cleanup(); }
    HwSystem(const HwSystem&) = delete;
    HwSystem& operator=(const HwSystem&) = delete;

    const BoardEntry& board() const { return board_; }

    int32_t openForRm();
    int32_t closeForRm();
    int32_t init();
    int32_t cleanup();
    int32_t info(QXSYSTEMINFO* info) const;
    int32_t status(uint32_t* status) const;

    int32_t getParams(uint32_t id, void* record);
    int32_t setParams(uint32_t id, void* record);
    int32_t validateParams(uint32_t id, int32_t coerce, void* record);
    int32_t act(uint32_t action, void* argument);
    int32_t registerEvent(uint32_t kind, QXHANDLE* event);
    int32_t transfer(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result);
    int32_t caps(uint32_t capsId, void* buffer, uint32_t* byteCount);
    int32_t boardsInfo(QXBOARDSINFO* info);

    int32_t streamAllocate(uint16_t card, uint32_t bytes, void** buffer);
    int32_t streamFree(uint16_t card, void* buffer);
    int32_t streamTransfer(uint16_t card, void* buffer, uint32_t samples);
    int32_t streamStatus(uint16_t card, uint32_t timeoutMs, uint32_t* errorFlag,
                         uint32_t* actualLength, uint8_t* endOfData);

private:
    int32_t ensureDevice(); // lock_ held
    int32_t commit(QXSYSTEMCONFIG* config, bool coerce);
    int32_t writeBoardConfig(); // lock_ held
    int32_t start();
    int32_t abort();
    int32_t readSamples(const QXTRANSFERREQUEST& request, int64_t start, int64_t length);

    const BoardEntry board_;
    zarn::sync::Mutex flashLock_; // the board's, shared by every process
    mutable std::mutex lock_;     // the device, the records and the relay
    BoardDevice device_;
    bool initialised_ = false;
    Configuration config_ = defaultConfiguration();
    EventRelay relay_;

    // The buffer transfer of the streaming entries, on a handle of its own that lets the
    // request pend.
    std::mutex streamLock_;
    BoardDevice streamDevice_;
    BoardDevice streamWaitDevice_; // the driver's waits are synchronous requests
    bool streamPending_ = false;   // a transfer was started and its status not yet asked
    bool streamCompleted_ = false; // it completed at once: its output is there
    uint32_t streamSamples_ = 0;
    KSIM_OVERLAPPED streamOverlapped_{};
    uint32_t streamOutput_[5] = {};
};

// The system behind a driver handle of this library, made when the board is there; null
// for a handle that is not this library's or whose board the host does not have.
std::shared_ptr<HwSystem> systemFor(uint32_t handle);
// The driver handle of board `index`: never 0, and told apart from the emulated systems'
// and the other families' handles.
uint32_t driverHandle(uint32_t index);

} // namespace hwboard
