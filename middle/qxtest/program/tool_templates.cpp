// The templates of the tool dialogs, the modeless slots and the dialogs' message box.

#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <cstdio>

namespace zarn::qxtest {
namespace {

using C = ControlTemplate;

// Works on a copy and clears one style bit. The control is still created and can be reached by its
// id; it is just not drawn.
C hidden(C c) {
    c.style &= ~WS_VISIBLE;
    return c;
}
// Meant for edit controls: the program can still set the text, but the user cannot type into it.
C readOnly(C c) {
    c.style |= ES_READONLY;
    return c;
}

// Pass visible for a modeless dialog that nobody shows afterwards: openModeless makes no
// ShowWindow call, so the Nios, registers and DAC templates ask for it. The trigger calibration
// template does not, because its toggle command shows the window itself.
DialogTemplate make(const char* caption, std::vector<C> controls, bool visible = false) {
    DialogTemplate t;
    t.caption = caption;
    t.controls = std::move(controls);
    if (visible)
        t.style |= WS_VISIBLE;
    return t;
}

// The captions may change but the ids stay IDOK and IDCANCEL, so a dialog procedure handles "Save"
// or "&Start Test" as an ordinary IDOK.
std::vector<C> okCancel(const char* ok = "OK", const char* cancel = "Cancel") {
    return {C::pushButton(IDOK, ok, true), C::pushButton(IDCANCEL, cancel)};
}

// Lets a template be written as its own controls followed by okCancel(). The left side has to be
// spelled std::vector<C>{...} at the call, since a bare braced list cannot be an operand. Taking
// it by value gives a copy that can be extended and returned.
std::vector<C> operator+(std::vector<C> a, const std::vector<C>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The maximum in the label is only text; nothing in the template limits what is typed into the
// edit field.
DialogTemplate perfTemplate() {
    return make("Performance test",
                std::vector<C>{C::label(0, "Number of Acquisitions ( Max 1000000 )"), C::edit(1061),
                               C::label(1062, ""), C::progress(1069)} +
                    okCancel("&Start Test", "&Cancel/Exit"));
}

// The twenty coefficient fields take the ids 1127 to 1146, and the load button follows directly at
// 1147. A twenty-first coefficient would therefore collide with the button.
DialogTemplate firTemplate() {
    std::vector<C> c = {C::checkBox(1124, "Enable"), C::checkBox(1125, ""), C::label(0, "Factor"),
                        C::comboBox(1126)};
    for (int k = 0; k < 20; ++k) {
        char name[16];
        // The longest name, "Coef 19", needs 8 bytes with its terminator.
        std::snprintf(name, sizeof name, "Coef %d", k);
        c.push_back(C::label(0, name));
        c.push_back(C::edit(UINT(1127 + k)));
    }
    c.push_back(C::pushButton(1147, "Load from file..."));
    c.push_back(hidden(C::pushButton(1163, "Pass-thru Filter")));
    DialogTemplate t = make("FIR parameters", c + okCancel());
    t.width = 260;
    return t;
}

// Ids need to be unique only within one dialog. 1178 is the check box of several templates, and
// 1179 is an edit field here but a check box in the FFT dialog.
DialogTemplate envelopeTemplate() {
    return make("Envelop Config",
                std::vector<C>{C::checkBox(1178, "Enable"), C::label(0, "Output"), C::edit(1179),
                               C::label(0, "N Envelop"), C::edit(1180), C::label(0, "ASYM Factor"),
                               C::edit(1181), C::label(0, "ASYM Offset"), C::edit(1182),
                               C::label(0, "ASYM Prescaler"), C::edit(1183)} +
                    okCancel());
}

DialogTemplate fftTemplate() {
    return make("FFT Config",
                std::vector<C>{C::checkBox(1178, "Enable"), C::checkBox(1179, "Averaging")} +
                    okCancel());
}

// The six edit fields have consecutive ids, 3031 to 3036, in the order frequency, stages, L1 to
// L4. The reset button's 3030 lies just below them.
DialogTemplate ddcTemplate() {
    return make("DDC Config",
                std::vector<C>{C::label(0, "Source Select"), C::comboBox(3029),
                               C::pushButton(3008, "Set"), C::label(0, "NCO Freq Khz"),
                               C::edit(3031), C::label(0, "Nb of Stages"), C::edit(3032),
                               C::label(0, "L1"), C::edit(3033), C::label(0, "L2"), C::edit(3034),
                               C::label(0, "L3"), C::edit(3035), C::label(0, "L4"), C::edit(3036),
                               C::pushButton(3030, "Reset Params")} +
                    okCancel());
}

// Ids run from 1600 to 1603 for the edit fields and then skip to 1605 for the combo box, so a loop
// over the fields must stop at 1603.
DialogTemplate octTemplate() {
    return make("OCT Config",
                std::vector<C>{C::label(0, "Slope"), C::edit(1600), C::label(0, "Level (%)"),
                               C::edit(1601), C::label(0, "Hysteresis"), C::edit(1602),
                               C::label(0, "Record Length"), C::edit(1603), C::label(0, "Phy Mode"),
                               C::comboBox(1605)} +
                    okCancel());
}

// Each arrow pair's id is its edit field's id plus 3: 1070 goes with 1073, 1071 with 1074 and 1072
// with 1075. The dialog procedure subtracts 3 to find the field, so the two groups must move
// together. Both combo boxes are empty here and filled when the dialog opens. "Close" carries
// IDCANCEL, which hides the window and does not destroy it.
DialogTemplate triggerCalTemplate() {
    DialogTemplate t = make(
        "Debug Trigger Cal",
        {C::groupBox(0, "Calibration"), C::comboBox(1093), C::groupBox(0, "Trigger Engine"),
         C::comboBox(1123), C::label(0, "Address"), C::edit(1070), C::upDown(1073),
         C::label(0, "Level"), C::edit(1071), C::upDown(1074), C::label(0, "Gain"), C::edit(1072),
         C::upDown(1075), C::pushButton(4, "Load From File"), C::pushButton(IDCANCEL, "Close")});
    t.width = 240;
    return t;
}

// Each item has a pair of check boxes, an odd id for "1" and the even id below it for "0". The id
// minus 2000 is the box's bit number in the word that the dialog procedure reads and builds, so
// the order of kItems fixes which bits an item gets.
DialogTemplate saveEepromTemplate() {
    static const char* const kItems[] = {"DAC",
                                         "Chan",
                                         "Delay Line",
                                         "Trigger Level",
                                         "Trigger Address",
                                         "Trigger Gain",
                                         "Ext. Trigger Address"};
    // The digit pairs in this text are read as the "1" box followed by the "0" box. The
    // combination 11 is not listed, and the dialog procedure prevents it by unticking the partner
    // of a newly ticked box.
    std::vector<C> c = {C::label(0, "1 represents checked box and 0 unchecked. \r\r\n\t10 Sets the "
                                    "item to the EEPROM\r\n\t01 preserve the current state of the "
                                    "item\r\n\t00 clears the item from the EEPROM ")};
    // The bound must equal the number of names in kItems.
    for (int k = 0; k < 7; ++k) {
        // Counts down in steps of two: k = 0 gives the boxes 2031 and 2030 for "DAC", and k = 6
        // gives 2019 and 2018 for the last item. These ends match kLastBox and kFirstBox in the
        // dialog procedure's file.
        const UINT write = UINT(2031 - 2 * k);
        c.push_back(C::label(0, kItems[k]));
        c.push_back(C::checkBox(write, "1"));
        c.push_back(C::checkBox(write - 1, "0"));
    }
    c.push_back(C::pushButton(1151, "Set ALL"));
    c.push_back(C::pushButton(1152, "Preserve ALL"));
    c.push_back(C::pushButton(1153, "Clear ALL"));
    return make("Save EEPROM", c + okCancel("Save"));
}

// CBS_DROPDOWN gives the command box an edit part, so a command can be typed as well as picked.
// The field for the data read back is read-only, and "SEND" has its own id and not IDOK.
DialogTemplate niosTemplate() {
    return make("Send Nios/SPI Command",
                {C::label(0, "Card Index"), C::edit(1093), C::label(0, "Command  (HEX)"),
                 C::comboBox(1190, CBS_DROPDOWN), C::label(0, "Data  (HEX)"), C::edit(1192),
                 C::checkBox(1178, "Read Data From Nios"), C::label(0, "Time out in ms"),
                 C::edit(1094), C::label(0, "(-1 for default timeout )"), C::label(0, "Read Data"),
                 readOnly(C::edit(1191)), C::label(1193, ""), C::pushButton(1195, "SEND", true),
                 C::pushButton(IDCANCEL, "Close")},
                true);
}

// Read and Write have ids of their own, so neither arrives as IDOK; "Close" is the only button
// with a standard id.
DialogTemplate registersTemplate() {
    return make("Read/Write Registers",
                {C::label(0, "Address"), C::edit(1219), C::label(0, "Value"), C::edit(1220),
                 C::label(1221, ""), C::pushButton(1216, "<- Read"),
                 C::pushButton(1217, "Write ->"), C::pushButton(IDCANCEL, "Close")},
                true);
}

// The label 1231 starts empty and gets an id, unlike the fixed captions with id 0, so that its
// text can be set later.
DialogTemplate goToSampleTemplate() {
    return make("Go To Sample",
                std::vector<C>{C::label(0, "Sample position (0== trigger Position)"), C::edit(1211),
                               C::label(1231, ""), C::pushButton(1234, "<->"),
                               C::checkBox(1178, "Time lock when changing sample rate"),
                               C::radioButton(1232, "Samples", true),
                               C::radioButton(1230, "Time")} +
                    okCancel());
}

// The segment total after "of" is shown in a read-only edit field; only the first and last segment
// can be typed.
DialogTemplate mulrecTemplate() {
    return make("Debug Multiple Records",
                std::vector<C>{C::radioButton(1186, "For all of segments", true),
                               C::radioButton(1187, "For only the following segments"),
                               C::edit(1182), C::label(0, "to"), C::edit(1183), C::label(0, "of"),
                               readOnly(C::edit(1188)),
                               C::checkBox(1178, "One segment at a time")} +
                    okCancel());
}

// The command for this dialog keeps no slot, so several windows made from this template can be
// open at once.
DialogTemplate sendDacTemplate() {
    return make("Debug Send DAC",
                {C::label(0, "Card"), C::comboBox(1093), C::label(0, "DAC ID"), C::edit(1088),
                 C::label(0, "Address"), C::edit(1089), C::label(0, "Value"), C::edit(1090),
                 C::pushButton(1091, "SEND", true), C::pushButton(IDCANCEL, "Cancel")},
                true);
}

// "Disable" has the id 1121, apart from 1101 to 1104, so the five choices cannot be handled as one
// run of ids.
DialogTemplate selfTestTemplate() {
    return make("Self Test Register",
                std::vector<C>{C::radioButton(1101, "Capture", true), C::radioButton(1102, "Bist"),
                               C::radioButton(1103, "Counter"), C::radioButton(1104, "Misc"),
                               C::radioButton(1121, "Disable")} +
                    okCancel());
}

// The channel's radio button id is 1108 plus the channel number, for example 1111 for channel 3.
// The two check boxes stand in the reverse order of their ids: 1114 comes before 1113.
DialogTemplate delayLineTemplate() {
    return make("Delay Line",
                std::vector<C>{C::radioButton(1108, "Chan 0", true), C::radioButton(1109, "Chan 1"),
                               C::radioButton(1110, "Chan 2"), C::radioButton(1111, "Chan 3"),
                               C::label(0, "Delay"), C::edit(1112),
                               C::checkBox(1114, "Falling edge"), C::checkBox(1113, "Fine")} +
                    okCancel());
}

// The two channels are separate sets of three choices. Each button of channel 2 has the id of its
// channel 1 counterpart plus one: 1160 and 1161, 1162 and 1163, 1066 and 1067. Because the sets
// interleave, a range such as 1160 to 1162 would take in a button of the other channel.
DialogTemplate calibModeTemplate() {
    return make("Calib Mode Setting",
                std::vector<C>{C::label(0, "Card"), C::comboBox(1093), C::groupBox(0, "Channel 1"),
                               C::radioButton(1160, "Normal", true), C::radioButton(1162, "Pci"),
                               C::radioButton(1066, "AC"), C::groupBox(0, "Channel 2"),
                               C::radioButton(1161, "Normal", true), C::radioButton(1163, "Pci"),
                               C::radioButton(1067, "AC")} +
                    okCancel());
}

// Plain help text. Nothing ties it to the code that handles the keys, so a changed shortcut has to
// be changed here by hand.
DialogTemplate displayControlsTemplate() {
    return make("Display Controls",
                std::vector<C>{
                    C::label(0, "*\tvertical zoom in\n/\tvertical zoom out\n+\thorizontal zoom "
                                "in\n-\thorizontal zoom out"),
                    C::label(0, "Left / Right\tone step\nAlt+Left / Alt+Right\t256 steps\n"
                                "Ctrl+Left / Ctrl+Right\t4096 steps\nHome / End\tfirst / last "
                                "samples\nCtrl+Home\ttrigger at the left edge"),
                    C::label(0, "Alt+B\tpersistence on\nAlt+C\tpersistence off\nAlt+Q\tenvelope "
                                "ticks\nCtrl+G\tgo to sample\nCtrl+H\thistogram view\n"
                                "F6\ttransfer again\nAlt+F6 / Shift+F6\tnext / previous segment\n"
                                "F7\tread back the configuration")} +
                    okCancel());
}

// Three of the four labels start empty and have ids so that they can be filled at run time. The
// only button is IDOK, so okCancel is not used.
DialogTemplate aboutTemplate() {
    DialogTemplate t = make("About QxTest+", {C::label(1017, ""), C::label(1019, ""),
                                              C::label(1018, "Copyright (C) Quadralynx"),
                                              C::label(1020, ""), C::pushButton(IDOK, "OK", true)});
    t.width = 420;
    return t;
}

} // namespace

// Created on the first call and shared by all callers. A slot may still hold the handle of a
// closed window, so test it with IsWindow before relying on it.
QxTestModelessSlots& modelessSlots() {
    static QxTestModelessSlots s;
    return s;
}

// Static so that its address stays valid for as long as a modeless dialog is open. The engine
// pointer must be set before such a dialog is created, because the trigger calibration dialog uses
// it while opening.
QxTestDialogContext& modelessContext() {
    static QxTestDialogContext c;
    return c;
}

// The box also goes without an owner when the handle has no CWnd or the CWnd has no widget. Both
// strings are taken as UTF-8, and the result is whatever the message box returned.
int toolMessage(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    CWnd* wnd = owner != nullptr ? CWnd::FromHandle(owner) : nullptr;
    QWidget* parent = wnd != nullptr && wnd->widget() != nullptr && wnd->widget()->isVisible()
                          ? wnd->widget()
                          : nullptr;
    return zarn::ui::messageBox(parent, QString::fromStdString(text),
                                QString::fromStdString(caption), type);
}

// Must run before the first of these dialogs is opened, since they are opened by these ids. A new
// dialog needs its constant in the header, a template function above and a line here.
void registerToolDialogs() {
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addDialog(kPerfDialog, perfTemplate());
    r.addDialog(kFirDialog, firTemplate());
    r.addDialog(kEnvelopeDialog, envelopeTemplate());
    r.addDialog(kFftDialog, fftTemplate());
    r.addDialog(kDdcDialog, ddcTemplate());
    r.addDialog(kOctDialog, octTemplate());
    r.addDialog(kTriggerCalDialog, triggerCalTemplate());
    r.addDialog(kSaveEepromDialog, saveEepromTemplate());
    r.addDialog(kNiosDialog, niosTemplate());
    r.addDialog(kRegistersDialog, registersTemplate());
    r.addDialog(kGoToSampleDialog, goToSampleTemplate());
    r.addDialog(kMulrecDialog, mulrecTemplate());
    r.addDialog(kSendDacDialog, sendDacTemplate());
    r.addDialog(kSelfTestDialog, selfTestTemplate());
    r.addDialog(kDelayLineDialog, delayLineTemplate());
    r.addDialog(kCalibModeDialog, calibModeTemplate());
    r.addDialog(kDisplayControlsDialog, displayControlsTemplate());
    r.addDialog(kAboutDialog, aboutTemplate());
}

} // namespace zarn::qxtest
