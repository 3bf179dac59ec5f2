// Generation B's set-up: the per-board objects with the interrupt created last, the MSI
// capability scan and the check that a board with messages enabled really got a
// message-signalled interrupt, the record-count interrupt kept on between acquisitions, and
// the speed-measurement switch from the driver's parameters key.
#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

namespace {

constexpr UCHAR kCapMsi = 0x05;
constexpr UCHAR kCapMsiX = 0x11;
constexpr int kMaxCapabilities = 48; // a longer walk is a loop
constexpr size_t kDmaMaximumLength = 0x20000000;
constexpr size_t kDmaMaximumElements = 0x20000;
constexpr ULONG kRecordCountSource = 0x1000000;

bool KeepsRecordCountInterrupt() {
    return traits().family == Family::FendraMax;
}

} // namespace

NTSTATUS CreateGenerationBObjects(FDO_DATA* board, PWDF_OBJECT_ATTRIBUTES child) {
    WDF_TIMER_CONFIG timer;
    WDF_TIMER_CONFIG_INIT(&timer, WatchdogTimer);
    timer.Period = 0;
    timer.AutomaticSerialization = FALSE;
    if (!NT_SUCCESS(WdfTimerCreate(&timer, child, &board->watchdog)))
        board->watchdog = nullptr; // the board works without a watchdog

    WdfDeviceSetAlignmentRequirement(board->device, FILE_LONG_ALIGNMENT);
    WDF_DMA_ENABLER_CONFIG dma;
    WDF_DMA_ENABLER_CONFIG_INIT(&dma, WdfDmaProfileScatterGather64, kDmaMaximumLength);
    NTSTATUS status =
        WdfDmaEnablerCreate(board->device, &dma, WDF_NO_OBJECT_ATTRIBUTES, &board->dmaEnabler);
    if (!NT_SUCCESS(status))
        return status;
    board->dmaFragmentLength =
        WdfDmaEnablerGetFragmentLength(board->dmaEnabler, WdfDmaDirectionReadFromDevice);
    WdfDmaEnablerSetMaximumScatterGatherElements(board->dmaEnabler, kDmaMaximumElements);

    WDF_INTERRUPT_CONFIG interrupt;
    WDF_INTERRUPT_CONFIG_INIT(&interrupt, GenerationBInterruptService,
                              GenerationBInterruptDeferred);
    interrupt.AutomaticSerialization = FALSE;
    return WdfInterruptCreate(board->device, &interrupt, WDF_NO_OBJECT_ATTRIBUTES,
                              &board->interrupt);
}

// The MSI capability gives the messages enabled (none while its enable bit is clear); the
// MSI-X capability is read but changes nothing here.
void ScanMessageSignalled(FDO_DATA* board) {
    board->msiMessages = 0;
    UCHAR header[64] = {};
    if (ReadConfig(board, 0, header, sizeof header) != sizeof header)
        return;
    UCHAR pointer = header[(header[0x0E] & 0x7F) == 2 ? 0x14 : 0x34];
    for (int step = 0; pointer != 0 && step < kMaxCapabilities; ++step) {
        UCHAR entry[4] = {};
        if (ReadConfig(board, pointer, entry, sizeof entry) != sizeof entry)
            return;
        const USHORT control = USHORT(entry[2] | entry[3] << 8);
        if (entry[0] == kCapMsi && (control & 1) != 0)
            board->msiMessages = 1u << ((control >> 4) & 7);
        if (entry[0] == kCapMsiX) {
            UCHAR table[8];
            ReadConfig(board, pointer + 4, table, sizeof table);
        }
        pointer = entry[1];
    }
}

NTSTATUS GenerationBSelfManagedIoInit(WDFDEVICE device) {
    FDO_DATA* board = fdoData(device);
    if (board->msiMessages == 0 || board->interrupt == nullptr)
        return STATUS_SUCCESS;
    WDF_INTERRUPT_INFO info;
    WDF_INTERRUPT_INFO_INIT(&info);
    WdfInterruptGetInfo(board->interrupt, &info);
    return info.MessageSignaled ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void GenerationBPrepared(FDO_DATA* board) {
    if (!KeepsRecordCountInterrupt())
        return;
    DisableInterrupts(board, 0xFFFFFFFF);
    EnableInterrupts(board, kRecordCountSource);
}

void GenerationBReleasing(FDO_DATA* board) {
    if (KeepsRecordCountInterrupt())
        DisableAllInterrupts(board);
}

void ReadDmaSpeedSetting(FDO_DATA* board) {
    WDFKEY key = nullptr;
    ULONG value = 0;
    if (NT_SUCCESS(WdfDriverOpenParametersRegistryKey(board->driver, KEY_READ,
                                                      WDF_NO_OBJECT_ATTRIBUTES, &key))) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"KDebugDmaSpeed");
        if (!NT_SUCCESS(WdfRegistryQueryULong(key, &name, &value)))
            value = 0;
        WdfRegistryClose(key);
    }
    std::atomic_ref(board->dmaSpeed).store(value != 0);
}

} // namespace qxk
