#pragma once
// The device context of one board and the driver-wide board table.

#include "boards/kernelspace/common/driver_traits.h"
#include "boards/kernelspace/common/ioctl_codes.h"
#include "platform/ksim/wdf.h"

#include <atomic>

namespace qxk {

inline constexpr ULONG kMaxBoardSlots = 32;
inline constexpr ULONG kMaxBars = 3;
inline constexpr ULONG kLargestBlock = 18128;
inline constexpr ULONG kBoardNameLength = 50;

struct MappedBar {
    PHYSICAL_ADDRESS start;
    ULONG length;
    PVOID address; // null while unmapped
};

// A register window: an offset into one mapped BAR.
struct RegisterWindow {
    ULONG bar; // kMaxBars: no window
    ULONG offset;
};

// Zero-filled by the framework when the device is created.
struct FDO_DATA {
    USHORT deviceId;
    ULONG bridgeKind;
    ULONG boardIndex;
    QXLINKINFO link;
    MappedBar bars[kMaxBars];
    ULONG barCount;
    ULONG expectedBars;
    RegisterWindow bridgeWindow;
    RegisterWindow boardWindow;
    RegisterWindow auxWindow;
    ULONG interruptStatusRegister;
    ULONG fifoRegister;
    WDFDRIVER driver;
    PDEVICE_OBJECT physicalDevice;
    WDFDEVICE device;
    WDFSPINLOCK lock;
    FAST_MUTEX fastMutex;
    PMDL blockMdl;
    BUS_INTERFACE_STANDARD bus;
    FDO_DATA* head;
    FDO_DATA* master;
    FDO_DATA* next;
    ULONG boardId;
    char name[kBoardNameLength];
    bool indexTaken;
    bool linked;
    UCHAR block[kLargestBlock]; // the board-state block; the driver's own size is used
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FDO_DATA, fdoData)

// Driver-wide: one per driver module. Device-control handlers read it without a lock, so
// every member is atomic.
struct BoardTable {
    std::atomic<FDO_DATA*> slots[kMaxBoardSlots];
    std::atomic<ULONG> count;
    std::atomic<UCHAR> changed;
    std::atomic<ULONG> indexMask;
};

const DriverTraits& traits();
BoardTable& boardTable();

// Index and table bookkeeping; called from the PnP callbacks, serialised per driver.
bool TakeBoardIndex(FDO_DATA* board);
void ReleaseBoardIndex(FDO_DATA* board);
void EnterBoardTable(FDO_DATA* board);
void LeaveBoardTable(FDO_DATA* board);

// Reads the PCI Express capability into the link record (all 0 without one); false when the
// board has none.
bool ScanPciExpress(FDO_DATA* board);

// Device callbacks of the set-up.
NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST raw, WDFCMRESLIST translated);
NTSTATUS ReleaseHardware(WDFDEVICE device, WDFCMRESLIST translated);
void IoDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                     ULONG ioControlCode);

} // namespace qxk
