// The small debug dialogs: "Debug Send DAC" (modeless, any number), "Self Test Register",
// "Delay Line", "Calib Mode Setting" and "Display Controls". Each sends one record as a
// parameter of the system; a debug request succeeds with 1.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/tool_dialogs.h"

#include <cstdio>

namespace zarn::qxtest {
namespace {

// Fills small records from dialog controls and hands them by address to the system's parameter
// call, each kind under one of these ids; the display-controls dialog only opens and closes. The
// modal dialogs receive their context with WM_INITDIALOG and keep it in one shared slot for the
// later commands, while the DAC dialog takes the modeless context on every message. Self test and
// delay line close on OK only when sent() reports success, so a refused request leaves the entries
// on screen.
constexpr int32_t kParamSendDac = 27;
constexpr int32_t kParamSelfTest = 31;
constexpr int32_t kParamDelayLine = 32;
constexpr int32_t kParamAcCalib = 47;
constexpr int kCard = 1093;

#pragma pack(push, 1)
// The size field holds the record's own length: 4 + 4 single bytes + 2 + 2 = 12. A new field means
// changing this default and the assertion below together.
struct DacRecord {
    uint32_t size = 12;
    uint8_t card = 1;
    uint8_t dacId = 0;
    uint8_t address = 0;
    uint8_t reserved = 0;
    int16_t value = 0;
    uint16_t reserved2 = 0;
};
// Has no size field, unlike its neighbours: four 16-bit values, 8 bytes.
struct DelayLineRecord {
    int16_t channel = 0;
    int16_t delay = 0;
    int16_t fallingEdge = 0;
    int16_t fine = 0;
};
struct AcCalibRecord {
    uint32_t size = 16;
    uint16_t channel = 0;
    uint16_t reserved = 0;
    uint32_t mode = 0;
    uint32_t reserved2 = 0;
};
#pragma pack(pop)
// The records are passed as bare addresses, so a changed layout would not show up at the call;
// this stops the build instead.
static_assert(sizeof(DacRecord) == 12 && sizeof(DelayLineRecord) == 8 &&
              sizeof(AcCalibRecord) == 16);

// A debug request's status other than 1 in an error box.
bool sent(QxTestEngine& e, int32_t status) {
    // Only exactly 1 counts as success; 0 is reported in the box like any other status.
    if (status == 1)
        return true;
    e.host().message(e.access().statusReport(status), "Error send DAC", kBoxPlain);
    return false;
}

// Item k carries the card number k, counted from 1, and the first is preselected. With three
// boards the list reads Card #1 to Card #3.
void fillCards(HWND dialog, const QxTestEngine& e) {
    DialogControls c(dialog);
    char text[32];
    // A board count of 0 still gives one entry, so there is something to select.
    const uint32_t boards = std::max<uint32_t>(1, e.systemInfo.BoardCount);
    for (uint32_t k = 1; k <= boards; ++k) {
        std::snprintf(text, sizeof text, "Card #%u", k);
        c.addItem(kCard, text, intptr_t(k));
    }
    c.select(kCard, 0);
}

// A single slot, not owned: one of these modal dialogs at a time, and the context must outlive it.
QxTestDialogContext*& modalContext() {
    static QxTestDialogContext* c = nullptr;
    return c;
}

// Kept for the life of the process, so the dialog reopens with the last mode clicked.
int16_t& selfTestMode() {
    static int16_t mode = 0;
    return mode;
}

// Serves both directions: mode to radio when the dialog opens, radio to mode on a click.
constexpr struct {
    int id;
    int16_t mode;
} kSelfTestRadios[] = {{1101, 1}, {1102, 2}, {1103, 3}, {1104, 4}, {1121, 0}};

} // namespace

// Stays open after sending, whatever the status, so several values can be sent in a row.
intptr_t QxTestSendDacDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    QxTestEngine& e = *modelessContext().engine;
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        fillCards(dialog, e);
        for (int id : {1088, 1089, 1090})
            c.setInt(id, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1091:
        case IDOK: {
            DacRecord r;
            // The selection counts from 0 and the record from 1: index 2 sends card 3, and no
            // selection (negative) falls back to card 1.
            r.card = static_cast<uint8_t>(std::max(c.selection(kCard), 0) + 1);
            r.dacId = static_cast<uint8_t>(c.number(1088));
            r.address = static_cast<uint8_t>(c.number(1089));
            // The cast keeps the low 16 bits as a signed value: 40000 goes out as -25536.
            r.value = static_cast<int16_t>(c.number(1090));
            sent(e, e.access().set(kParamSendDac, &r));
            return TRUE;
        }
        case IDCANCEL:
            // A modeless dialog is ended by destroying its window; EndDialog is for modal ones.
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

intptr_t QxTestSelfTestDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        modalContext() = reinterpret_cast<QxTestDialogContext*>(lParam);
        for (const auto& r : kSelfTestRadios)
            CheckDlgButton(dialog, r.id, r.mode == selfTestMode() ? BST_CHECKED : 0);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        for (const auto& r : kSelfTestRadios)
            if (id == r.id) {
                // Stored at the click, not at OK, so Cancel does not bring the earlier mode back.
                selfTestMode() = r.mode;
                return TRUE;
            }
        if (id == IDOK) {
            QxTestEngine& e = *modalContext()->engine;
            int16_t mode = selfTestMode();
            if (sent(e, e.access().set(kParamSelfTest, &mode)))
                EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

intptr_t QxTestDelayLineDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        modalContext() = reinterpret_cast<QxTestDialogContext*>(lParam);
        CheckRadioButton(dialog, 1108, 1111, 1108);
        c.setInt(1112, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            QxTestEngine& e = *modalContext()->engine;
            DelayLineRecord r;
            // Radios 1108 to 1111 stand for channels 0 to 3: with 1110 checked, k is 2 and so is
            // the channel. With none checked the record's default 0 remains.
            for (int k = 0; k < 4; ++k)
                if (c.checked(1108 + k))
                    r.channel = static_cast<int16_t>(k);
            r.delay = static_cast<int16_t>(c.number(1112));
            r.fallingEdge = c.checked(1114) ? 1 : 0;
            r.fine = c.checked(1113) ? 1 : 0;
            if (sent(e, e.access().set(kParamDelayLine, &r)))
                EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

intptr_t QxTestCalibModeDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogControls c(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        modalContext() = reinterpret_cast<QxTestDialogContext*>(lParam);
        fillCards(dialog, *modalContext()->engine);
        // OK never reads 1160 or 1161: they are the starting choices that leave both pairs tested
        // below unchecked, which gives mode 0.
        CheckRadioButton(dialog, 1160, 1160, 1160);
        CheckDlgButton(dialog, 1161, BST_CHECKED);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            QxTestEngine& e = *modalContext()->engine;
            const int card = std::max(c.selection(kCard), 0);
            // The first id wins if both are checked: 3 for it, 2 for the second alone, 0 for
            // neither.
            const auto mode = [&](int pci, int ac) {
                return c.checked(pci) ? 3u : c.checked(ac) ? 2u : 0u;
            };
            AcCalibRecord first;
            // Two channels per card, numbered from 1 across all cards: card index 0 gives 1 and 2,
            // index 1 gives 3 and 4. A record names one channel, hence two requests.
            first.channel = static_cast<uint16_t>(2 * card + 1);
            first.mode = mode(1162, 1066);
            e.access().set(kParamAcCalib, &first);
            AcCalibRecord second;
            second.channel = static_cast<uint16_t>(2 * card + 2);
            second.mode = mode(1163, 1067);
            e.access().set(kParamAcCalib, &second);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

intptr_t QxTestDisplayControlsDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_CLOSE) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // The opener gets 1 for OK and 0 for Cancel, the same 0 as for closing the window.
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

} // namespace zarn::qxtest
