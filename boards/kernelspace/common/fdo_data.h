#pragma once
// The device context of one board and the driver-wide board table.

#include "boards/kernelspace/common/driver_traits.h"
#include "boards/kernelspace/common/ioctl_codes.h"
#include "platform/ksim/wdf.h"

#include <atomic>

namespace qxk {

inline constexpr ULONG kMaxBoardSlots = 32;
inline constexpr ULONG kMaxBars = 3;
inline constexpr ULONG kBoardNameLength = 50;
inline constexpr ULONG kProcessEntries = 10;
inline constexpr ULONG kConfigBytes = 152;
inline constexpr ULONG kConfigBytesMax = 184;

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

// One process that has the board open; free while `process` is null. Changed by file create
// and close, looked up by the device-control handlers, always under the board's spin lock.
struct ProcessEntry {
    PEPROCESS process;
    PVOID userBlock;      // the block's address in that process; null until it asks for it
    PKEVENT triggerEvent; // referenced user events, or null
    PKEVENT endEvent;
    ULONG openCount; // the process's handles on this board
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
    WDFINTERRUPT interrupt;
    ULONG pendingFlags; // bit 0: a slave reported its record count
    UCHAR dmaDoneSeen;  // notes of the service routine for the deferred call
    // Under the interrupt's lock: the DMA a done may complete. A programming publishes it, a
    // read or transfer that takes the engine anew forgets the one before; each moves the epoch.
    bool dmaPublished;
    ULONG dmaEpoch;
    UCHAR triggerSeen;
    UCHAR endSeen;
    bool streamMode;
    bool streamStarted;
    bool overflow;
    PEPROCESS starter; // the process of the last start; its events are set
    // The pending buffer transfer, under the board's spin lock.
    WDFREQUEST transferRequest;
    bool transferMarked; // marked cancelable
    UCHAR transferState; // 1 running, 2 done, 3 aborted
    ULONG transferOutstanding;
    UCHAR* transferOutput; // its 20-byte answer
    KEVENT transferDone;
    WDFTIMER watchdog;    // null: the board works without one
    PVOID descriptorPage; // descriptor DMA chain, physically contiguous below 4 GB
    PHYSICAL_ADDRESS descriptorPhysical;
    WDFDMAENABLER dmaEnabler;
    size_t dmaFragmentLength; // longest transfer of one framework call, device to memory
    LONG lastTransferStatus;
    ULONG bytesCompleted;          // of the running read
    ULONG currentDmaBytes;         // programmed for the running DMA
    ULONGLONG bytesTransferred;    // since the last transfer preparation
    WDFDMATRANSACTION transaction; // the running DMA read, or null
    WDFREQUEST readRequest;        // its request
    // The transaction whose read's call of WdfDmaTransactionExecute has not returned yet:
    // that call deletes it when the read ended meanwhile.
    WDFDMATRANSACTION executing;
    // The FIFO read whose copy runs, and whether it was cancelled meanwhile: the copy fills
    // the request's memory to its end, so its cancellation is answered after it.
    WDFREQUEST fifoRead;
    bool fifoReadCancelled;
    bool useDma;           // reads by DMA instead of FIFO copy
    bool keepDmaInterrupt; // DMA reads complete by interrupt instead of polling
    ULONG sampleMode;
    ULONG interruptMask; // what the board's mask register was last given
    LIST_ENTRY buffers;  // DmaBuffer entries, under bufferLock
    KSPIN_LOCK bufferLock;
    KSPIN_LOCK commandLock; // one command at a time on the port, from DPC and handlers alike
    UCHAR bufferCount;
    PKEVENT boardEvent; // the board-wide user event, or null
    ProcessEntry entries[kProcessEntries];
    // Handles of all processes. Wider than a byte, so that 256 open handles never look like
    // none and run the last-close clean-up under a process that still uses the board.
    ULONG openCount;
    // Handles not yet cleaned up. A handle is cleaned up while its requests still pend and
    // closed only after its last one, so the last clean-up is where a transfer that is still
    // pending can be found and given its grace period.
    ULONG liveHandles;
    FDO_DATA* head;
    FDO_DATA* master;
    FDO_DATA* next;
    ULONG boardId;
    char name[kBoardNameLength];
    bool indexTaken;
    bool linked;
    // The board-state block (the driver's own size), on whole pages of its own: one MDL
    // describes it, and a process that maps it finds nothing else of the board's there.
    UCHAR* block;
    // The board configuration block (152 bytes; 184 in the families with a reference-board
    // selector at byte 180), zero until the board library sets it.
    UCHAR config[kConfigBytesMax];
    bool slave;       // a slave board of its system
    ULONG slaveValue; // its position value among the slaves
    // The segment information of the last prepared segment, forgotten at every start.
    ULONG cachedSegment; // 0: none
    ULONG segmentStart;
    ULONG triggerFine;
    bool segmentWraps;
    ULONG lastStartAddress;
    bool running;     // generation B: an acquisition runs (atomic access)
    ULONG startMode;  // generation B: the mode of the last start
    ULONG statusWord; // generation B: bit 1 once the board reported its record count
    // Generation B.
    ULONG msiMessages;     // messages the board's MSI capability has enabled; 0: none
    bool dmaSpeed;         // the engine measures each DMA (KDebugDmaSpeed)
    ULONG streamStatus;    // bit 0 stream overflow, bit 1 record count reported while streaming
    bool recordCountNote;  // the board reported its record count since the last start
    UCHAR recordCountSeen; // notes of the service routine for the deferred call
    UCHAR endOnMaster;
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
// Takes the board out of the table and out of every system: the boards of its system, and
// any board that has it as head, master or next, become lone boards.
void LeaveBoardTable(FDO_DATA* board);
// Its own head and master, no next board, no slave.
void MakeLone(FDO_DATA* board);

// Reads the PCI Express capability into `link` (all 0 without one); false when the board has
// none.
bool ScanPciExpress(FDO_DATA* board, QXLINKINFO& link);
// The register `offset` bytes into a window, or null when its u32 would end past the BAR.
volatile ULONG* WindowRegister(FDO_DATA* board, const RegisterWindow& window, ULONG offset);

// Configuration space through the bus interface; bytes transferred.
ULONG ReadConfig(FDO_DATA* board, ULONG offset, void* buffer, ULONG length);
ULONG WriteConfig(FDO_DATA* board, ULONG offset, const void* buffer, ULONG length);

// The board's command port in its board window (generation A). A write answers 1, -100 when
// the board set its error bit, -101 when it did not finish in time; a read answers the data
// word, 0xA5A5A5A5 when the board set its error bit.
LONG CommandWrite(FDO_DATA* board, ULONG command, ULONG data, ULONG* readBack = nullptr);
ULONG CommandRead(FDO_DATA* board, ULONG command, ULONG data);
// The command of 0x808 and 0x81C: generation B runs it under the board's hardware timer
// (`timeout` units of 12500 timer counts; 0 or negative: 100000 units).
LONG CommandWriteTimed(FDO_DATA* board, ULONG command, ULONG data, LONG timeout, ULONG* readBack);
// One add-on register access through the board's add-on port: 1, or -101 when the cycle
// did not finish within 2 seconds.
LONG AddonWrite(FDO_DATA* board, ULONG reg, ULONG value);
LONG AddonRead(FDO_DATA* board, ULONG reg, ULONG* value);
// Up to 1000 readiness commands until the board's logic answers.
void WaitUntilReady(FDO_DATA* board);

// Per-process entries and the board-state block (file callbacks and their codes).
void FileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT file);
void FileCleanup(WDFFILEOBJECT file);
void FileClose(WDFFILEOBJECT file);
LONG RegisterEvent(FDO_DATA* board, ULONG handle, ULONG kind);
ULONG MapBoardState(FDO_DATA* board);
// The caller's buffer that holds [address, address + size): its logical address there;
// -48 when no buffer of the caller holds the address, -18 when the range runs past its end.
LONG FindBufferRange(FDO_DATA* board, ULONG address, ULONG size, ULONGLONG* logical);

// Per-process DMA buffers: a common buffer mapped into the process that asked for it.
void AllocateBuffer(FDO_DATA* board, ULONG size, ULONG out[2]);
LONG FreeBuffer(FDO_DATA* board, ULONG userAddress);
// The buffers of one process (in its context), or of every process when null.
void FreeBuffersOf(FDO_DATA* board, PEPROCESS process);

// Drops every user event the board still holds (context clean-up).
void DropAllEvents(FDO_DATA* board);

// Device callbacks of the set-up.
NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST raw, WDFCMRESLIST translated);
NTSTATUS ReleaseHardware(WDFDEVICE device, WDFCMRESLIST translated);
// The board's interrupt-mask register through its shadow, and the DMA-done interrupt.
void EnableInterrupts(FDO_DATA* board, ULONG bits);
void DisableInterrupts(FDO_DATA* board, ULONG bits);
void DisableAllInterrupts(FDO_DATA* board);
void DmaInterruptOn(FDO_DATA* board);
void DmaInterruptOff(FDO_DATA* board);
// The DMA just programmed (its bytes), which the next done completes; or none of the engine's
// earlier DMAs, for a read or transfer that takes it anew. Both take the interrupt's lock.
void PublishDma(FDO_DATA* board, ULONG bytes);
void ForgetDma(FDO_DATA* board);
// The same from the service routine, which holds the interrupt's lock already.
void IsrEnableInterrupts(FDO_DATA* board, ULONG bits);
void IsrDisableInterrupts(FDO_DATA* board, ULONG bits);

// The interrupt: its service routine and deferred call.
BOOLEAN InterruptService(WDFINTERRUPT interrupt, ULONG messageId);
void InterruptDeferred(WDFINTERRUPT interrupt, WDFOBJECT associated);
// Under the board's spin lock: a DMA read's current DMA is done. Answers the request to
// complete with CompleteRead, once the lock is released, when the read is whole.
WDFREQUEST DmaReadDone(FDO_DATA* board, ULONG* bytes);
void CompleteRead(WDFREQUEST request, ULONG bytes);
// Ends a running DMA read with the bytes so far; nothing happens without one.
void AbortRead(FDO_DATA* board);

// Transfers into a per-process buffer, completed by interrupt.
void TransferToBuffer(FDO_DATA* board, WDFREQUEST request, const UCHAR* input, UCHAR* output);
LONG WaitTransfer(FDO_DATA* board, ULONG timeoutMs, ULONG* overflow);
// Ends a pending buffer transfer as aborted; false when none was pending.
bool AbortTransfer(FDO_DATA* board);
bool TransferPending(FDO_DATA* board);
// Stream mode on or off; the system's acquisition ends and a pending transfer is aborted.
void SetStreamMode(FDO_DATA* board, bool on);
// Under the board's spin lock, from the deferred call: a buffer transfer's DMA is done.
// Answers the request to complete with CompleteTransfer once the lock is released.
WDFREQUEST TransferDone(FDO_DATA* board, UCHAR** output);
void CompleteTransfer(WDFREQUEST request, UCHAR* output, LONG status, ULONG overflowFlag);

// The DMA engine of the board's bridge kind.
void DmaStart(FDO_DATA* board);
ULONG DmaProgram(FDO_DATA* board, PSCATTER_GATHER_LIST list); // bytes programmed
bool DmaWaitIdle(FDO_DATA* board);
void DmaStop(FDO_DATA* board);

// Read requests: the board's data FIFO or its DMA engine into the caller's memory.
void IoRead(WDFQUEUE queue, WDFREQUEST request, size_t length);
void WatchdogTimer(WDFTIMER timer);
// The board handlers: command port, configuration block, systems, start and transfer
// preparation. Answers false when the code is not one of them in this stage (the request is
// then not touched); otherwise the request is completed.
bool BoardHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, bool boardStage, UCHAR* output,
                   size_t outputLength, const UCHAR* input, size_t inputLength);
// Transfer preparation (0x811): the request's output record is written; answers the
// request's NTSTATUS.
NTSTATUS PrepareTransferPosition(FDO_DATA* board, const UCHAR* input, UCHAR* output);

// Generation B: per-board objects of device-add (the interrupt last), the MSI scan of
// prepare-hardware and its check at self-managed I/O start, what prepare and release add,
// and the speed-measurement switch read at every open.
NTSTATUS CreateGenerationBObjects(FDO_DATA* board, PWDF_OBJECT_ATTRIBUTES child);
void ScanMessageSignalled(FDO_DATA* board);
NTSTATUS GenerationBSelfManagedIoInit(WDFDEVICE device);
void GenerationBPrepared(FDO_DATA* board);
void GenerationBReleasing(FDO_DATA* board);
void ReadDmaSpeedSetting(FDO_DATA* board);
// Generation B's DMA engine in the board's own logic.
void GenerationBDmaStart(FDO_DATA* board);
ULONG GenerationBDmaProgram(FDO_DATA* board, PSCATTER_GATHER_LIST list);
bool GenerationBDmaWaitIdle(FDO_DATA* board);
void GenerationBDmaStop(FDO_DATA* board);
BOOLEAN GenerationBInterruptService(WDFINTERRUPT interrupt, ULONG messageId);
void GenerationBInterruptDeferred(WDFINTERRUPT interrupt, WDFOBJECT associated);
// The codes generation B serves beyond the common ones, and the board-stage codes of the
// I/O port (0x831) and the FPGA load (0x222075); false when the code is not one of them here.
bool GenerationBHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, bool boardStage,
                         UCHAR* output, size_t outputLength, const UCHAR* input,
                         size_t inputLength);
bool PortAndFpgaHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                         size_t outputLength, const UCHAR* input, size_t inputLength);
// A buffer transfer's answer: generation B reports the whole stream status and -805 once the
// board reported its record count while streaming.
ULONG TransferFlag(FDO_DATA* board);
LONG AbortedTransferStatus(FDO_DATA* board);
// At a start; a stream start also clears the stream status.
void ClearRecordCountNote(FDO_DATA* board, bool streamStart);

void IoDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                     ULONG ioControlCode);

} // namespace qxk
