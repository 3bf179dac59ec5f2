// Prepare- and release-hardware: the PCI Express capability scan, the bridge kind, the
// memory resources and register windows, and the board's name and symbolic link.
#include "boards/kernelspace/common/fdo_data.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qxk {

namespace {

constexpr UCHAR kCapPciExpress = 0x10;
// A capability list has at most (256 - 64) / 4 entries; a longer walk is a loop.
constexpr int kMaxCapabilities = 48;

// Copies the bytes because a UCHAR buffer need not be aligned for a ULONG. The value comes out in
// the processor's byte order.
ULONG Read32(const UCHAR* bytes, ULONG offset) {
    ULONG value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

// Returns the number of bytes read, 0 as long as the bus interface has not been queried. Callers
// compare the result with the size they asked for, so a missing interface looks like a failed
// read.
ULONG ReadConfig(FDO_DATA* board, ULONG offset, void* buffer, ULONG length) {
    if (board->bus.GetBusData == nullptr)
        return 0;
    return board->bus.GetBusData(board->bus.Context, PCI_WHICHSPACE_CONFIG, buffer, offset, length);
}

ULONG WriteConfig(FDO_DATA* board, ULONG offset, const void* buffer, ULONG length) {
    if (board->bus.SetBusData == nullptr)
        return 0;
    return board->bus.SetBusData(board->bus.Context, PCI_WHICHSPACE_CONFIG,
                                 const_cast<void*>(buffer), offset, length);
}

// A false result makes PrepareHardware treat the board as plain PCI, also when a configuration
// read failed. The link is cleared first, so an old scan leaves nothing behind.
bool ScanPciExpress(FDO_DATA* board, QXLINKINFO& link) {
    link = {};
    UCHAR header[64] = {};
    if (ReadConfig(board, 0, header, sizeof header) != sizeof header)
        return false;
    // A CardBus header (type 2) keeps the list pointer at 0x14, others at 0x34. Bit 7 only marks a
    // multi-function device and is masked off: 0x81 is type 1 and uses 0x34.
    UCHAR pointer = header[(header[0x0E] & 0x7F) == 2 ? 0x14 : 0x34];
    for (int step = 0; pointer != 0 && step < kMaxCapabilities; ++step) {
        UCHAR entry[2] = {};
        if (ReadConfig(board, pointer, entry, sizeof entry) != sizeof entry)
            return false;
        if (entry[0] != kCapPciExpress) {
            pointer = entry[1];
            continue;
        }
        // Zeroed because the read's result is not checked: fields that were not delivered stay 0,
        // and the board still counts as PCI Express.
        UCHAR cap[36] = {};
        ReadConfig(board, pointer, cap, sizeof cap);
        const ULONG deviceCapabilities = Read32(cap, 0x04);
        const ULONG deviceControl = Read32(cap, 0x08) & 0xFFFF;
        const ULONG linkCapabilities = Read32(cap, 0x0C);
        // The dword at 0x10 holds link control in its low half and link status in its high half.
        // 0x10420000 gives 0x1042, which is speed 2 and width 4.
        const ULONG linkStatus = Read32(cap, 0x10) >> 16;
        link.maxLinkSpeed = static_cast<UCHAR>(linkCapabilities & 0xF);
        link.maxLinkWidth = static_cast<UCHAR>((linkCapabilities >> 4) & 0x3F);
        link.linkSpeed = static_cast<UCHAR>(linkStatus & 0xF);
        link.linkWidth = static_cast<UCHAR>((linkStatus >> 4) & 0x3F);
        link.maxPayloadSize = static_cast<UCHAR>((deviceControl >> 5) & 0x7);
        link.slotPowerLimit0 = static_cast<UCHAR>((deviceCapabilities >> 18) & 0xFF);
        link.slotPowerLimit1 = link.slotPowerLimit0;
        return true;
    }
    return false;
}

namespace {

// Must run before MapResources, which checks expectedBars, and before SetWindows, which goes by
// bridgeKind. For generation B the caller then replaces fifoRegister.
void SetBridgeKind(FDO_DATA* board, bool pciExpress) {
    std::atomic_ref(board->bridgeKind).store(pciExpress ? 2 : 1);
    if (pciExpress) {
        board->expectedBars = 2;
        board->interruptStatusRegister = 72;
        board->fifoRegister = 76;
        return;
    }
    board->expectedBars = 3;
    board->interruptStatusRegister = 256;
    board->fifoRegister = 512;
}

// Generation B's data FIFO: eight registers from 208.
constexpr ULONG kFifoGenerationB = 208;

// A window is a bar index and an offset in that bar, the index counting memory resources in the
// order MapResources met them. The index kMaxBars lies past the last bar and stands for no window.
void SetWindows(FDO_DATA* board) {
    const RegisterWindow none{kMaxBars, 0};
    if (traits().generation == Generation::B) {
        board->bridgeWindow = {1, 0};
        board->boardWindow = {1, 0};
        board->auxWindow = none;
        return;
    }
    if (board->bridgeKind == 1) {
        board->bridgeWindow = {0, 0};
        board->boardWindow = {1, 0};
        board->auxWindow = {2, 0};
        return;
    }
    // On a PCI Express board of generation A the three register groups share one bar and differ in
    // their offset only.
    board->bridgeWindow = {1, 0};
    board->boardWindow = {1, 128};
    board->auxWindow = {1, 196};
}

// A failure can leave bars already mapped; the caller has to release them.
NTSTATUS MapResources(FDO_DATA* board, WDFCMRESLIST translated) {
    const ULONG count = WdfCmResourceListGetCount(translated);
    if (count == 0)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    ULONG memoryResources = 0;
    bool interrupt = false;
    for (ULONG i = 0; i < count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR* d = WdfCmResourceListGetDescriptor(translated, i);
        if (d->Type == CmResourceTypeInterrupt) {
            interrupt = true;
            continue;
        }
        if (d->Type != CmResourceTypeMemory)
            continue;
        // Resources beyond kMaxBars are not mapped but still counted, so the checks below see the
        // real number.
        if (memoryResources < kMaxBars) {
            MappedBar& bar = board->bars[memoryResources];
            bar.start = d->u.Memory.Start;
            bar.length = d->u.Memory.Length;
            bar.address = MmMapIoSpace(bar.start, bar.length, MmNonCached);
            board->barCount = memoryResources + 1;
        }
        ++memoryResources;
    }
    if (!interrupt)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    // Generation A needs exactly the number its bridge kind calls for, 3 for PCI and 2 for PCI
    // Express; generation B accepts more than its two.
    if (traits().generation == Generation::A && memoryResources != board->expectedBars)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    // The register window of generation B is the second memory resource.
    if (traits().generation == Generation::B && memoryResources < 2)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    return STATUS_SUCCESS;
}

NTSTATUS CreateLink(FDO_DATA* board) {
    // ReleaseHardware does not reset the flag, so a board that is stopped and started again keeps
    // its link instead of failing to create it twice.
    if (board->linked)
        return STATUS_SUCCESS;
    char text[16 + kBoardNameLength];
    std::snprintf(text, sizeof text, "\\DosDevices\\%s", board->name);
    WCHAR wide[sizeof text];
    // The maximum length is in bytes, hence sizeof wide and not the number of characters. The
    // length starts at 0 and is left to the conversion.
    UNICODE_STRING link{0, sizeof wide, wide};
    NTSTATUS status = RtlUnicodeStringFromAscii(&link, text);
    if (!NT_SUCCESS(status))
        return status;
    status = WdfDeviceCreateSymbolicLink(board->device, &link);
    board->linked = NT_SUCCESS(status);
    return status;
}

} // namespace

// The order matters: the bus interface comes before any configuration read, the bridge kind before
// the resources are checked, the mapping before the windows, and the windows before registers are
// used.
NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST translated) {
    FDO_DATA* board = fdoData(device);
    EnterBoardTable(board);
    NTSTATUS status = WdfFdoQueryForInterface(device, &GUID_BUS_INTERFACE_STANDARD,
                                              reinterpret_cast<PINTERFACE>(&board->bus),
                                              sizeof board->bus, 1, nullptr);
    if (!NT_SUCCESS(status))
        return status;

    const bool pciExpress = ScanPciExpress(board, board->link);
    if (traits().pcieFlagOffset != kNoField)
        board->block[traits().pcieFlagOffset] = pciExpress ? 1 : 0;
    // Stays 0 if the configuration read delivers nothing.
    USHORT deviceId = 0;
    ReadConfig(board, 2, &deviceId, sizeof deviceId);
    // The board is listed already: its listed fields change atomically.
    std::atomic_ref(board->deviceId).store(deviceId);
    if (traits().deviceIdOffset != kNoField)
        std::memcpy(board->block + traits().deviceIdOffset, &deviceId, sizeof deviceId);
    SetBridgeKind(board, pciExpress);
    if (traits().generation == Generation::B) {
        board->fifoRegister = kFifoGenerationB;
        ScanMessageSignalled(board);
    }

    status = MapResources(board, translated);
    if (!NT_SUCCESS(status)) {
        ReleaseHardware(device, translated); // a board that does not start keeps no mapping
        return status;
    }
    SetWindows(board);
    if (traits().generation == Generation::A)
        WaitUntilReady(board); // a board that never gets ready still starts
    status = CreateLink(board);
    // Generation B's record-count interrupt is turned on last, and only once everything before it
    // has succeeded.
    if (NT_SUCCESS(status) && traits().generation == Generation::B)
        GenerationBPrepared(board);
    return status;
}

// Also called by PrepareHardware when mapping fails, so it has to cope with a board that is only
// partly mapped.
NTSTATUS ReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
    FDO_DATA* board = fdoData(device);
    // Turns interrupts off through the registers, so it must come before the bars are unmapped.
    if (traits().generation == Generation::B)
        GenerationBReleasing(board);
    // Walks the whole array and not just barCount. Resetting each bar makes a second release find
    // null addresses and unmap nothing twice.
    for (MappedBar& bar : board->bars) {
        if (bar.address != nullptr)
            MmUnmapIoSpace(bar.address, bar.length);
        bar = {};
    }
    board->barCount = 0;
    return STATUS_SUCCESS;
}

} // namespace qxk
