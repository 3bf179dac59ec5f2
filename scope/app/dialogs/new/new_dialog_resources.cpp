#include "scope/app/dialogs/new/new_dialog_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"

namespace {

using CT = ControlTemplate;

DialogTemplate page(std::vector<ControlTemplate> controls) {
    return DialogTemplate{"", WS_CHILD | WS_VISIBLE, std::move(controls), 0, 0};
}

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
    const char* tips[] = {"Addition",       "Integration", "Substraction", "Derivative",
                          "Multiplication", "Correlation", "Devision",     "Convolution"};
    for (UINT i = 0; i < 8; ++i)
        r.addString(IDS_MATH_TIP_BASE + i, tips[i]);
}

} // namespace

HINSTANCE VTNewDialogModule() {
    static const HINSTANCE module = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        addStrings(r);
        r.addDialog(IDD_VT_NEW, DialogTemplate{"New",
                                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                               {CT::tabControl(IDC_VT_NEW_TABS),
                                                CT::pushButton(IDOK, "OK", true),
                                                CT::pushButton(IDCANCEL, "Cancel")},
                                               620,
                                               380});
        r.addDialog(IDD_VT_NEW_CHANNEL,
                    page({CT::listView(IDC_VT_NEW_KINDS, LVS_REPORT | LVS_SINGLESEL)}));
        r.addDialog(IDD_VT_NEW_PARAMETER, page({CT::treeView(IDC_VT_NEW_SYSTEM_TREE)}));
        r.addDialog(IDD_VT_NEW_MATH,
                    page({CT::label(0xFFFF, "Operand 1"), CT::comboBox(IDC_MATH_OPERAND1),
                          CT::label(0xFFFF, "Operation"), CT::radioButton(IDC_MATH_OP1, "+", true),
                          CT::radioButton(IDC_MATH_OP2, "-"), CT::radioButton(IDC_MATH_OP3, "*"),
                          CT::radioButton(IDC_MATH_OP4, "/"),
                          CT::groupBox(IDC_MATH_OPERAND2_GROUP, "Operand 2"),
                          CT::comboBox(IDC_MATH_OPERAND2), CT::groupBox(0xFFFF, "Result"),
                          CT::label(0xFFFF, "Channel"), CT::comboBox(IDC_MATH_RESULT)}));
        r.addDialog(IDD_VT_NEW_MULTI_FILE,
                    page({CT::label(0xFFFF, "&Directory"), CT::edit(IDC_MF_DIRECTORY),
                          CT::pushButton(IDC_MF_BROWSE, "..."), CT::label(0xFFFF, "File &Prefix"),
                          CT::edit(IDC_MF_PREFIX), CT::pushButton(IDC_MF_SEARCH, "&Search"),
                          CT::listView(IDC_MF_SOURCES, LVS_REPORT | LVS_SINGLESEL),
                          CT::make(kComboBoxClass, IDC_MF_FREE_NUMBERS, "", CBS_DROPDOWNLIST)}));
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
        return ZARN_THIS_MODULE();
    }();
    return module;
}
