/*
 * Builds dialog templates and strings in code and registers them in this module's resource table,
 * under the identifiers that the dialog code looks them up by. VTPagesModule is the way in: its
 * first call runs the two builders below and the three from page_templates.h on the same table,
 * and later calls just return the module handle. A page has to call it before creating a window
 * from one of these templates, as the sub-channel page does in its constructor.
 */
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/scroll_bar.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/pages/page_templates.h"

namespace velotrace::pages {

namespace {
using CT = ControlTemplate;

// Unlike the tab pages, this template is a popup of its own with a caption, and it carries its own
// Apply and Cancel buttons under the standard IDOK and IDCANCEL identifiers.
void addWinOptions(zarn::ui::ResourceTable& r) {
    // Fixed captions and frames share 0xFFFF, the 16-bit form of Win32's IDC_STATIC, so GetDlgItem
    // cannot tell them apart. A caption that has to change or hide at run time needs an identifier
    // of its own.
    std::vector<CT> c = {CT::groupBox(0xFFFF, "Default directories"),
                         CT::label(0xFFFF, "Load signals from:"),
                         CT::edit(IDC_LOAD_PATH),
                         CT::pushButton(IDC_BROWSE_LOAD, "..."),
                         CT::label(0xFFFF, "Save signals to:"),
                         CT::edit(IDC_SAVE_PATH),
                         CT::pushButton(IDC_BROWSE_SAVE, "..."),
                         CT::label(0xFFFF, "Autosave configuration"),
                         CT::edit(IDC_AUTOSAVE_PATH),
                         CT::pushButton(IDC_BROWSE_AUTOSAVE, "..."),
                         CT::label(0xFFFF, "User configuration"),
                         CT::edit(IDC_USER_CONFIG_PATH),
                         CT::pushButton(IDC_BROWSE_USER_CONFIG, "..."),
                         CT::groupBox(0xFFFF, "Miscellaneous"),
                         CT::checkBox(IDC_SMART_TAB, "Smart tabs"),
                         CT::checkBox(IDC_SHOW_TOOLTIPS, "Show tool tips"),
                         CT::checkBox(IDC_AUTO_RESTORE, "Restore last configuration on start-up"),
                         CT::checkBox(IDC_RESTORE_FROM_DEEP,
                                      "Restore last configuration when leaving Decimation mode"),
                         CT::groupBox(0xFFFF, "Default Trace Alignment"),
                         CT::radioButton(IDC_ALIGN_START, "by Start", true),
                         CT::radioButton(IDC_ALIGN_TRIGGER, "by Trigger"),
                         CT::radioButton(IDC_ALIGN_SMART, "Smart"),
                         CT::groupBox(0xFFFF, "Default action on stop acquisition:"),
                         CT::checkBox(IDC_NO_ABORT_DIALOG, "Do not display Abort dialog"),
                         CT::radioButton(IDC_ALWAYS_WAIT, "Always wait", true),
                         CT::radioButton(IDC_ALWAYS_ABORT, "Always abort"),
                         CT::groupBox(0xFFFF, "MulRec Player speed"),
                         CT::label(0xFFFF, "Fast"),
                         CT::make(kScrollBarClass, IDC_PLAYER_SPEED, "", SBS_HORZ),
                         CT::label(0xFFFF, "Slow"),
                         CT::groupBox(0xFFFF, "Deep View"),
                         CT::label(0xFFFF, "DM Buffer Max. Size, MS"),
                         CT::edit(IDC_BUFFER_EDIT),
                         CT::upDown(IDC_BUFFER_SPIN),
                         CT::label(0xFFFF, "Default decimation method"),
                         CT::comboBox(IDC_DECIM_METHOD),
                         CT::groupBox(0xFFFF, "Display precision"),
                         CT::label(0xFFFF, "Marker Horizontal"),
                         CT::edit(IDC_MARKER_H_EDIT),
                         CT::upDown(IDC_MARKER_H_SPIN),
                         CT::label(0xFFFF, "Marker Vertical"),
                         CT::edit(IDC_MARKER_V_EDIT),
                         CT::upDown(IDC_MARKER_V_SPIN),
                         CT::label(0xFFFF, "FFT Frequency"),
                         CT::edit(IDC_FFT_FREQUENCY_EDIT),
                         CT::upDown(IDC_FFT_FREQUENCY_SPIN),
                         CT::label(0xFFFF, "FFT Power"),
                         CT::edit(IDC_FFT_POWER_EDIT),
                         CT::upDown(IDC_FFT_POWER_SPIN),
                         CT::label(0xFFFF, "Waveform Parameter"),
                         CT::edit(IDC_PARAMETER_EDIT),
                         CT::upDown(IDC_PARAMETER_SPIN),
                         CT::pushButton(IDOK, "Apply", true),
                         CT::pushButton(IDCANCEL, "Cancel")};
    // The list is moved into the template, so c must not be read after this call.
    r.addDialog(IDD_WIN_OPTIONS,
                DialogTemplate{"Preferences", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                               std::move(c), 320, 0});
    // A combo box template takes an identifier and no entries, so the texts of choices have to be
    // kept as strings beside the dialog.
    r.addString(IDS_DECIM_MIN_MAX, "Min/Max");
    r.addString(IDS_DECIM_SKIP, "Skip Samples");
}
// Works on a copy and returns it, so it can wrap a factory call inside a braced list. Just the
// visible bit is cleared: WS_CHILD | WS_VISIBLE (0x50000000) comes back as WS_CHILD (0x40000000).
CT hidden(CT t) {
    t.style &= ~WS_VISIBLE;
    return t;
}

// Mode and rate start visible; the reference clock, external clock and power controls start
// hidden, because whether they apply depends on the board and the chosen clock. The page shows
// them at run time.
void addCardPage(zarn::ui::ResourceTable& r) {
    // The rate label has an identifier where "Acq. Mode:" has 0xFFFF, so code can reach it
    // together with its combo box. "2.0" and "1.0 MS/s" are starting texts that the page
    // overwrites with the real divider and effective rate.
    r.addDialog(
        IDD_CARD_GENERAL,
        DialogTemplate{"",
                       WS_CHILD,
                       {CT::label(0xFFFF, "Acq. Mode:"), CT::comboBox(IDC_MODE_COMBO),
                        CT::label(IDC_RATE_LABEL, "Sample rate:"), CT::comboBox(IDC_RATE_COMBO),
                        hidden(CT::checkBox(IDC_REF_CLOCK, "Ref.clk")),
                        hidden(CT::groupBox(IDC_EXT_CLOCK_GROUP, "Ext. Clk")),
                        hidden(CT::checkBox(IDC_EXT_CLOCK_CHECK, "Check1")),
                        hidden(CT::edit(IDC_EXT_RATE_EDIT)),
                        hidden(CT::label(IDC_DIVIDER_LABEL, "Div.by")),
                        hidden(CT::label(IDC_DIVIDER_TEXT, "2.0")),
                        hidden(CT::label(IDC_EFFECTIVE_RATE, "1.0 MS/s")),
                        hidden(CT::checkBox(IDC_POWER_ON, "PowerOn"))},
                       250,
                       0});
    // Adjacent literals join into one string, so line breaks in the message come from \n and \t
    // alone. The card page tests recognise this prompt by its opening words, so a new opening has
    // to be changed there too.
    r.addString(
        IDS_EXT_CLOCK_WARNING,
        "You have selected to operate your Quadralynx using an external reference clock. \n"
        "Please ensure that:\n\t1.  You have connected an external clock signal to the "
        "appropriate input on your Quadralynx.\n\t2.  The clock signal is free-running and is "
        "always active.\n\t3.  The voltage level of the clock signal is correct for your "
        "Quadralynx model\n\t   (this information is found in your Quadralynx Hardware manual "
        "or in the Quadralynx data sheet).\n\t4. The frequency of the external clock signal is "
        "within the specified frequency range for your Quadralynx model\n\t   (this "
        "information is found in your Quadralynx Hardware manual or in the Quadralynx data "
        "sheet).");
    // %1 is replaced by the board name; the tests expect the finished text to contain, for
    // example, "range for QxFendra.".
    r.addString(IDS_EXT_RATE_OUT_OF_RANGE,
                "Specified external clock frequency is outside allowable range for %1.");
}
} // namespace

// Cheap to call repeatedly, so a page constructor can call it without knowing whether another page
// came first.
HINSTANCE VTPagesModule() {
    // A function-local static is initialised once, even when several threads arrive together. If a
    // builder threw, the static would stay uninitialised and the next call would run all the
    // builders again.
    static const HINSTANCE module = [] {
        // Has to stay a reference: with a plain auto the builders would fill a local copy.
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        addWinOptions(r);
        addCardPage(r);
        VTAddDisplayPageTemplates(r);
        VTAddFftPageTemplates(r);
        VTAddStagePageTemplates(r);
        return ZARN_THIS_MODULE();
    }();
    return module;
}

} // namespace velotrace::pages
