/*
 * Builds the dialog templates in code and registers them, with their strings, in the resource
 * table of this module. The work hangs on one function that returns the module handle: its first
 * call fills the table and later calls only return the handle. Code that needs a template or
 * string asks for the handle through this function, which ensures that registration comes before
 * any lookup made with it. The pages are child windows, while the outer dialog is a captioned
 * popup with the tab control, OK and Cancel.
 */
#include "scope/app/dialogs/new/new_dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"

namespace {

using CT = ControlTemplate;

// Wraps a control list as an untitled child window, to be placed inside a host. The last two
// fields stay 0, where the outer dialog gives 620 and 380. The list is taken by value and moved
// on, so a temporary list is not copied again here.
DialogTemplate page(std::vector<ControlTemplate> controls) {
    return DialogTemplate{"", WS_CHILD | WS_VISIBLE, std::move(controls), 0, 0};
}

// Registers the texts under the numbers that pages later pass to the string lookup; a number
// changed on one side only would leave the lookup without its text.
void addStrings(zarn::ui::ResourceTable& r) {
    r.addString(IDS_VT_NEW_SPLIT_FILE, "SplitFile playback");
    r.addString(IDS_VT_NEW_AUTOSAVE, "AutoSave playback");
    r.addString(IDS_VT_NEW_FFT, "FFT");
    r.addString(IDS_VT_NEW_MATH, "Math channel");
    r.addString(IDS_VT_NEW_EXT_MATH, "Extended math");
    r.addString(IDS_VT_NEW_SUB, "Sub Channel");
    r.addString(IDS_VT_NEW_AVERAGE, "Average channel");
    r.addString(IDS_VT_TAB_ANALYSIS, "Analysis");
    r.addString(IDS_VT_TAB_CHANNEL, "Channel");
    r.addString(IDS_VT_TAB_PARAMETER, "Parameter");
    r.addString(IDS_MF_SOURCE_CHANNEL, "Source Channel");
    r.addString(IDS_MF_DEST_CHANNEL, "Dest Channel");
    r.addString(IDS_MF_RECORDS, "# of Records");
    // Plain and extended tips alternate in button order, the layout the math page's index formula
    // relies on. Reordering this array would put the wrong tip on a button.
    const char* tips[] = {"Addition",       "Integration", "Substraction", "Derivative",
                          "Multiplication", "Correlation", "Devision",     "Convolution"};
    // Entry i gets number 453 + i, so "Correlation" at index 5 becomes 458, which the math page
    // reaches as 453 + 2 * 2 + 1 for its third button in extended mode.
    for (UINT i = 0; i < 8; ++i)
        r.addString(IDS_MATH_TIP_BASE + i, tips[i]);
}

} // namespace

HINSTANCE VTNewDialogModule() {
    // A function-local static is initialised once, even when several threads arrive together, so
    // nothing is registered twice. The lambda must not call VTNewDialogModule itself, as that
    // would re-enter the unfinished initialisation.
    static const HINSTANCE module = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        addStrings(r);
        // IDOK and IDCANCEL exist only here; the page templates have no such buttons, so
        // confirming and cancelling start from the outer dialog.
        r.addDialog(IDD_VT_NEW, DialogTemplate{"New",
                                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                               {CT::tabControl(IDC_VT_NEW_TABS),
                                                CT::pushButton(IDOK, "OK", true),
                                                CT::pushButton(IDCANCEL, "Cancel")},
                                               620,
                                               380});
        // LVS_SINGLESEL allows one selected kind at a time.
        r.addDialog(IDD_VT_NEW_CHANNEL,
                    page({CT::listView(IDC_VT_NEW_KINDS, LVS_REPORT | LVS_SINGLESEL)}));
        r.addDialog(IDD_VT_NEW_PARAMETER, page({CT::treeView(IDC_VT_NEW_SYSTEM_TREE)}));
        // The captions on the four operation buttons are only initial values: the math page sets
        // them again when it opens, in plain and in extended mode. The 0xFFFF labels are never
        // looked up, so they can share that number, whereas the operand 2 frame needs its own
        // because it gets hidden.
        r.addDialog(IDD_VT_NEW_MATH,
                    page({CT::label(0xFFFF, "Operand 1"), CT::comboBox(IDC_MATH_OPERAND1),
                          CT::label(0xFFFF, "Operation"), CT::radioButton(IDC_MATH_OP1, "+", true),
                          CT::radioButton(IDC_MATH_OP2, "-"), CT::radioButton(IDC_MATH_OP3, "x"),
                          CT::radioButton(IDC_MATH_OP4, "/"),
                          CT::groupBox(IDC_MATH_OPERAND2_GROUP, "Operand 2"),
                          CT::comboBox(IDC_MATH_OPERAND2), CT::groupBox(0xFFFF, "Result"),
                          CT::label(0xFFFF, "Channel"), CT::comboBox(IDC_MATH_RESULT)}));
        // An ampersand marks the following letter as the keyboard mnemonic, D, P and S here. The
        // combo box of free numbers is built through make to pass CBS_DROPDOWNLIST, a style that
        // lets the user pick an entry but not type one.
        r.addDialog(IDD_VT_NEW_MULTI_FILE,
                    page({CT::label(0xFFFF, "&Directory"), CT::edit(IDC_MF_DIRECTORY),
                          CT::pushButton(IDC_MF_BROWSE, "..."), CT::label(0xFFFF, "File &Prefix"),
                          CT::edit(IDC_MF_PREFIX), CT::pushButton(IDC_MF_SEARCH, "&Search"),
                          CT::listView(IDC_MF_SOURCES, LVS_REPORT | LVS_SINGLESEL),
                          CT::make(kComboBoxClass, IDC_MF_FREE_NUMBERS, "", CBS_DROPDOWNLIST)}));
        // The "No data available" and "Select a channel" texts are controls in the same template
        // as the real fields, each with its own number, so page code can address them separately.
        r.addDialog(
            IDD_VT_NEW_PARAMETER1,
            page({CT::label(IDC_PAR_NO_DATA, "No data available"),
                  CT::label(IDC_PAR_SELECT_HINT, "Select a channel to \ndisplay its parameters."),
                  CT::label(IDC_PAR_GROUP_LABEL, "Group:"), CT::comboBox(IDC_PAR_GROUP),
                  CT::listBox(IDC_PAR_LIST), CT::pushButton(IDC_PAR_SELECT_ALL, "Select All"),
                  CT::pushButton(IDC_PAR_DESELECT_ALL, "Deselect All"),
                  CT::label(IDC_PAR_REFERENCES, "References:"),
                  CT::label(IDC_PAR_HIGH_LABEL, "High"), CT::edit(IDC_PAR_HIGH),
                  CT::label(IDC_PAR_MIDDLE_LABEL, "Middle"), CT::edit(IDC_PAR_MIDDLE),
                  CT::label(IDC_PAR_LOW_LABEL, "Low"), CT::edit(IDC_PAR_LOW),
                  CT::label(IDC_PAR_METHOD_LABEL, "Method:"), CT::comboBox(IDC_PAR_METHOD)}));
        // Builds the 13 controls of one boundary, so that start and end get the same layout. All
        // parameters after the title are plain UINTs and follow a different order from the
        // controls: swapping two arguments would compile and silently give a control the wrong
        // number.
        auto boundary = [](const char* title, UINT search, UINT ref, UINT count, UINT rise,
                           UINT fall, UINT edge, UINT peak, UINT trough, UINT offset) {
            return std::vector<ControlTemplate>{CT::groupBox(0xFFFF, title),
                                                CT::label(0xFFFF, "Reference"),
                                                CT::comboBox(ref),
                                                CT::checkBox(search, "Search event"),
                                                CT::label(0xFFFF, "Count"),
                                                CT::edit(count),
                                                CT::radioButton(rise, "Rise", true),
                                                CT::radioButton(fall, "Fall"),
                                                CT::radioButton(edge, "Edge"),
                                                CT::radioButton(peak, "Peak"),
                                                CT::radioButton(trough, "Trough"),
                                                CT::label(0xFFFF, "Offset"),
                                                CT::edit(offset)};
        };
        // Begins with the four controls common to the whole page; the two boundary blocks follow,
        // giving 4 + 2 * 13 = 30 controls.
        std::vector<ControlTemplate> sub = {
            CT::label(0xFFFF, "Source"), CT::comboBox(IDC_SUB_SOURCE), CT::label(0xFFFF, "Result"),
            CT::comboBox(IDC_SUB_RESULT)};
        // The start block is appended before the end block. The elements of a braced list are
        // const, so the controls are copied and not moved.
        for (const auto& part :
             {boundary("Start", IDC_SUB_START_SEARCH, IDC_SUB_START_REF, IDC_SUB_START_COUNT,
                       IDC_SUB_START_RISE, IDC_SUB_START_FALL, IDC_SUB_START_EDGE,
                       IDC_SUB_START_PEAK, IDC_SUB_START_TROUGH, IDC_SUB_START_OFFSET),
              boundary("End", IDC_SUB_END_SEARCH, IDC_SUB_END_REF, IDC_SUB_END_COUNT,
                       IDC_SUB_END_RISE, IDC_SUB_END_FALL, IDC_SUB_END_EDGE, IDC_SUB_END_PEAK,
                       IDC_SUB_END_TROUGH, IDC_SUB_END_OFFSET)})
            sub.insert(sub.end(), part.begin(), part.end());
        r.addDialog(IDD_VT_NEW_SUB, page(sub));
        // Average and CoAdd are alternatives, whereas the three check boxes can be combined freely
        // as far as the template goes. The "Min:" and "Max:" labels have numbers so that page code
        // can reach them.
        r.addDialog(IDD_VT_NEW_AVG,
                    page({CT::label(0xFFFF, "Source"),
                          CT::comboBox(IDC_AVG_SOURCE),
                          CT::label(0xFFFF, "Result"),
                          CT::comboBox(IDC_AVG_RESULT),
                          CT::radioButton(IDC_AVG_AVERAGE, "Average", true),
                          CT::radioButton(IDC_AVG_COADD, "CoAdd"),
                          CT::checkBox(IDC_AVG_MULREC, "Average MulRec"),
                          CT::checkBox(IDC_AVG_RUNNING, "Running Average"),
                          CT::checkBox(IDC_AVG_INTERMEDIATE, "Display intermediate\n results"),
                          CT::label(0xFFFF, "Count"),
                          CT::edit(IDC_AVG_COUNT),
                          CT::label(IDC_AVG_COUNT_MAX, "Max:"),
                          CT::label(0xFFFF, "Start"),
                          CT::edit(IDC_AVG_START),
                          CT::label(IDC_AVG_START_MIN, "Min:"),
                          CT::label(IDC_AVG_START_MAX, "Max:"),
                          CT::label(0xFFFF, "Depth"),
                          CT::edit(IDC_AVG_DEPTH),
                          CT::label(IDC_AVG_DEPTH_MAX, "Max:"),
                          CT::label(IDC_AVG_RECORD_LABEL, "Records number"),
                          CT::edit(IDC_AVG_RECORD),
                          CT::label(IDC_AVG_RECORD_MIN, "Min:"),
                          CT::label(IDC_AVG_RECORD_MAX, "Max:")}));
        // Points, offset and average are free text fields, so the template itself does not limit
        // what can be typed; type and window are combo boxes registered without entries.
        r.addDialog(IDD_VT_NEW_FFT,
                    page({CT::label(0xFFFF, "Source"), CT::comboBox(IDC_FFT_SOURCE),
                          CT::label(0xFFFF, "Display"), CT::comboBox(IDC_FFT_TARGET),
                          CT::label(0xFFFF, "Points"), CT::edit(IDC_FFT_POINTS),
                          CT::label(0xFFFF, "Offset"), CT::edit(IDC_FFT_OFFSET),
                          CT::label(0xFFFF, "Average"), CT::edit(IDC_FFT_COUNT),
                          CT::checkBox(IDC_FFT_RUNNING, "Running"), CT::label(0xFFFF, "Type"),
                          CT::comboBox(IDC_FFT_TYPE), CT::label(0xFFFF, "Window"),
                          CT::comboBox(IDC_FFT_WINDOW)}));
        // Must name the same module whose table was filled above, or lookups with the returned
        // handle would miss these entries.
        return ZARN_THIS_MODULE();
    }();
    return module;
}
