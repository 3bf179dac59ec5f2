// "Envelop Config", "FFT Config", "DDC Config" and "OCT Config": the expert firmware
// functions' settings, kept between openings and sent to the board on OK (FFT changes only how
// transfers are made).

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/tool_dialogs.h"

#include <cstdio>

namespace zarn::qxtest {
namespace {

constexpr int32_t kParamEnvelope = 13;
constexpr int32_t kParamDdcCore = 400;
constexpr int32_t kParamDdcSource = 401;
constexpr int32_t kParamOctCore = 330;
constexpr int32_t kParamOctLength = 331;
constexpr const char* kDdcSources[4] = {"DDC_CH1", "DDC_CH2", "DBG_MIXER", "DBG_NCO"};

// One pointer serves the four dialogs of these expert functions. Each procedure overwrites it on
// WM_INITDIALOG from lParam, so the caller's context object has to outlive the modal run.
QxTestDialogContext*& context() {
    static QxTestDialogContext* c = nullptr;
    return c;
}
// Dereferences without a check, so it may be called only once WM_INITDIALOG has stored the
// context.
QxTestEngine& eng() {
    return *context()->engine;
}

// EN_CHANGE comes while the text is being edited, EN_KILLFOCUS once the edit is left. The callers
// store the value on both but rewrite the text only on the second.
bool isEditNotice(WPARAM wParam) {
    return HIWORD(wParam) == EN_KILLFOCUS || HIWORD(wParam) == EN_CHANGE;
}

// ---- Envelope

enum : int { kEnvEnable = 1178, kEnvOutput = 1179, kEnvCount = 1180, kEnvFactor = 1181 };

// Copies the controls into the kept record first and sends that same record, so the next opening
// shows these values whatever status the board returns.
void envelopeOk(HWND dialog) {
    QxTestEngine& e = eng();
    QxTestEnvelopeRecord& r = expertState().envelope;
    DialogControls c(dialog);
    r.enable = c.checked(kEnvEnable) ? 1 : 0;
    r.output = static_cast<uint8_t>(c.number(kEnvOutput));
    r.count = static_cast<uint16_t>(c.number(kEnvCount));
    r.asymFactor = static_cast<uint16_t>(c.number(kEnvFactor));
    r.asymOffset = static_cast<uint16_t>(c.number(kEnvFactor + 1));
    r.asymPrescaler = static_cast<uint16_t>(c.number(kEnvFactor + 2));
    // The record carries its own byte size, which must be filled in before it is sent.
    r.size = sizeof r;
    // The engine's own copies steer the plot: drawSampleTrace spaces its points by envelopeCount
    // when envelopeEnabled is set.
    e.envelopeEnabled = r.enable != 0;
    e.envelopeCount = r.count;
    e.QxTestReportStatus(e.access().set(kParamEnvelope, &r), "Error send Envelop");
    EndDialog(dialog, IDOK);
}

// ---- DDC

enum : int {
    kDdcSet = 3008,
    kDdcSource = 3029,
    kDdcReset = 3030,
    kDdcNco = 3031,
    kDdcStages = 3032,
    kDdcL1 = 3033,
};

// Takes the record as an argument so that defaults can be shown without replacing the kept one.
// The casts bring unsigned storage back to signed display: a scale byte of 0xFF appears as -1.
void showDdc(HWND dialog, const QxTestDdcRecord& r) {
    DialogControls c(dialog);
    c.setInt(kDdcNco, int32_t(r.ncoKhz));
    c.setInt(kDdcStages, int16_t(r.stages));
    // The four scale edits have consecutive ids, 3033 to 3036, matching scale[0] to scale[3].
    for (int k = 0; k < 4; ++k)
        c.setInt(kDdcL1 + k, int8_t(r.scale[k]));
}

// Starts from a default record, so any field without an edit keeps its default. Narrowing keeps
// the low bits: -1 typed as a scale is stored as 0xFF, which showDdc turns back into -1.
QxTestDdcRecord ddcFromEdits(HWND dialog) {
    DialogControls c(dialog);
    QxTestDdcRecord r;
    r.ncoKhz = static_cast<uint32_t>(c.number(kDdcNco));
    r.stages = static_cast<uint16_t>(c.number(kDdcStages));
    for (int k = 0; k < 4; ++k)
        r.scale[k] = static_cast<uint8_t>(c.number(kDdcL1 + k));
    return r;
}

// Sends the data source at once, separately from the core parameters that ddcOk sends, and leaves
// the dialog open.
void ddcSet(HWND dialog) {
    QxTestEngine& e = eng();
    DialogControls c(dialog);
    const int position = c.selection(kDdcSource);
    expertState().ddcSource = position;
    // The board's command is the list position plus one: DDC_CH2 at position 1 sends 2. A position
    // outside 0 to 3, such as no selection, sends 0.
    uint32_t command = position >= 0 && position < 4 ? uint32_t(position + 1) : 0;
    std::fprintf(stderr, "DataSource =  %d Cmd %d \n", position, int(command));
    const int32_t status = e.access().set(kParamDdcSource, &command);
    std::fprintf(stderr, "Data Source = 0x%x nIx %d lResult %d \n", command, position, status);
    e.QxTestReportStatus(status, "Error Set DDC Data Source");
}

void ddcOk(HWND dialog) {
    QxTestEngine& e = eng();
    QxTestDdcRecord r = ddcFromEdits(dialog);
    std::fprintf(stderr,
                 "QX_DDC_CONFIG : u32NCOFreq %d NbStages %d ScaleFactor[ %d, %d, %d, %d] \n",
                 int(r.ncoKhz), int(r.stages), r.scale[0], r.scale[1], r.scale[2], r.scale[3]);
    const int32_t status = e.access().set(kParamDdcCore, &r);
    // A negative status is reported and the whole-record copy is skipped, though the edit notices
    // have already stored values one by one. The dialog closes in both cases.
    if (status < 0)
        e.QxTestReportStatus(status, "Error Set DDC CORE Params");
    else
        expertState().ddc = r;
    EndDialog(dialog, IDOK);
}

// ---- OCT

enum : int {
    kOctSlope = 1600,
    kOctLevel = 1601,
    kOctHysteresis = 1602,
    kOctLength = 1603,
    kOctMode = 1605,
};

// Leaving an edit stores its value; `redisplay` shows it again as stored.
void octStore(HWND dialog, int id, bool redisplay) {
    QxTestExpertState& x = expertState();
    DialogControls c(dialog);
    // The number is read as 64 bits and then cut to the width of its field. A slope of 300 becomes
    // 300 - 256 = 44, and redisplay lets the user see that 44.
    const int64_t v = c.number(id);
    switch (id) {
    case kOctSlope:
        x.oct.slope = static_cast<uint8_t>(v);
        if (redisplay)
            c.setInt(id, x.oct.slope);
        return;
    case kOctHysteresis:
        x.oct.hysteresis = static_cast<uint8_t>(v);
        if (redisplay)
            c.setInt(id, x.oct.hysteresis);
        return;
    case kOctLevel:
        // The level is signed, so 200 wraps to -56, while slope and hysteresis are cut as unsigned
        // bytes.
        x.oct.level = static_cast<int8_t>(v);
        if (redisplay)
            c.setInt(id, x.oct.level);
        return;
    case kOctLength:
        x.octRecordLength = static_cast<uint32_t>(v);
        return;
    default:
        return;
    }
}

void octOk(HWND dialog) {
    QxTestEngine& e = eng();
    QxTestExpertState& x = expertState();
    DialogControls c(dialog);
    // Reads the four edits once more so that the record holds what is on screen at this moment,
    // without rewriting their text as the dialog is about to close.
    for (int id : {kOctSlope, kOctLevel, kOctHysteresis, kOctLength})
        octStore(dialog, id, false);
    // The mode is set in a copy, which replaces the kept record only if the board accepts it.
    QxTestOctRecord r = x.oct;
    const int mode = c.selection(kOctMode);
    // With nothing selected the index is negative, and mode 0 is sent instead.
    r.phyMode = static_cast<uint8_t>(mode < 0 ? 0 : mode);
    const int32_t status = e.access().set(kParamOctCore, &r);
    if (status < 0)
        e.QxTestReportStatus(status, "Error Set OCT CORE Config Params");
    else
        x.oct = r;
    // The length goes to the board in units of sixteen, rounded down: 4096 becomes 256, and
    // anything below 16 becomes 0. The engine gets the undivided number.
    uint32_t sixteenths = x.octRecordLength / 16;
    // Sent independently of the core record, so a refusal of that one does not hold back the
    // length.
    e.QxTestReportStatus(e.access().set(kParamOctLength, &sixteenths),
                         "Error Set Record Len Params");
    e.octRecordLength = x.octRecordLength;
    EndDialog(dialog, IDOK);
}

} // namespace

// Changes the edits alone and does not write to expertState() itself; OK later reads the edits
// back.
void QxTestShowDdcDefaults(HWND dialog) {
    showDdc(dialog, QxTestDdcRecord{});
}

intptr_t QxTestEnvelopeDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        context() = reinterpret_cast<QxTestDialogContext*>(lParam);
        const QxTestEnvelopeRecord& r = expertState().envelope;
        DialogControls c(dialog);
        // The box is ticked but never cleared here, which relies on it starting out clear in a
        // newly created dialog.
        if (r.enable != 0)
            c.check(kEnvEnable, true);
        // The signed casts decide how large values look: a count stored as 65535 is shown as -1,
        // and reading -1 back gives 65535 again.
        c.setInt(kEnvOutput, int8_t(r.output));
        c.setInt(kEnvCount, int16_t(r.count));
        c.setInt(kEnvFactor, int16_t(r.asymFactor));
        c.setInt(kEnvFactor + 1, int16_t(r.asymOffset));
        c.setInt(kEnvFactor + 2, int16_t(r.asymPrescaler));
        return TRUE;
    }
    if (msg != WM_COMMAND)
        return FALSE;
    if (LOWORD(wParam) == IDOK) {
        envelopeOk(dialog);
        return TRUE;
    }
    // The edits are read nowhere but in envelopeOk, so cancelling leaves the kept record and the
    // engine as they were.
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

intptr_t QxTestFftDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        context() = reinterpret_cast<QxTestDialogContext*>(lParam);
        DialogControls c(dialog);
        // These ids belong to this dialog's own controls; the envelope dialog uses the same two
        // numbers, and there 1179 is a number edit.
        c.check(1178, eng().fftEnabled);
        c.check(1179, expertState().fftAveraging);
        return TRUE;
    }
    if (msg != WM_COMMAND)
        return FALSE;
    if (LOWORD(wParam) == IDOK) {
        QxTestEngine& e = eng();
        DialogControls c(dialog);
        e.fftEnabled = c.checked(1178);
        expertState().fftAveraging = c.checked(1179);
        // With FFT on, samples are four bytes wide, which the plot reads as unsigned 32-bit
        // values; otherwise the size the board reported is restored. This must be set before the
        // buffers are allocated again.
        e.acquisition.SampleSize = e.fftEnabled ? 4 : e.systemInfo.SampleSize;
        e.QxTestFreeBuffers();
        // Zero means the allocation failed. Whatever it left is freed, the holdoff is dropped and
        // the depth goes to 8192 before the second attempt, so that it asks for default-sized
        // buffers.
        if (e.QxTestAllocBuffers() == 0) {
            e.host().message("Not enough memory for data buffers. The trigger depth is set back "
                             "to default value",
                             "QxTest+", kBoxPlain);
            e.QxTestFreeBuffers();
            e.acquisition.TriggerHoldoff = 0;
            e.acquisition.Depth = 8192;
            e.QxTestAllocBuffers();
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

intptr_t QxTestDdcDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    QxTestExpertState& x = expertState();
    if (msg == WM_INITDIALOG) {
        context() = reinterpret_cast<QxTestDialogContext*>(lParam);
        // The first opening in a run starts from defaults, later ones from the kept record. The
        // data source is kept apart and is not reset here.
        if (!x.ddcOpened) {
            x.ddc = QxTestDdcRecord{};
            x.ddcOpened = true;
        }
        showDdc(dialog, x.ddc);
        DialogControls c(dialog);
        c.clear(kDdcSource);
        for (int k = 0; k < 4; ++k)
            c.addItem(kDdcSource, kDdcSources[k], k);
        c.select(kDdcSource, x.ddcSource);
        return TRUE;
    }
    if (msg != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    DialogControls c(dialog);
    // The range test needs the ids to stay consecutive: 3031 for the NCO, 3032 for the stages,
    // 3033 to 3036 for the scales. Values are stored as they are typed, so Cancel does not take
    // them back.
    if (id >= kDdcNco && id <= kDdcL1 + 3 && isEditNotice(wParam)) {
        const int64_t v = c.number(id);
        if (id == kDdcNco)
            x.ddc.ncoKhz = static_cast<uint32_t>(v);
        else if (id == kDdcStages)
            x.ddc.stages = static_cast<uint16_t>(v);
        else {
            // Id 3035 gives index 2. The text is rewritten only when the edit loses focus, so the
            // typing is not disturbed.
            x.ddc.scale[id - kDdcL1] = static_cast<uint8_t>(v);
            if (HIWORD(wParam) == EN_KILLFOCUS)
                c.setInt(id, x.ddc.scale[id - kDdcL1]);
        }
        return TRUE;
    }
    switch (id) {
    case kDdcReset:
        QxTestShowDdcDefaults(dialog);
        return TRUE;
    case kDdcSource:
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            // Choosing an entry just remembers it; the board hears of it when Set is pressed.
            x.ddcSource = c.selection(kDdcSource);
            const int position = x.ddcSource;
            std::fprintf(stderr, "DataSource =  %d Cmd %d \n", position,
                         position >= 0 && position < 4 ? position + 1 : 0);
        }
        return TRUE;
    case kDdcSet:
        ddcSet(dialog);
        return TRUE;
    case IDOK:
        ddcOk(dialog);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

intptr_t QxTestOctDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    QxTestExpertState& x = expertState();
    if (msg == WM_INITDIALOG) {
        context() = reinterpret_cast<QxTestDialogContext*>(lParam);
        // Defaults are loaded once per run; after that the record keeps what was last stored.
        if (!x.octOpened) {
            x.oct = QxTestOctRecord{};
            x.octOpened = true;
        }
        DialogControls c(dialog);
        c.setInt(kOctSlope, x.oct.slope);
        c.setInt(kOctLevel, x.oct.level);
        c.setInt(kOctHysteresis, x.oct.hysteresis);
        c.setInt(kOctLength, x.octRecordLength);
        c.clear(kOctMode);
        c.addItem(kOctMode, "Mode 0", 0);
        c.addItem(kOctMode, "Mode 1", 1);
        // The list holds modes 0 and 1, so any other stored mode is shown as no selection.
        c.select(kOctMode, x.oct.phyMode <= 1 ? x.oct.phyMode : -1);
        return TRUE;
    }
    if (msg != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    // Covers ids 1600 to 1603. The mode list at 1605 lies outside and is handled in the switch.
    if (id >= kOctSlope && id <= kOctLength && isEditNotice(wParam)) {
        octStore(dialog, id, HIWORD(wParam) == EN_KILLFOCUS);
        return TRUE;
    }
    switch (id) {
    case kOctMode:
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            const int mode = DialogControls(dialog).selection(kOctMode);
            x.oct.phyMode = static_cast<uint8_t>(mode < 0 ? 0 : mode);
        }
        return TRUE;
    case IDOK:
        octOk(dialog);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
