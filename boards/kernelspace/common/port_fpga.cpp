// Board-stage codes of single families: one byte to an I/O port (0x831) and the loading of
// the board's FPGA configuration (0x222075, QxFendraWdf).
#include "boards/kernelspace/common/fdo_data.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG kFpgaControl = 16;
constexpr ULONG kFpgaStatus = 28;
constexpr ULONG kDone = 1u << 25;
constexpr ULONG kInitialising = 1u << 26;
constexpr ULONG kBusy = 1u << 27;
constexpr ULONG kIdle = 0;
constexpr ULONG kProgram = 0xB0000;
constexpr ULONG kClockLow = 0xA0000;
constexpr ULONG kClockHigh = 0xE0000;
constexpr size_t kBlockBytes = 65536;
constexpr uint64_t kLimit100ns = 20000000; // 2 seconds
constexpr LONG kFpgaFailed = -306;
constexpr ULONG kHighestPort = 0xFFFF;

void Complete(WDFREQUEST request, NTSTATUS status, size_t information = 0) {
    WdfRequestCompleteWithInformation(request, status, information);
}

void Control(FDO_DATA* board, ULONG value) {
    if (volatile ULONG* reg = WindowRegister(board, board->boardWindow, kFpgaControl))
        WRITE_REGISTER_ULONG(reg, value);
}
// Without a register address this reads 0 and Control writes nothing. A load then passes its first
// wait but times out on the second, which needs a bit set, and ends with kFpgaFailed.
ULONG Status(FDO_DATA* board) {
    volatile ULONG* reg = WindowRegister(board, board->boardWindow, kFpgaStatus);
    return reg != nullptr ? READ_REGISTER_ULONG(reg) : 0;
}

// Ticks times the length of a tick in 100 ns units. With an increment of 156250 the clock moves in
// steps of about 15.6 ms, and the 2 second limit is 128 steps.
uint64_t Now100ns() {
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return uint64_t(ticks.QuadPart) * KeQueryTimeIncrement();
}

// Waits up to 2 seconds of system ticks until the status bits `mask` read as `wanted`.
bool WaitFor(FDO_DATA* board, ULONG mask, ULONG wanted) {
    const uint64_t from = Now100ns();
    // Polls without sleeping, so the processor is held for up to the whole limit. The status is
    // read before the clock, so a condition already met succeeds at once.
    for (;;) {
        if ((Status(board) & mask) == wanted)
            return true;
        if (Now100ns() - from > kLimit100ns)
            return false;
    }
}

// The initialising bit must be seen to fall, rise and fall again before data is sent; each wait
// confirms the FPGA followed the last control value. A failure returns at once and leaves the
// control register as last written.
LONG ConfigureFpga(FDO_DATA* board, const UCHAR* stream, size_t length) {
    Control(board, kIdle);
    if (!WaitFor(board, kInitialising, 0))
        return kFpgaFailed;
    Control(board, kProgram);
    if (!WaitFor(board, kInitialising, kInitialising))
        return kFpgaFailed;
    Control(board, kClockLow);
    if (!WaitFor(board, kInitialising, 0))
        return kFpgaFailed;
    // The status is checked after each block, not each byte: 100000 bytes go out as 65536 and
    // 34464. An empty stream sends nothing and rests on the final wait for the done bit.
    for (size_t block = 0; block < length; block += kBlockBytes) {
        const size_t end = length - block < kBlockBytes ? length : block + kBlockBytes;
        for (size_t i = block; i < end; ++i) {
            // The byte occupies bits 20 to 27, above the clock values, so the two combine without
            // overlap: 0xA5 with the clock high is 0xA5E0000. The byte is held through six writes,
            // two low, two high and two low, which gives one clock pulse.
            const ULONG data = ULONG(stream[i]) << 20;
            for (ULONG clock : {kClockLow, kClockLow, kClockHigh, kClockHigh, kClockLow, kClockLow})
                Control(board, data | clock);
        }
        // A block the FPGA did not take, or one it answered by clearing again, ends the load.
        if (!WaitFor(board, kBusy, 0) || (Status(board) & kInitialising) != 0)
            return kFpgaFailed;
    }
    if (!WaitFor(board, kDone, kDone))
        return kFpgaFailed;
    Control(board, kIdle);
    return kQxSuccess;
}

} // namespace

// True means the request has been completed here and must not be touched again; false means the
// code is not served for this family and the request is still open.
bool PortAndFpgaHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                         size_t outputLength, const UCHAR* input, size_t inputLength) {
    const Family family = traits().family;
    if (code == QX_IOCTL_CONFIGURE_FPGA && family == Family::Fendra) {
        if (input == nullptr || output == nullptr || outputLength < 4) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        // The outcome of the load goes into the output; the request itself succeeds even when the
        // load failed.
        const LONG status = ConfigureFpga(board, input, inputLength);
        std::memcpy(output, &status, sizeof status);
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    }
    if (code == QX_IOCTL_WRITE_PORT_BYTE && family != Family::Fendra) {
        // Raw port access, as raw configuration-space access, is for processes allowed raw
        // I/O; a port beyond the 16-bit I/O space is refused.
        if (!KsimCallerHasCapability(KSIM_CAP_SYS_RAWIO)) {
            // Decided before the input is looked at, so a caller without the capability gets this
            // answer for malformed input too.
            Complete(request, STATUS_ACCESS_DENIED);
            return true;
        }
        // Input is four bytes of port number and one of data: 78 03 00 00 01 writes 0x01 to port
        // 0x378. Port stays 0 on short input, which the length check below refuses.
        ULONG port = 0;
        if (input != nullptr && inputLength >= 5)
            std::memcpy(&port, input, sizeof port);
        if (input == nullptr || inputLength < 5 || output == nullptr || outputLength < 4 ||
            port > kHighestPort) {
            Complete(request, STATUS_INVALID_PARAMETER);
            return true;
        }
        WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), input[4]);
        const LONG status = kQxSuccess;
        std::memcpy(output, &status, sizeof status);
        Complete(request, STATUS_SUCCESS, outputLength);
        return true;
    }
    return false;
}

} // namespace qxk
