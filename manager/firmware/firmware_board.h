#pragma once
// Rewriting one image slot of one board's flash. A board keeps its default FPGA image in
// slot 0 and alternative images in slots 1, 2 (and 3); beside the images the flash holds each
// slot's header (version and option words) and its valid marker, which tells the driver
// whether it may boot from the slot. CBaseBoard learns the layout from the acquisition API,
// clears the marker, writes and verifies the image and the header, sets the marker again
// and tells the driver. Every step is reported as a line (UWM_ZARN_STATUS_REPORT); every
// flash access is a transfer job on a worker (firmware_transfer.h).
//
// The usual sequence for one slot, stopping at the first false:
//     CBaseBoard board(handle, 1, FirmwarePlugin::Expert);
//     board.Initialize() && board.WriteChecksum(true) && board.WriteImage(size, bytes) &&
//         board.WriteHeader(version, options) && board.WriteChecksum(false);

#include "manager/firmware/firmware_transfer.h"
#include "platform/system/module.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::firmware {

// System parameters of the flash.
inline constexpr int32_t kParamFlashLayout = 52;     // QxFlashLayout, nine u32
inline constexpr int32_t kParamFlashSectorSize = 84; // u32, bytes per erase block
inline constexpr int32_t kParamNextBootImage = 82;   // i32 slot, -1 none

// The valid marker: the bytes "ZARN" in memory order.
inline constexpr uint32_t kValidMarker = 0x4E52415Au;
// The header table of the table layout holds this many slots.
inline constexpr uint32_t kHeaderTableSlots = 4;

struct QxFlashLayout {
    uint32_t Word[9];
    bool perSlotHeaders() const { return Word[1] != 0; }
    uint32_t slotCount() const { return Word[2]; }
    uint32_t slotStride() const { return Word[3]; }
    uint32_t headerOffset() const { return Word[5]; }
    uint32_t slot0Offset() const { return Word[7]; }
    uint32_t maxImageSize() const { return Word[8]; }
};
static_assert(sizeof(QxFlashLayout) == 36);

// Which page library uses the board object; they differ in the slot-0 guard and in when the
// board's sector size is used.
enum class FirmwarePlugin { Expert, Firmware };

// Board types whose flash sector size the Firmware page uses (others write in one call).
bool usesSectorWrites(uint32_t boardType);

// The acquisition library and two bound entries; the operations a board object offers.
class CFirmware {
public:
    virtual ~CFirmware();
    virtual bool Initialize() = 0;
    virtual bool WriteHeader(uint32_t version, uint32_t options) = 0;
    virtual bool ReadHeader(QxImageTransferRecord* out) = 0;
    virtual bool WriteImage(uint32_t size, const uint8_t* data) = 0;
    virtual bool WriteChecksum(bool clear) = 0;

protected:
    zarn::sys::Module library_;
    QxGetErrorStringFn* getErrorString_ = nullptr;
    QxGetFn* get_ = nullptr;
};

class CBaseBoard : public CFirmware {
public:
    // `boardType` only matters for the Firmware page's sector-size rule; without it the
    // image goes in one call there. `api` is the module bound ("QxSsm.dll").
    CBaseBoard(uint32_t systemHandle, uint32_t slot, FirmwarePlugin plugin = FirmwarePlugin::Expert,
               std::optional<uint32_t> boardType = std::nullopt, std::string api = kAcquisitionApi);
    ~CBaseBoard() override;
    CBaseBoard(const CBaseBoard&) = delete;
    CBaseBoard& operator=(const CBaseBoard&) = delete;

    bool Initialize() override;
    bool WriteHeader(uint32_t version, uint32_t options) override;
    // Fills `out` with {16, header length, header address, new buffer} and reads the header
    // block into it; a buffer `out` already held is released first (with delete[]). The
    // caller releases the buffer it gets with releaseHeaderBuffer.
    bool ReadHeader(QxImageTransferRecord* out) override;
    bool WriteImage(uint32_t size, const uint8_t* data) override;
    bool WriteChecksum(bool clear) override;

    static void releaseHeaderBuffer(QxImageTransferRecord& record);

    const QxFlashLayout& layout() const { return layout_; }
    const std::string& statusText() const { return status_; }
    // Flash addresses of this slot.
    uint32_t imageAddress() const;
    uint32_t headerAddress() const;
    uint32_t headerLength() const;
    uint32_t markerAddress() const;

private:
    void report(const std::string& line);
    void reportApiError(int32_t status);
    int32_t transfer(uint32_t direction, uint32_t length, uint32_t offset, void* buffer,
                     uint32_t sectorSize);
    bool slotInTable() const;
    bool refuseDefaultSlot();

    uint32_t handle_;
    QxImageTransferRecord record_{kQxImageTransferRecordSize, 0, 0, nullptr};
    QxFlashLayout layout_{};
    uint32_t slot_;
    std::string status_;
    FirmwarePlugin plugin_;
    std::optional<uint32_t> boardType_;
    std::string api_;
};

} // namespace zarn::firmware
