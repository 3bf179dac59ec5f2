// The templates of Acquisition Config, Channel Config and Trigger configuration.

#include "middle/qxtest/program/dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"

namespace zarn::qxtest {
namespace {

using C = ControlTemplate;

// Takes the control by value and returns the changed copy, so it can wrap an entry inside a
// control list. The control is present from the start and dialog code can enable it later.
C disabled(C c) {
    c.style |= WS_DISABLED;
    return c;
}
// Clears the visible bit and keeps the rest of the style, so the control exists and can be shown
// by its id.
C hidden(C c) {
    c.style &= ~WS_VISIBLE;
    return c;
}

DialogTemplate acquisitionTemplate() {
    DialogTemplate t;
    t.caption = "Acquisition Config";
    // The escape in the timeout caption is the micro sign in UTF-8, so it relies on captions being
    // treated as UTF-8.
    t.controls = {
        C::label(0, "Mode"),
        C::comboBox(1165),
        C::checkBox(1400, "External Clock"),
        disabled(C::checkBox(1117, "Reference clock")),
        disabled(C::checkBox(1148, "SW Averaging")),
        C::checkBox(1149, "Histogram"),
        C::groupBox(0, "oMniva "),
        disabled(C::checkBox(1093, "Expert 1")),
        disabled(C::checkBox(1094, "Expert 2")),
        C::label(1450, "Sample Rate"),
        C::comboBox(1375),
        C::label(1500, "External Clk Rate (Hz)"),
        C::edit(1475),
        C::checkBox(1425, ""),
        C::label(0, "Number of records"),
        C::edit(1040),
        hidden(C::label(1181, "Number of AVGs")),
        hidden(C::edit(1042)),
        C::label(0, "Pretrigger"),
        C::edit(1075),
        C::label(0, "Posttrigger"),
        C::edit(1039),
        C::checkBox(1178, "Trigger timeout, \xC2\xB5s"),
        C::edit(1116),
        C::checkBox(1060, "Power On"),
        C::checkBox(1115, "Streaming"),
        C::pushButton(IDOK, "OK", true),
        C::pushButton(IDCANCEL, "Cancel"),
    };
    t.width = 300;
    return t;
}

// The numbers here are repeated as constants in channel_dialog.cpp, so a change on one side needs
// the same change on the other. Direct ADC and Differential Input start disabled, and open enables
// them from the feature bits.
DialogTemplate channelTemplate() {
    DialogTemplate t;
    t.caption = "Channel Config";
    t.controls = {
        C::comboBox(1031),
        C::checkBox(1086, "All Channels"),
        C::radioButton(1025, "A.C.", true),
        C::radioButton(1026, "D.C."),
        C::label(0, "Input Range"),
        C::comboBox(1027),
        C::radioButton(1029, "1M Ohms", true),
        C::radioButton(1030, "50 Ohms"),
        C::checkBox(1093, "Filter"),
        C::label(1119, "DC Offset, mV"),
        C::edit(1118),
        disabled(C::checkBox(1120, "Direct ADC")),
        disabled(C::checkBox(1121, "Differential Input")),
        C::pushButton(IDOK, "OK", true),
        C::pushButton(IDCANCEL, "Cancel"),
    };
    t.width = 260;
    return t;
}

// Ids need to be unique within one dialog and are reused between them: 1093 is the source list
// here, the Filter box in Channel Config and Expert 1 in Acquisition Config.
DialogTemplate triggerTemplate() {
    DialogTemplate t;
    t.caption = "Trigger configuration";
    t.controls = {
        C::label(0, "Source"),
        C::comboBox(1093),
        C::label(0, "Condition"),
        C::comboBox(1169),
        C::label(0, "Level (%)"),
        C::edit(1174),
        C::checkBox(1176, "Advance triggering"),
        hidden(C::listView(1177, LVS_REPORT | LVS_SINGLESEL)),
        C::radioButton(1170, "AC", true),
        C::radioButton(1171, "DC"),
        C::radioButton(1172, "+/-1.0 V", true),
        C::radioButton(1173, "+/-5.0 V"),
        C::radioButton(1175, "50 Ohm", true),
        C::radioButton(1178, "1M Ohm"),
        C::pushButton(IDOK, "OK", true),
        C::pushButton(IDCANCEL, "Cancel"),
    };
    t.width = 207;
    t.height = 273;
    return t;
}

} // namespace

// Returns the same module that registerConfigDialogs files the templates under, so a caller can
// open them by looking there.
HINSTANCE configDialogModule() {
    return ZARN_THIS_MODULE();
}

// Has to run before one of these three dialogs is opened by its id.
void registerConfigDialogs() {
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addDialog(kAcquisitionDialog, acquisitionTemplate());
    r.addDialog(kChannelDialog, channelTemplate());
    r.addDialog(kTriggerDialog, triggerTemplate());
}

} // namespace zarn::qxtest
