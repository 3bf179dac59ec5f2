/*
 * Describes the child pages for the display, FFT, sub-channel and averaging tabs as lists of
 * controls and registers them in the table it is given. The three public functions are called by
 * VTPagesModule during its one-time setup and keep no state of their own. Each list goes through
 * page(), which gives the pages a common frame, while hidden() and disabled() adjust the starting
 * state of single controls. The identifiers used here are the contract with the page classes,
 * which find their controls by them.
 */
#include "scope/app/dialogs/pages/page_templates.h"

#include "platform/ui/core/dialog.h"
#include "scope/app/dialogs/pages/page_ids.h"

namespace velotrace::pages {

namespace {
using CT = ControlTemplate;

// The anonymous namespace keeps this helper apart from the one of the same name in
// page_resources.cpp; without it the two definitions would clash at link time.
CT hidden(CT t) {
    t.style &= ~WS_VISIBLE;
    return t;
}

// Sets one bit and leaves the rest, so it nests with hidden() in either order with the same
// result.
CT disabled(CT t) {
    t.style |= WS_DISABLED;
    return t;
}

// WS_CHILD without a caption lets the page sit inside a tab control. The list is taken by value
// and moved on, so a caller can pass a braced list or give up its own vector.
DialogTemplate page(std::vector<CT> controls, int width = 250) {
    return DialogTemplate{"", WS_CHILD, std::move(controls), width, 0};
}
} // namespace

void VTAddDisplayPageTemplates(zarn::ui::ResourceTable& r) {
    // With LVS_OWNERDRAWFIXED the list does not paint its rows; the owner window has to draw them.
    r.addDialog(
        IDD_DISPLAY_GENERAL,
        page({CT::groupBox(IDC_DG_TIMEBASE_GROUP, "Timebase"), CT::label(IDC_DG_TIMEBASE, ""),
              CT::pushButton(IDC_DG_FASTER, "Faster"), CT::pushButton(IDC_DG_SLOWER, "Slower"),
              CT::listView(IDC_DG_CHANNELS, LVS_REPORT | LVS_OWNERDRAWFIXED)}));
    // "Infinite" and "1 s" are check boxes, not radio buttons, so the template does not make one
    // exclude the other; that is left to the page's code.
    r.addDialog(
        IDD_DISPLAY_SETTINGS,
        page(
            {CT::checkBox(IDC_DS_GRID, "Grid"), CT::pushButton(IDC_DS_GRID_COLOR, "Color..."),
             CT::checkBox(IDC_DS_X_AXIS, "X Axis"), CT::pushButton(IDC_DS_X_AXIS_COLOR, "Color..."),
             CT::checkBox(IDC_DS_Y_AXIS, "Y Axis"), CT::pushButton(IDC_DS_Y_AXIS_COLOR, "Color..."),
             CT::pushButton(IDC_DS_BACK_COLOR, "Back Color"),
             CT::checkBox(IDC_DS_TRIGGER_LINES, "Trigger Lines"),
             CT::checkBox(IDC_DS_ZERO_LINES, "Zero Lines"), CT::groupBox(0xFFFF, "Persistence"),
             CT::checkBox(IDC_DS_INFINITE, "Infinite"), CT::checkBox(IDC_DS_FINITE, "1 s"),
             hidden(CT::upDown(IDC_DS_PERSISTENCE_SPIN))}));
}

void VTAddFftPageTemplates(zarn::ui::ResourceTable& r) {
    // The update button starts both hidden and disabled, so showing it is not enough to make it
    // clickable: it has to be enabled as well. Its label takes no input and is merely hidden.
    r.addDialog(
        IDD_FFT_TRACE,
        page({CT::label(0xFFFF, "Pts"), CT::edit(IDC_FT_POINTS), CT::upDown(IDC_FT_POINTS_SPIN),
              CT::label(0xFFFF, "Off"), CT::edit(IDC_FT_OFFSET), CT::upDown(IDC_FT_OFFSET_SPIN),
              CT::label(0xFFFF, "Type"), CT::comboBox(IDC_FT_TYPE), CT::label(0xFFFF, "Window"),
              CT::comboBox(IDC_FT_WINDOW), CT::groupBox(0xFFFF, "Averaging"),
              CT::checkBox(IDC_FT_AVERAGING, "8888"), CT::upDown(IDC_FT_COUNT_SPIN),
              CT::checkBox(IDC_FT_RUNNING, "Running"),
              hidden(disabled(CT::pushButton(IDC_FT_UPDATE, "*"))),
              hidden(CT::label(IDC_FT_UPDATE_LABEL, "Update"))}));
    // The range spins have no edit field beside them, so their clicks have to be acted on through
    // notifications.
    r.addDialog(IDD_FFT_VIEW_GENERAL,
                page({CT::listView(IDC_FV_CHANNELS, LVS_REPORT | LVS_OWNERDRAWFIXED),
                      CT::groupBox(0xFFFF, "Vertical"), CT::label(0xFFFF, "Max"),
                      CT::upDown(IDC_FV_MAX_SPIN), CT::label(0xFFFF, "Min"),
                      CT::upDown(IDC_FV_MIN_SPIN), CT::label(0xFFFF, "Both"),
                      CT::upDown(IDC_FV_BOTH_SPIN), CT::groupBox(0xFFFF, "Horizontal"),
                      CT::label(0xFFFF, "Center"), CT::upDown(IDC_FV_CENTER_SPIN),
                      CT::label(0xFFFF, "Span"), CT::upDown(IDC_FV_SPAN_SPIN)}));
}

void VTAddStagePageTemplates(zarn::ui::ResourceTable& r) {
    std::vector<CT> sub;
    // The seven identifiers share one type, so two swapped entries in the table below would still
    // compile and bind the wrong control. Keep the initialisers in the order of these members.
    struct Boundary {
        const char* group;
        UINT search, count, countSpin, event, ref, offset, offsetSpin;
    };
    const Boundary bounds[2] = {
        {"Start", IDC_SC_START_SEARCH, IDC_SC_START_COUNT, IDC_SC_START_COUNT_SPIN,
         IDC_SC_START_EVENT, IDC_SC_START_REF, IDC_SC_START_OFFSET, IDC_SC_START_OFFSET_SPIN},
        {"End", IDC_SC_END_SEARCH, IDC_SC_END_COUNT, IDC_SC_END_COUNT_SPIN, IDC_SC_END_EVENT,
         IDC_SC_END_REF, IDC_SC_END_OFFSET, IDC_SC_END_OFFSET_SPIN}};
    // Each pass appends ten controls, which gives twenty in all, the start boundary before the end
    // boundary.
    for (const Boundary& b : bounds) {
        sub.push_back(CT::groupBox(0xFFFF, b.group));
        sub.push_back(CT::checkBox(b.search, "Search"));
        sub.push_back(CT::edit(b.count));
        sub.push_back(CT::upDown(b.countSpin));
        sub.push_back(CT::comboBox(b.event));
        sub.push_back(CT::label(0xFFFF, "from"));
        sub.push_back(CT::comboBox(b.ref));
        sub.push_back(CT::label(0xFFFF, "Offset"));
        sub.push_back(CT::edit(b.offset));
        sub.push_back(CT::upDown(b.offsetSpin));
    }
    // Hands the list over; sub must not be used after this.
    r.addDialog(IDD_SUB_CHANNEL, page(std::move(sub)));

    // The record label, edit and spin start hidden because they apply to a running average over
    // more than one record, as the averaging limits decide.
    r.addDialog(
        IDD_VERT_AVG,
        page({CT::label(0xFFFF, "Count:"), CT::edit(IDC_AV_COUNT), CT::upDown(IDC_AV_COUNT_SPIN),
              CT::label(0xFFFF, "Start:"), CT::edit(IDC_AV_START), CT::upDown(IDC_AV_START_SPIN),
              CT::label(0xFFFF, "Depth:"), CT::edit(IDC_AV_DEPTH), CT::upDown(IDC_AV_DEPTH_SPIN),
              CT::radioButton(IDC_AV_AVERAGE, "Average", true),
              CT::radioButton(IDC_AV_COADD, "CoAdd"), CT::checkBox(IDC_AV_MULREC, "MulRec"),
              CT::checkBox(IDC_AV_RUNNING, "Running"),
              CT::checkBox(IDC_AV_INT_RESULTS, "Int. results"),
              CT::pushButton(IDC_AV_RESET, "Reset"), hidden(CT::label(IDC_AV_RECORD_LABEL, "Rec.")),
              hidden(CT::edit(IDC_AV_RECORD)), hidden(CT::upDown(IDC_AV_RECORD_SPIN))}));
}

} // namespace velotrace::pages
