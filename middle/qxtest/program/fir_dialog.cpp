// "FIR parameters": enable, option flag, factor and twenty coefficients of the FIR filter,
// kept between openings, loaded from a coefficient file or set to pass-through.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/prompts/prompts.h"

namespace zarn::qxtest {
namespace {

enum : int {
    kEnable = 1124,
    kOption = 1125,
    kFactor = 1126,
    kFirstCoefficient = 1127,
    kLoad = 1147,
    kPassThrough = 1163,
};
constexpr int32_t kParamFir = 8;

// Separate from the pointer the other expert dialogs share; showRecord and onOk dereference it, so
// WM_INITDIALOG must have set it first.
QxTestDialogContext*& context() {
    static QxTestDialogContext* c = nullptr;
    return c;
}

// The first coefficient equals the factor, 512 and 512, and the other nineteen are zero. The
// filter stays disabled, and the size stays 0 until onOk fills it in.
QxTestFirRecord passThrough() {
    QxTestFirRecord r;
    r.size = 0;
    r.enable = 0;
    r.option = 0;
    r.factor = 512;
    for (int16_t& c : r.coefficients)
        c = 0;
    r.coefficients[0] = 512;
    return r;
}

void showRecord(HWND dialog) {
    QxTestExpertState& x = expertState();
    DialogControls c(dialog);
    // Runs once per opening, although Load and the pass-through button call this function again.
    // Without the flag, the backup would be overwritten by the loaded record and Cancel could not
    // bring back the original.
    if (!x.firOpen) {
        x.firBackup = x.fir;
        x.firOpen = true;
        c.clear(kFactor);
        for (int k = 0; k < 11; ++k)
            c.addItem(kFactor, std::to_string(kFirFactors[k]), k);
    }
    c.show(kPassThrough, context()->engine->options().debugMenu);
    if (x.fir.enable != 0)
        c.check(kEnable, true);
    c.check(kOption, x.fir.option != 0);
    // A factor that is not among the eleven listed leaves nothing selected, and onOk then keeps
    // the stored factor.
    int selected = -1;
    for (int k = 0; k < 11; ++k)
        if (kFirFactors[k] == x.fir.factor)
            selected = k;
    c.select(kFactor, selected);
    for (int k = 0; k < 20; ++k)
        c.setInt(kFirstCoefficient + k, x.fir.coefficients[k]);
}

void onOk(HWND dialog) {
    QxTestExpertState& x = expertState();
    QxTestEngine& e = *context()->engine;
    DialogControls c(dialog);
    x.fir.enable = c.checked(kEnable) ? 1 : 0;
    x.fir.option = c.checked(kOption) ? 1 : 0;
    const int selected = c.selection(kFactor);
    if (selected >= 0 && selected < 11)
        x.fir.factor = kFirFactors[selected];
    // Checked whether or not a factor is chosen: a value outside 16 bits would be sent cut.
    for (int k = 0; k < 20; ++k) {
        const int64_t v = c.number(kFirstCoefficient + k);
        if (v < -32768 || v > 32767) {
            toolMessage(dialog, "Value out of range (-32768, 32767)", "Error", 0);
            SetFocus(c.item(kFirstCoefficient + k));
            x.firOpen = false;
            return;
        }
    }
    // Stored in a second pass, after all twenty have passed the range check, so a bad value never
    // leaves the coefficients half replaced.
    for (int k = 0; k < 20; ++k)
        x.fir.coefficients[k] = static_cast<int16_t>(c.number(kFirstCoefficient + k));
    // EndDialog only marks the modal dialog for closing, so the rest of this function still runs.
    EndDialog(dialog, IDOK);
    x.fir.size = sizeof(QxTestFirRecord);
    e.QxTestReportStatus(e.access().set(kParamFir, &x.fir), "Error send FIR");
    x.firOpen = false;
}

} // namespace

// Returns 1 with the record filled, or kFirFileFailed. Cancelling the file choice is silent, while
// a failed read shows the reader's error text.
int32_t QxTestLoadFirFile(HWND dialog, QxTestFirRecord& record) {
    zarn::ui::FileDialogOptions options;
    options.title = "Open FIR";
    options.filter = "All Files (*.*)|*.*||";
    options.flags = OFN_FILEMUSTEXIST;
    CWnd* wnd = CWnd::FromHandle(dialog);
    const std::optional<QString> chosen =
        zarn::ui::chooseOpenFile(wnd != nullptr ? wnd->widget() : nullptr, options);
    if (!chosen)
        return kFirFileFailed;
    std::string error;
    if (QxTestReadFirFile(chosen->toStdString(), record, error) != 1) {
        toolMessage(dialog, error, "Read Fir", 0);
        return kFirFileFailed;
    }
    return 1;
}

intptr_t QxTestFirDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    QxTestExpertState& x = expertState();
    switch (msg) {
    case WM_INITDIALOG:
        context() = reinterpret_cast<QxTestDialogContext*>(lParam);
        showRecord(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            onOk(dialog);
            return TRUE;
        case IDCANCEL:
            x.firOpen = false;
            // Undoes loads and pass-through made since the opening. With firOpen cleared, the next
            // opening takes a new backup and fills the factor list again.
            x.fir = x.firBackup;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kLoad: {
            // The file is read into a copy, so a failed or cancelled load leaves the current
            // record untouched.
            QxTestFirRecord loaded = x.fir;
            if (QxTestLoadFirFile(dialog, loaded) == 1) {
                x.fir = loaded;
                showRecord(dialog);
            }
            return TRUE;
        }
        case kPassThrough:
            x.fir = passThrough();
            showRecord(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
