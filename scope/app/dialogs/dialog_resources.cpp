/*
 * Builds the templates of the property pages and dialogs and the tab titles, and puts them into
 * the resource table of the module this code is linked into. VTDialogsModule is the single way in:
 * its first call runs the add functions one after another, later calls just hand back the same
 * module handle. A page or dialog opened by its number finds its template only once that call has
 * been made. The page and hidden helpers shape the child pages and the controls that start out
 * invisible, while the popup dialogs spell out their own caption styles.
 */
#include "scope/app/dialogs/dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/track_bar.h"
#include "scope/app/dialogs/dialog_ids.h"

namespace velotrace::dialogs {

namespace {
using CT = ControlTemplate;
// Without WS_VISIBLE a new page stays unseen until its bar shows it, so pages stacked in one tab
// control don't flash over each other.
constexpr DWORD kPageStyle = WS_CHILD;
// The trace pages keep room for their record controls, which show only for multi-record data.
constexpr int kRecordPageHeight = 300;

// Works on its own copy of the template. The control is still created and can be found by its
// number, so a page brings it up later with ShowWindow instead of creating it.
CT hidden(CT t) {
    t.style &= ~WS_VISIBLE;
    return t;
}

// The default width equals the 250 that the view's bar passes to VTSizeBarToPages, so keep the two
// in step when either changes.
DialogTemplate page(std::vector<ControlTemplate> controls, int width = 250, int height = 0) {
    return DialogTemplate{"", kPageStyle, std::move(controls), width, height};
}

// The blanks around "All" belong to the stored title; a comparison with the tab's text has to
// include them.
void addStrings(zarn::ui::ResourceTable& r) {
    r.addString(IDS_TAB_INPUT, "QX Input");
    r.addString(IDS_TAB_TRACE, "Trace");
    r.addString(IDS_TAB_DRAWING, "Drawing");
    r.addString(IDS_TAB_GENERAL, "General");
    r.addString(IDS_TAB_SETTINGS, "Settings");
    r.addString(IDS_TAB_AVERAGING, "Averaging");
    r.addString(IDS_TAB_SUBCHANNEL, "SubChannel");
    r.addString(IDS_TAB_ALL, " All ");
}

// Three boxes use BS_AUTO3STATE because the composite page is built on this page's class and shows
// a third state when channels differ. A user's click steps such a box through the third state too,
// so a handler can find it there and not just checked or unchecked.
void addInputPage(zarn::ui::ResourceTable& r) {
    r.addDialog(
        IDD_CHANNEL_PARAMETERS,
        page({CT::label(IDC_RANGE_LABEL, "Range"), CT::comboBox(IDC_RANGE_COMBO),
              CT::label(IDC_COUPLING_LABEL, "Coupling"), CT::checkBox(IDC_COUPLING, "DC"),
              CT::label(IDC_IMPEDANCE_LABEL, "Impedance"), CT::checkBox(IDC_IMPEDANCE, "50 Ohm"),
              CT::make(kButtonClass, IDC_DIFF_INPUT, "Diff Input", BS_AUTO3STATE),
              hidden(CT::checkBox(IDC_INVERT, "Invert")),
              CT::make(kButtonClass, IDC_FILTER, "Filter", BS_AUTO3STATE),
              CT::make(kButtonClass, IDC_DIRECT_ADC, "Dir ADC", BS_AUTO3STATE),
              CT::checkBox(IDC_OFFSET_CHECK, "Offset %"), CT::edit(IDC_OFFSET_EDIT),
              CT::upDown(IDC_OFFSET_SPIN)}));
}

// Control numbers need to be unique only within one window. Both display pages share the scale and
// record numbers, and 1361 is the units button here but the unit text edit in the engineering
// units dialog, so look a control up through its own page. 0xFFFF goes to captions and frames that
// are not addressed by number; it may repeat within a template.
void addDisplayPages(zarn::ui::ResourceTable& r) {
    r.addDialog(
        IDD_CHANNEL_DISPLAY,
        page({CT::groupBox(IDC_SCALE_GROUP, "Vert. Scale"), CT::label(IDC_SCALE_TEXT, "1 V/div"),
              CT::pushButton(IDC_SCALE_DOWN, "Smaller"), CT::pushButton(IDC_SCALE_UP, "Larger"),
              CT::pushButton(IDC_UNITS_BUTTON, "Units ..."), CT::groupBox(0xFFFF, "Position, div"),
              CT::label(IDC_POSITION_TEXT, "0.0 div"), CT::pushButton(IDC_POSITION_DOWN, "Down"),
              CT::pushButton(IDC_POSITION_UP, "Up"), hidden(CT::label(IDC_RECORD_LABEL, "Record:")),
              hidden(CT::edit(IDC_RECORD_EDIT)), hidden(CT::upDown(IDC_RECORD_SPIN))},
             250, kRecordPageHeight));
    r.addDialog(
        IDD_COMPOSITE_DISPLAY,
        page({CT::groupBox(IDC_SCALE_GROUP, "Vert. Scale"), CT::label(IDC_SCALE_TEXT, "1 V/div"),
              CT::pushButton(IDC_SCALE_UP, "Larger"), CT::pushButton(IDC_SCALE_DOWN, "Smaller"),
              CT::groupBox(IDC_TRACE_GROUP, "Trace"),
              CT::checkBox(IDC_CONNECT_DOTS, "Connect Dots"), CT::comboBox(IDC_DRAW_METHOD),
              hidden(CT::label(IDC_RECORD_LABEL, "Record:")), hidden(CT::edit(IDC_RECORD_EDIT)),
              hidden(CT::upDown(IDC_RECORD_SPIN))},
             250, kRecordPageHeight));
}

// The spins come right after their edits. Keep that order: an up-down control that picks its own
// buddy takes the control created just before it.
void addDepthPage(zarn::ui::ResourceTable& r) {
    r.addDialog(IDD_TRIGGER_DEPTH,
                page({CT::checkBox(IDC_PRETRIG_CHECK, "PreTrig"), CT::edit(IDC_PRETRIG_EDIT),
                      CT::upDown(IDC_PRETRIG_SPIN), CT::label(0xFFFF, "PostTrig"),
                      CT::edit(IDC_POSTTRIG_EDIT), CT::upDown(IDC_POSTTRIG_SPIN),
                      CT::checkBox(IDC_MULREC_CHECK, "MulRec"), CT::edit(IDC_MULREC_EDIT),
                      CT::upDown(IDC_MULREC_SPIN), CT::checkBox(IDC_TIMEOUT_CHECK, "Timeout"),
                      CT::edit(IDC_TIMEOUT_EDIT), CT::label(0xFFFF, "Total:"),
                      CT::label(IDC_TOTAL_TEXT, "1024"), CT::label(0xFFFF, "Smpl")}));
}

// The slope texts draw the edge in characters; the escaped backslash makes the falling one appear
// as ~\_. A vertical track bar has its minimum at the top, so a level that grows upward runs
// against the bar's position.
void addTriggerPage(zarn::ui::ResourceTable& r) {
    r.addDialog(
        IDD_TRIGGER_SOURCE,
        page({CT::comboBox(IDC_TRIGGER_SOURCE), CT::radioButton(IDC_SLOPE_RISING, "_/~", true),
              CT::radioButton(IDC_SLOPE_FALLING, "~\\_"), CT::checkBox(IDC_EXT_RANGE, ">5V"),
              CT::checkBox(IDC_EXT_COUPLING, "AC"), CT::checkBox(IDC_EXT_IMPEDANCE, "Hi Z"),
              CT::trackBar(IDC_LEVEL_BAR, TBS_VERT | TBS_AUTOTICKS), CT::label(IDC_LEVEL_TEXT, ""),
              CT::pushButton(IDC_LEVEL_ZERO, "Level"),
              CT::checkBox(IDC_ADVANCED, "Advanced Triggering"),
              hidden(CT::pushButton(IDC_CONFIGURE, "Configure ..."))}));
}

// The external trigger boxes carry the same numbers as on the trigger source page. IDOK and
// IDCANCEL are the standard numbers that the dialog class routes to its OK and Cancel handling.
void addAdvancedTrigger(zarn::ui::ResourceTable& r) {
    r.addDialog(
        IDD_ADV_TRIGGER,
        DialogTemplate{
            "Advanced triggering setup",
            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            {CT::label(0xFFFF, "Source"), CT::comboBox(IDC_ADV_SOURCE), CT::label(0xFFFF, "Slope"),
             CT::radioButton(IDC_ADV_SLOPE_RISING, "_/~", true),
             CT::radioButton(IDC_ADV_SLOPE_FALLING, "~\\_"), CT::groupBox(0xFFFF, "Level"),
             CT::label(IDC_ADV_LEVEL_TEXT, "0 %"), CT::upDown(IDC_ADV_LEVEL_SPIN),
             CT::pushButton(IDC_ADV_LEVEL_ZERO, "\"0\""), CT::groupBox(0xFFFF, "External Trigger"),
             CT::checkBox(IDC_EXT_RANGE, ">5V"), CT::checkBox(IDC_EXT_COUPLING, "AC"),
             CT::checkBox(IDC_EXT_IMPEDANCE, "Hi Z"), CT::listView(IDC_ADV_ROWS),
             CT::pushButton(IDC_ADV_ADD, "Add"), CT::pushButton(IDC_ADV_REMOVE, "Remove"),
             CT::pushButton(IDOK, "OK", true), CT::pushButton(IDCANCEL, "Cancel")},
            560,
            0});
}

void addStylesAndDialogs(zarn::ui::ResourceTable& r) {
    r.addDialog(
        IDD_TRACE_STYLES,
        page({CT::label(0xFFFF, "Method:"), CT::comboBox(IDC_DRAW_METHOD),
              CT::checkBox(IDC_CONNECT_DOTS, "Connect Dots"),
              CT::radioButton(IDC_ALIGN_START, "Align by start", true),
              CT::radioButton(IDC_ALIGN_TRIGGER, "Align by trigger"),
              CT::pushButton(IDC_FORMAT, "Format..."), CT::pushButton(IDC_COLOR, "Color..."),
              CT::checkBox(IDC_RANGE_SHADE, "Range shade"),
              hidden(CT::trackBar(IDC_SHADE_ALPHA, TBS_HORZ | TBS_NOTICKS))}));

    // The index alone ties a text to its button number, so these arrays and those in dialog_ids.h
    // must keep the same order. The width numbers are not ascending: index 1 gives 1158 with "2",
    // index 2 gives 1157 with "3".
    static const char* const kStyles[5] = {"Solid", "Dash", "Dot", "Dash dot", "Dash dot dot"};
    static const char* const kWidths[5] = {"1", "2", "3", "4", "5"};
    std::vector<ControlTemplate> format;
    format.push_back(CT::groupBox(0xFFFF, "Style"));
    // Check boxes, unlike grouped automatic radio buttons, don't clear one another; showing a
    // single choice is up to the dialog's code.
    for (int i = 0; i < 5; ++i)
        format.push_back(CT::checkBox(kStyleButtons[i], kStyles[i]));
    format.push_back(CT::groupBox(0xFFFF, "Width"));
    for (int i = 0; i < 5; ++i)
        format.push_back(CT::checkBox(kWidthButtons[i], kWidths[i]));
    format.push_back(CT::label(0xFFFF, "Preview:"));
    format.push_back(CT::label(IDC_FORMAT_PREVIEW, ""));
    format.push_back(CT::pushButton(IDOK, "Apply", true));
    format.push_back(CT::pushButton(IDCANCEL, "Cancel"));
    r.addDialog(IDD_TRACE_FORMAT,
                DialogTemplate{"Format trace", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                               std::move(format), 260, 0});

    r.addDialog(IDD_ENG_UNITS,
                DialogTemplate{"Engineering units",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                               {CT::label(0xFFFF, "Factor"), CT::label(0xFFFF, "Units"),
                                CT::label(0xFFFF, "1 V ==>"), CT::edit(IDC_UNITS_FACTOR),
                                CT::edit(IDC_UNITS_TEXT), CT::pushButton(IDOK, "OK", true),
                                CT::pushButton(IDCANCEL, "Cancel")},
                               240,
                               0});
}
} // namespace

HINSTANCE VTDialogsModule() {
    // A function-local static is initialised once, even when threads race for the first call. None
    // of the add functions may call VTDialogsModule, since re-entering the initialisation of the
    // same static is undefined behaviour.
    static const HINSTANCE module = [] {
        // Has to stay a reference: with a copy, the entries added below would be lost when the
        // lambda returns.
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        addStrings(r);
        addInputPage(r);
        addDisplayPages(r);
        addStylesAndDialogs(r);
        addDepthPage(r);
        addTriggerPage(r);
        addAdvancedTrigger(r);
        return ZARN_THIS_MODULE();
    }();
    return module;
}

} // namespace velotrace::dialogs
