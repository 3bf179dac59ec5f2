// The board's command port: command, data and a go bit in the board window, then a poll of
// the status word until the board says it is done.
#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

namespace {

constexpr ULONG kPortData = 0;
constexpr ULONG kPortCommand = 4;
// One register with two uses: writes start the command or return the port to idle, reads give the
// status word with the done and error bits.
constexpr ULONG kPortControl = 8;
constexpr ULONG kControlGo = 1;
constexpr ULONG kControlIdle = 2;
constexpr ULONG kStatusDone = 0x1;
constexpr ULONG kStatusError = 0x4;
// Bounds each poll loop, so a board that never answers cannot hold the processor for good.
constexpr ULONG kStatusPolls = 0x200000;

constexpr ULONG kCommandReadiness = 0x900000;
// CommandRead returns this in place of data when there is no answer, so a board that really
// answered with this value would look the same.
constexpr ULONG kAnswerNotReady = 0xA5A5A5A5;
constexpr int kReadinessTries = 1000;

struct Port {
    volatile ULONG* data;
    volatile ULONG* command;
    volatile ULONG* control;
    // WindowRegister's results are tested here before any access; a command on a board without
    // them ends with -101 or the not-ready answer.
    bool present() const { return data != nullptr && command != nullptr && control != nullptr; }
};

Port PortOf(FDO_DATA* board) {
    return {WindowRegister(board, board->boardWindow, kPortData),
            WindowRegister(board, board->boardWindow, kPortCommand),
            WindowRegister(board, board->boardWindow, kPortControl)};
}

// Generation B: a board timer bounds the command (register 52 its preset, register 28 its
// control and, in bit 13, its expiry).
constexpr ULONG kTimerControl = 28;
constexpr ULONG kTimerPreset = 52;
constexpr ULONG kTimerExpired = 1u << 13;
constexpr ULONG kTimerUnit = 12500;
constexpr LONG kDefaultTimeout = 100000;

// Runs one command under the board's timer. Returns 1 when done, -100 on a board error and -101 on
// time-out or missing registers; *timedOut is true only with -101. The caller must hold the
// PortLock throughout.
LONG TimedCommand(FDO_DATA* board, ULONG command, ULONG data, LONG timeout, ULONG* readBack,
                  bool* timedOut) {
    const Port port = PortOf(board);
    volatile ULONG* timer = WindowRegister(board, board->boardWindow, kTimerControl);
    volatile ULONG* preset = WindowRegister(board, board->boardWindow, kTimerPreset);
    *timedOut = true;
    if (!port.present() || timer == nullptr || preset == nullptr)
        return -101;
    // The poll below tests this same done bit, so one still set from before is cleared first.
    if ((READ_REGISTER_ULONG(port.control) & kStatusDone) != 0) {
        WRITE_REGISTER_ULONG(port.control, kControlIdle);
        WRITE_REGISTER_ULONG(port.control, 0);
    }
    // Zero or a negative time-out takes the default of 100000 units, which is 1,250,000,000
    // counts. The largest value that still fits is 343597; anything above it is clamped to
    // 0xFFFFFFFF.
    const ULONG units = static_cast<ULONG>(timeout > 0 ? timeout : kDefaultTimeout);
    // A time-out beyond what the preset holds waits as long as it can rather than wrap short.
    const ULONG counts = units > 0xFFFFFFFFu / kTimerUnit ? 0xFFFFFFFFu : units * kTimerUnit;
    WRITE_REGISTER_ULONG(preset, counts);
    WRITE_REGISTER_ULONG(timer, 512);
    WRITE_REGISTER_ULONG(timer, 256);
    WRITE_REGISTER_ULONG(timer, 0);
    // Command and data have to be in place before the go bit is written, as that write starts the
    // board on them.
    WRITE_REGISTER_ULONG(port.command, command);
    WRITE_REGISTER_ULONG(port.data, data);
    WRITE_REGISTER_ULONG(port.control, 0);
    WRITE_REGISTER_ULONG(port.control, kControlGo);
    ULONG status = 0;
    bool expired = false;
    // The timer ends the wait; the poll count bounds it on a board whose timer never runs.
    for (ULONG poll = 0; poll < kStatusPolls; ++poll) {
        // The status is looked at before the timer, so a command seen as done counts as done even
        // if the timer has run out too.
        status = READ_REGISTER_ULONG(port.control);
        if ((status & kStatusDone) != 0)
            break;
        if ((READ_REGISTER_ULONG(timer) & kTimerExpired) != 0) {
            expired = true;
            break;
        }
    }
    if (readBack != nullptr)
        *readBack = READ_REGISTER_ULONG(port.data);
    // The port goes back to idle after the data has been read, and on failure as well, so the next
    // command starts from the same state.
    WRITE_REGISTER_ULONG(port.control, kControlIdle);
    WRITE_REGISTER_ULONG(port.control, 0);
    *timedOut = false;
    // The error bit outranks the done bit: a status of 5 gives -100, not 1.
    if ((status & kStatusError) != 0)
        return -100;
    if ((status & kStatusDone) != 0 && !expired)
        return 1;
    *timedOut = true;
    return -101;
}

// A command is several port accesses in a row: the deferred call's and the handlers'
// commands must not interleave.
class PortLock {
public:
    // Holding the spin lock keeps the processor at DISPATCH_LEVEL for the whole command, polling
    // included. The lock is not recursive, so no code under a PortLock may issue another command
    // through the public functions.
    explicit PortLock(FDO_DATA* board) : board_(board) {
        KeAcquireSpinLock(&board_->commandLock, &irql_);
    }
    ~PortLock() { KeReleaseSpinLock(&board_->commandLock, irql_); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    FDO_DATA* board_;
    KIRQL irql_ = PASSIVE_LEVEL;
};

// The untimed form, bounded by the poll count alone. The caller holds the PortLock and has checked
// the port. A status of 1 returns 1, 5 returns -100, and no done bit after all polls returns -101.
LONG PortCommand(const Port& port, ULONG command, ULONG data, ULONG* readBack) {
    WRITE_REGISTER_ULONG(port.command, command);
    WRITE_REGISTER_ULONG(port.data, data);
    WRITE_REGISTER_ULONG(port.control, kControlGo);
    ULONG status = 0;
    for (ULONG poll = 0; poll < kStatusPolls; ++poll) {
        status = READ_REGISTER_ULONG(port.control);
        if ((status & kStatusDone) != 0)
            break;
    }
    if (readBack != nullptr)
        *readBack = READ_REGISTER_ULONG(port.data);
    WRITE_REGISTER_ULONG(port.control, kControlIdle);
    if ((status & kStatusError) != 0)
        return -100;
    return (status & kStatusDone) != 0 ? 1 : -101;
}

} // namespace

// On generation A the time-out is ignored, as that path has no board timer. This function and
// CommandWrite pass to each other for opposite generations, so the calls cannot loop, and both do
// so before taking the lock.
LONG CommandWriteTimed(FDO_DATA* board, ULONG command, ULONG data, LONG timeout, ULONG* readBack) {
    if (traits().generation == Generation::A)
        return CommandWrite(board, command, data, readBack);
    bool timedOut = false;
    PortLock lock(board);
    return TimedCommand(board, command, data, timeout, readBack, &timedOut);
}

LONG CommandWrite(FDO_DATA* board, ULONG command, ULONG data, ULONG* readBack) {
    if (traits().generation == Generation::B)
        return CommandWriteTimed(board, command, data, kDefaultTimeout, readBack);
    const Port port = PortOf(board);
    if (!port.present())
        return -101;
    PortLock lock(board);
    return PortCommand(port, command, data, readBack);
}

ULONG CommandRead(FDO_DATA* board, ULONG command, ULONG data) {
    if (traits().generation == Generation::B) {
        ULONG answer = 0;
        bool timedOut = false;
        LONG status;
        {
            PortLock lock(board);
            status = TimedCommand(board, command, data, kDefaultTimeout, &answer, &timedOut);
        }
        if (status == 1)
            return answer;
        // A time-out reads as not ready, while an error reported by the board reads as 0.
        return timedOut ? kAnswerNotReady : 0;
    }
    const Port port = PortOf(board);
    if (!port.present())
        return kAnswerNotReady;
    ULONG answer = 0;
    LONG status;
    {
        PortLock lock(board);
        // A read first puts the port to idle, under the same lock as the command that follows.
        WRITE_REGISTER_ULONG(port.control, kControlIdle);
        status = PortCommand(port, command, data, &answer);
    }
    if (status == -100)
        return kAnswerNotReady;
    return answer;
}

// Repeats the readiness command until the answer is anything but the not-ready value, for at most
// 1000 tries. It returns nothing, so the caller is not told if the tries ran out.
void WaitUntilReady(FDO_DATA* board) {
    for (int attempt = 0; attempt < kReadinessTries; ++attempt)
        if (CommandRead(board, kCommandReadiness, 0) != kAnswerNotReady)
            return;
}

} // namespace qxk
