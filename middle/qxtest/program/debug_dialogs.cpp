// The debug dialogs over the engine: "Send Nios/SPI Command" with its history and
// "Read/Write Registers" (both modeless, one at a time), "Go To Sample" and "Debug Multiple
// Records".

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/tool_dialogs.h"

#include <algorithm>
#include <cstdio>

namespace zarn::qxtest {
namespace {

// ---- Send Nios/SPI Command

enum : int {
    kNiosCard = 1093,
    kNiosTimeout = 1094,
    kNiosReadBack = 1178,
    kNiosCommand = 1190,
    kNiosReadData = 1191,
    kNiosData = 1192,
    kNiosStatus = 1193,
    kNiosSend = 1195,
};
constexpr int32_t kParamNios = 74;
// Stays as the status when the command fails the range check, so the status field still gets a
// report although nothing was passed to the engine.
constexpr int32_t kNotSent = -100;
constexpr uint32_t kHistory = 5;

#pragma pack(push, 1)
// Handed by address to the parameter call, so layout and size matter: four 32-bit fields, one
// 16-bit and two bytes make the 20 bytes asserted below. readBack is read after the call returns.
struct NiosCommand {
    uint32_t command = 0;
    uint32_t data = 0;
    uint32_t readBack = 0;
    uint32_t timeout = 0;
    uint16_t card = 0;
    uint8_t readBackFlag = 0;
    uint8_t reserved = 0;
};
#pragma pack(pop)
static_assert(sizeof(NiosCommand) == 20);

// A ring of the last distinct commands. held grows to 5 and stays there, while sent keeps counting
// additions and gives the next slot as sent % 5.
struct NiosHistory {
    uint32_t commands[kHistory] = {};
    uint32_t held = 0;
    uint32_t sent = 0;
};
// Static, so the history outlives the dialog window and is there when it is opened again.
NiosHistory& history() {
    static NiosHistory h;
    return h;
}

QxTestEngine& eng() {
    return *modelessContext().engine;
}

// The format must consume exactly one unsigned value and fit 15 characters; "0x%08x" needs 10.
std::string hex(uint32_t v, const char* format = "%x") {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Fills in the defaults and rebuilds the history list. It also runs after a successful send, which
// returns card, data and timeout to their defaults.
void niosOpen(HWND dialog) {
    DialogControls c(dialog);
    c.setInt(kNiosCard, 1);
    c.setInt(kNiosData, 0);
    c.setText(kNiosTimeout, "2000");
    const NiosHistory& h = history();
    c.clear(kNiosCommand);
    if (h.held == 0) {
        c.setText(kNiosCommand, "800000");
        return;
    }
    for (uint32_t k = 0; k < h.held; ++k)
        c.addItem(kNiosCommand, hex(h.commands[k]), intptr_t(k));
    // Picks the slot written last: after seven additions that is (7 - 1) % 5 = 1. The early return
    // above ensures sent is at least 1, so the subtraction cannot wrap.
    c.select(kNiosCommand, int((h.sent - 1) % kHistory));
}

// A command already held is left in its slot and not counted again. The sixth distinct one finds
// sent at 5 and overwrites slot 0.
void remember(uint32_t command) {
    NiosHistory& h = history();
    if (std::find(h.commands, h.commands + h.held, command) != h.commands + h.held)
        return;
    // Written where the oldest entry is once all five are held.
    const uint32_t at = h.sent % kHistory;
    h.commands[at] = command;
    h.held = std::min(h.held + 1, kHistory);
    ++h.sent;
}

void niosSend(HWND dialog) {
    QxTestEngine& e = eng();
    DialogControls c(dialog);
    c.setText(kNiosStatus, "");
    c.setText(kNiosReadData, "");
    NiosCommand r;
    r.card = static_cast<uint16_t>(c.number(kNiosCard));
    r.data = QxTestReadHex(c.text(kNiosData));
    r.readBackFlag = c.checked(kNiosReadBack) ? 1 : 0;
    const int64_t timeout = c.number(kNiosTimeout, -1);
    // A field without a number, or with -1, becomes the largest 32-bit value; otherwise the entry
    // is multiplied by ten, so 2000 is passed as 20000.
    r.timeout = timeout == -1 ? uint32_t(-1) : static_cast<uint32_t>(timeout * 10);
    const std::string command = c.text(kNiosCommand);
    // Eight or more characters become 0, which the range check below turns away along with values
    // up to 0x100000.
    r.command = command.size() < 8 ? QxTestReadHex(command) : 0;
    int32_t status = kNotSent;
    if (r.command >= 0x100001 && r.command <= 0xFFFFFFF)
        status = e.access().set(kParamNios, &r);
    c.setText(kNiosStatus, e.access().statusReport(status));
    if (r.readBackFlag != 0)
        c.setText(kNiosReadData, hex(r.readBack, "0x%08x"));
    // Just a status of exactly 1 enters the history; other results leave the user's input in place
    // for another try.
    if (status == 1) {
        remember(r.command);
        niosOpen(dialog);
        c.setText(kNiosStatus, e.access().statusReport(status));
        if (r.readBackFlag != 0)
            c.setText(kNiosReadData, hex(r.readBack, "0x%08x"));
    }
}

// Typing keeps the command to its leading hexadecimal digits.
void cutCommand(HWND dialog) {
    DialogControls c(dialog);
    const std::string text = c.text(kNiosCommand);
    // "12G4" becomes "12". Text made up of accepted digits is not written back, so normal typing
    // is undisturbed.
    const size_t cut = text.find_first_not_of("0123456789ABCDEF");
    if (cut != std::string::npos)
        c.setText(kNiosCommand, text.substr(0, cut));
}

// ---- Read/Write Registers

enum : int {
    kRegRead = 1216,
    kRegWrite = 1217,
    kRegAddress = 1219,
    kRegValue = 1220,
    kRegStatus = 1221
};
constexpr int32_t kParamRegisterRead = 78;
constexpr int32_t kParamRegisterWrite = 80;

struct RegisterRecord {
    uint32_t one = 1;
    uint32_t address = 0;
    uint32_t value = 0;
};

// Accepts the value with or without a 0x prefix, so "0x1F" and "1F" read the same. The length test
// protects the look at the first two characters.
uint32_t hexField(const DialogControls& c, int id) {
    std::string text = c.text(id);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    return QxTestReadHex(text);
}

// Serves both buttons with one record. A write takes address and value from the fields, while a
// read takes the address and shows the value that came back.
void registerAccess(HWND dialog, bool write) {
    QxTestEngine& e = eng();
    DialogControls c(dialog);
    RegisterRecord r;
    r.address = hexField(c, kRegAddress);
    int32_t status = 0;
    if (write) {
        r.value = hexField(c, kRegValue);
        status = e.access().set(kParamRegisterWrite, &r);
    } else {
        status = e.access().get(QX_GET_SYSTEM_PARAM, kParamRegisterRead, &r);
        // Replaces the old value on failure too, so an earlier reading cannot be mistaken for the
        // result of this one.
        c.setText(kRegValue, status >= 0 ? hex(r.value) : "????");
    }
    c.setText(kRegStatus, e.access().errorText(status));
}

// ---- Go To Sample

enum : int { kGoPosition = 1211, kGoTime = 1231, kGoLock = 1178, kGoSwap = 1234 };

// Holds the context between messages, since lParam carries it just once, with WM_INITDIALOG.
QxTestDialogContext*& goContext() {
    static QxTestDialogContext* c = nullptr;
    return c;
}

// Turns the position into time and stores it in the view at once, without waiting for OK. At
// 1,000,000,000 samples per second, position 500 gives 500 ns. A rate of zero or less leaves the
// stored time alone, which also avoids the division.
void showLockTime(HWND dialog) {
    QxTestDialogContext& ctx = *goContext();
    DialogControls c(dialog);
    const int64_t rate = ctx.engine->acquisition.SampleRate;
    const double samples = double(c.number(kGoPosition));
    if (rate > 0)
        ctx.view->timeLockNs = samples * 1e9 / double(rate);
    c.setText(kGoTime, QxTestSampleTimeText(samples, rate));
}

// ---- Debug Multiple Records

enum : int {
    kMulFirst = 1182,
    kMulLast = 1183,
    // These two ids must stay neighbours, with kMulAll first, because CheckRadioButton is given
    // them as a range.
    kMulAll = 1186,
    kMulSome = 1187,
    kMulCount = 1188,
    kMulOneAtATime = 1178,
};

QxTestDialogContext*& mulContext() {
    static QxTestDialogContext* c = nullptr;
    return c;
}

void enableRange(HWND dialog, bool on) {
    DialogControls c(dialog);
    c.enable(kMulFirst, on);
    c.enable(kMulLast, on);
}

// Stores the record range with last limited to the count and first limited to last. With 10
// records, an entry of 12 to 20 becomes 10 to 10, and 8 to 3 becomes 3 to 3.
void mulrecOk(HWND dialog) {
    QxTestEngine& e = *mulContext()->engine;
    DialogControls c(dialog);
    const uint32_t count = e.acquisition.SegmentCount;
    e.oneSegmentAtATime = c.checked(kMulOneAtATime);
    if (c.checked(kMulAll)) {
        e.allSegments = true;
        e.segmentFirst = 1;
        e.segmentLast = count;
    } else {
        int64_t first = std::max<int64_t>(c.number(kMulFirst), 1);
        int64_t last = std::max<int64_t>(c.number(kMulLast), 1);
        last = std::min<int64_t>(last, count);
        first = std::min(first, last);
        e.segmentFirst = static_cast<uint32_t>(first);
        e.segmentLast = static_cast<uint32_t>(last);
        // A typed range that covers everything is stored as "all", so the dialog opens with that
        // button set next time.
        e.allSegments = e.segmentFirst == 1 && e.segmentLast == count;
    }
    // std::clamp requires its lower bound not to exceed the upper one. With no records, "all"
    // gives first 1 and last 0, and the max keeps the bounds in order.
    if (e.oneSegmentAtATime)
        e.segmentCurrent =
            std::clamp(e.segmentCurrent, e.segmentFirst, std::max(e.segmentFirst, e.segmentLast));
    EndDialog(dialog, IDOK);
}

} // namespace

// Chooses the unit from the sample rate, not from the size of the result. A thousand samples read
// "1000.00 nsec" at 1 GHz, "1000.00 micro s" at 1 MHz and "10.00 ms" at 100 kHz. A rate of zero or
// less prints 0.00 ms.
std::string QxTestSampleTimeText(double samples, int64_t rate) {
    const char* unit = " ms";
    double divisor = 1e6;
    if (rate >= 500'000'000) {
        unit = " nsec";
        divisor = 1;
    } else if (rate >= 500'000) {
        unit = " micro s";
        divisor = 1000;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s",
                  rate > 0 ? samples * 1e9 / double(rate) / divisor : 0.0, unit);
    return text;
}

intptr_t QxTestNiosDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        niosOpen(dialog);
        return TRUE;
    case WM_DESTROY:
        // The slot is cleared if it still names this window, so a newer dialog's entry is not
        // lost.
        if (modelessSlots().nios == dialog)
            modelessSlots().nios = nullptr;
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kNiosSend:
        case IDOK:
            niosSend(dialog);
            return TRUE;
        case kNiosCommand:
            if (HIWORD(wParam) == CBN_EDITCHANGE)
                cutCommand(dialog);
            return TRUE;
        case IDCANCEL:
            // The dialog is modeless, so it is destroyed directly instead of through EndDialog,
            // and WM_DESTROY then releases the slot.
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Modeless like the command dialog: closing destroys the window, and the slot is released while
// handling WM_DESTROY.
intptr_t QxTestRegistersDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_DESTROY:
        if (modelessSlots().registers == dialog)
            modelessSlots().registers = nullptr;
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kRegRead:
            registerAccess(dialog, false);
            return TRUE;
        case kRegWrite:
            registerAccess(dialog, true);
            return TRUE;
        case IDCANCEL:
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

intptr_t QxTestGoToSampleDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG: {
        // Assigned before the fields are filled, because setting the position can raise EN_CHANGE,
        // and showLockTime dereferences this pointer.
        goContext() = reinterpret_cast<QxTestDialogContext*>(lParam);
        const QxTestDialogContext& ctx = *goContext();
        // Positions are counted from the trigger, and the signed 64-bit cast allows negatives: a
        // view start of 100 with a holdoff of 256 shows -156.
        const int64_t position =
            int64_t(ctx.view->viewStart) - ctx.engine->acquisition.TriggerHoldoff;
        c.setInt(kGoPosition, position);
        c.setText(kGoTime,
                  QxTestSampleTimeText(double(position), ctx.engine->acquisition.SampleRate));
        c.check(kGoLock, ctx.view->timeLock);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kGoPosition:
            if (HIWORD(wParam) == EN_CHANGE)
                showLockTime(dialog);
            return TRUE;
        case kGoSwap:
            showLockTime(dialog);
            return TRUE;
        case IDOK: {
            QxTestDialogContext& ctx = *goContext();
            ctx.view->timeLock = c.checked(kGoLock);
            // Reverses the subtraction made at opening. The clamp keeps the result within 32 bits,
            // so -300 with a holdoff of 256 gives -44 and is stored as 0.
            const int64_t start = c.number(kGoPosition) + ctx.engine->acquisition.TriggerHoldoff;
            ctx.view->viewStart = static_cast<uint32_t>(std::clamp<int64_t>(start, 0, UINT32_MAX));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

intptr_t QxTestMulrecDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG: {
        mulContext() = reinterpret_cast<QxTestDialogContext*>(lParam);
        const QxTestEngine& e = *mulContext()->engine;
        CheckRadioButton(dialog, kMulAll, kMulSome, e.allSegments ? kMulAll : kMulSome);
        c.setInt(kMulFirst, e.segmentFirst);
        c.setInt(kMulLast, e.segmentLast);
        c.setInt(kMulCount, e.acquisition.SegmentCount);
        c.check(kMulOneAtATime, e.oneSegmentAtATime);
        // The range fields are open for typing just while "some" is chosen; the two radio commands
        // below keep this up to date, and the values are read on OK.
        enableRange(dialog, !e.allSegments);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kMulAll:
            enableRange(dialog, false);
            return TRUE;
        case kMulSome:
            enableRange(dialog, true);
            return TRUE;
        case IDOK:
            mulrecOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
