// Read requests served by programmed I/O from the board's data FIFO: one FIFO register on
// PCI boards, four in turn on PCI Express boards.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr LONG kTransferCancelled = -87;
constexpr unsigned kPcieFifoRegisters = 4;

void ReadCancelled(WDFREQUEST request) {
    FDO_DATA* board = fdoData(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
    board->lastTransferStatus = kTransferCancelled;
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Full words first; a tail of 1 to 3 bytes takes the low bytes of one more read of the next
// register in turn.
bool FifoCopy(FDO_DATA* board, UCHAR* to, size_t length) {
    const unsigned registers = board->bridgeKind == 2 ? kPcieFifoRegisters : 1;
    volatile ULONG* fifo[kPcieFifoRegisters] = {};
    for (unsigned i = 0; i < registers; ++i) {
        fifo[i] = WindowRegister(board, board->boardWindow, board->fifoRegister + 4 * i);
        if (fifo[i] == nullptr)
            return false;
    }
    unsigned next = 0;
    size_t done = 0;
    for (; done + 4 <= length; done += 4) {
        const ULONG word = READ_REGISTER_ULONG(fifo[next]);
        std::memcpy(to + done, &word, 4);
        next = (next + 1) % registers;
    }
    if (done < length) {
        const ULONG word = READ_REGISTER_ULONG(fifo[next]);
        std::memcpy(to + done, &word, length - done);
    }
    return true;
}

} // namespace

void IoRead(WDFQUEUE queue, WDFREQUEST request, size_t length) {
    FDO_DATA* board = fdoData(WdfIoQueueGetDevice(queue));
    board->lastTransferStatus = 1;
    board->bytesCompleted = 0;
    WdfRequestMarkCancelable(request, ReadCancelled);
    PMDL mdl = nullptr;
    NTSTATUS status = WdfRequestRetrieveOutputWdmMdl(request, &mdl);
    if (NT_SUCCESS(status)) {
        auto* to = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, HighPagePriority));
        if (to == nullptr)
            status = STATUS_INSUFFICIENT_RESOURCES;
        else if (!FifoCopy(board, to, length))
            status = STATUS_INVALID_DEVICE_STATE;
    }
    if (WdfRequestUnmarkCancelable(request) == STATUS_CANCELLED)
        return; // the cancel routine completes it
    WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? length : 0);
}

} // namespace qxk
