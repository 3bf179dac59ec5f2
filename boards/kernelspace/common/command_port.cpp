// The board's command port: command, data and a go bit in the board window, then a poll of
// the status word until the board says it is done.
#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

namespace {

constexpr ULONG kPortData = 0;
constexpr ULONG kPortCommand = 4;
constexpr ULONG kPortControl = 8;
constexpr ULONG kControlGo = 1;
constexpr ULONG kControlIdle = 2;
constexpr ULONG kStatusDone = 0x1;
constexpr ULONG kStatusError = 0x4;
constexpr ULONG kStatusPolls = 0x200000;

constexpr ULONG kCommandReadiness = 0x900000;
constexpr ULONG kAnswerNotReady = 0xA5A5A5A5;
constexpr int kReadinessTries = 1000;

struct Port {
    volatile ULONG* data;
    volatile ULONG* command;
    volatile ULONG* control;
    bool present() const { return data != nullptr && command != nullptr && control != nullptr; }
};

Port PortOf(FDO_DATA* board) {
    return {WindowRegister(board, board->boardWindow, kPortData),
            WindowRegister(board, board->boardWindow, kPortCommand),
            WindowRegister(board, board->boardWindow, kPortControl)};
}

} // namespace

LONG CommandWrite(FDO_DATA* board, ULONG command, ULONG data, ULONG* readBack) {
    const Port port = PortOf(board);
    if (!port.present())
        return -101;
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

ULONG CommandRead(FDO_DATA* board, ULONG command, ULONG data) {
    const Port port = PortOf(board);
    if (!port.present())
        return kAnswerNotReady;
    WRITE_REGISTER_ULONG(port.control, kControlIdle);
    ULONG answer = 0;
    if (CommandWrite(board, command, data, &answer) == -100)
        return kAnswerNotReady;
    return answer;
}

void WaitUntilReady(FDO_DATA* board) {
    for (int attempt = 0; attempt < kReadinessTries; ++attempt)
        if (CommandRead(board, kCommandReadiness, 0) != kAnswerNotReady)
            return;
}

} // namespace qxk
