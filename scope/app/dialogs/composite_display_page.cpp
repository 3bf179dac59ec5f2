/*
 * Combines the settings of a display's visible traces into one set of controls and writes an edit
 * in those controls back to the traces. The refresh methods reduce the trace values to one shared
 * value or a blank; SetAllRecords, StepScales, ApplyConnectDots and ApplyDrawMethod go the other
 * way, then update the channels' own pages and invalidate the display. Trace values are not cached
 * here, so Reload reads them again on focus or on VTWM_COMPOSITE_REFRESH. Typed record text waits
 * under recordPending_ until OnOK, and refreshes leave it alone meanwhile.
 */
#include "scope/app/dialogs/composite_display_page.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/channel_display_page.h"
#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/dialogs/trace_styles_page.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QLabel>
#include <QSpinBox>
#include <algorithm>

namespace velotrace::dialogs {

namespace {

// Null when the channel has no property bar or one of another type, so callers test the result
// before they use it.
VTChannelPrprtBar* barOf(VTTrace* trace) {
    return dynamic_cast<VTChannelPrprtBar*>(trace->Channel()->PropertyBar);
}

// SetAllRecords gives these channels record 0 where others get "every record", and the record box
// then stays blank instead of reading "All".
bool isLongName(const VTTrace* trace) {
    return dynamic_cast<const VTChannelLongNameTree*>(trace->Channel()) != nullptr;
}

// COLORREF keeps red in its lowest byte, the reverse of CSS order, so the parts are taken out one
// by one. Two-digit zero padding keeps the string valid: RGB(255, 128, 0) becomes "#ff8000".
QString cssColour(COLORREF c) {
    return QString("#%1%2%3")
        .arg(GetRValue(c), 2, 16, QChar('0'))
        .arg(GetGValue(c), 2, 16, QChar('0'))
        .arg(GetBValue(c), 2, 16, QChar('0'));
}
} // namespace

VTCompositeChannelDisplayPrprtDlg::VTCompositeChannelDisplayPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_COMPOSITE_DISPLAY, parent) {}

BOOL VTCompositeChannelDisplayPrprtDlg::Create(CWnd* parent) {
    return CDialog::Create(IDD_COMPOSITE_DISPLAY, parent);
}

BOOL VTCompositeChannelDisplayPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The order of the items matters: ApplyDrawMethod stores the item index as the trace's draw
    // style, so "Mean" has to stay 0 and "Min Max" 1.
    if (auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DRAW_METHOD))) {
        methods->ResetContent();
        methods->AddString("Mean");
        methods->AddString("Min Max");
    }
    VTCenterSpin(GetDlgItem(IDC_RECORD_SPIN));
    if (auto* label = dynamic_cast<CStatic*>(GetDlgItem(IDC_SCALE_TEXT)); label && label->label()) {
        QFont bold = label->label()->font();
        bold.setBold(true);
        label->label()->setFont(bold);
    }
    return TRUE;
}

// Prefers the view given to SetView and falls back to the active display when that view is null or
// not a VTDisplay. The cast reads the object, so the stored view must still be alive here.
VTDisplay* VTCompositeChannelDisplayPrprtDlg::Display() const {
    if (auto* display = dynamic_cast<VTDisplay*>(view_))
        return display;
    return VTGetViewLinks().mainFrame->ActiveDisplay();
}

// The pointers are borrowed from the display and last only as long as it keeps those traces. A
// null display gives an empty list, which lets callers loop without a test of their own.
std::vector<VTTrace*> VTCompositeChannelDisplayPrprtDlg::Traces(VTDisplay* display) const {
    std::vector<VTTrace*> traces;
    if (display != nullptr)
        for (const auto& t : display->Traces())
            if (t->IsVisible())
                traces.push_back(t.get());
    return traces;
}

// Resolves the display once and hands it to the refreshes, so they all describe the same one.
// Unlike Reload, it leaves the visibility of the record controls as it was.
void VTCompositeChannelDisplayPrprtDlg::SetView(CView* view) {
    view_ = view;
    VTDisplay* display = Display();
    SetColours(display);
    RefreshDrawMethodFor(display);
    RefreshConnectDotsFor(display);
    RefreshRecordTextFor(display, true);
    RefreshScaleTextFor(display, false, false);
}

void VTCompositeChannelDisplayPrprtDlg::Reload() {
    VTDisplay* display = Display();
    // Hidden traces count here too: one channel with more than one record is enough to show the
    // record controls.
    bool records = false;
    if (display != nullptr)
        for (const auto& t : display->Traces())
            records = records || t->Channel()->GetRecordCount() > 1;
    for (UINT id : {IDC_RECORD_LABEL, IDC_RECORD_EDIT, IDC_RECORD_SPIN})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(records ? SW_SHOW : SW_HIDE);
    SetColours(display);
    RefreshConnectDotsFor(display);
    RefreshRecordTextFor(display, true);
    RefreshScaleTextFor(display, false, false);
    RefreshDrawMethodFor(display);
}

void VTCompositeChannelDisplayPrprtDlg::SetColours(VTDisplay* display) {
    if (display == nullptr)
        return;
    const COLORREF back = display->GetBackgroundColor();
    // The text colour is the complement of the background, so a white background gives black text
    // and RGB(0, 0, 64) gives RGB(255, 255, 191).
    const COLORREF text = RGB(255 - GetRValue(back), 255 - GetGValue(back), 255 - GetBValue(back));
    if (auto* label = dynamic_cast<CStatic*>(GetDlgItem(IDC_SCALE_TEXT)); label && label->label())
        label->label()->setStyleSheet(QString("QLabel { background-color: %1; color: %2; }")
                                          .arg(cssColour(back))
                                          .arg(cssColour(text)));
}

LRESULT VTCompositeChannelDisplayPrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == VTWM_COMPOSITE_REFRESH) {
        Reload();
        return 0;
    }
    // Reloads on focus but still passes the message on, so the normal focus handling takes place;
    // the refresh message above ends here.
    if (msg == WM_SETFOCUS)
        Reload();
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

// The first trace seeds both ends, and each text is kept with the number it came from. With scales
// 0.5, 2 and 1 the result is 0.5 and 2. With no visible trace both numbers stay 0 and the texts
// empty.
VTCompositeChannelDisplayPrprtDlg::ScaleRange
VTCompositeChannelDisplayPrprtDlg::GetScaleRange(VTDisplay* display) const {
    ScaleRange range;
    bool first = true;
    std::string units;
    bool sameUnits = true;
    for (VTTrace* t : Traces(display)) {
        const double scale = t->GetVerticalScale();
        if (first || scale < range.smallest) {
            range.smallest = scale;
            range.smallestText = t->FormatVerticalScale();
        }
        if (first || scale > range.largest) {
            range.largest = scale;
            range.largestText = t->FormatVerticalScale();
        }
        if (first)
            units = t->Channel()->GetEngUnits();
        else if (t->Channel()->GetEngUnits() != units)
            sameUnits = false;
        first = false;
    }
    // Scales in different units cannot share one text, but the numbers stay in the result because
    // StepScales still works from them.
    if (!sameUnits)
        range.smallestText = range.largestText = "---";
    return range;
}

void VTCompositeChannelDisplayPrprtDlg::RefreshScaleText(bool pick, bool largest) {
    RefreshScaleTextFor(Display(), pick, largest);
}

void VTCompositeChannelDisplayPrprtDlg::RefreshScaleTextFor(VTDisplay* display, bool pick,
                                                            bool largest) {
    const ScaleRange range = GetScaleRange(display);
    std::string text;
    // Without pick, a scale appears only when both ends are equal; otherwise the box is blanked.
    // With pick, the end named by largest is shown even if the traces differ, as StepScales wants
    // after a step.
    if (!pick)
        text = range.smallest == range.largest ? range.largestText : " ";
    else
        text = largest ? range.largestText : range.smallestText;
    SetDlgItemText(IDC_SCALE_TEXT, text.c_str());
}

void VTCompositeChannelDisplayPrprtDlg::RefreshConnectDots() {
    RefreshConnectDotsFor(Display());
}

void VTCompositeChannelDisplayPrprtDlg::RefreshConnectDotsFor(VTDisplay* display) {
    const auto traces = Traces(display);
    // This box has no mixed state: one trace without connected dots clears it. With no visible
    // trace all_of is true, so the box is checked.
    const bool all =
        std::all_of(traces.begin(), traces.end(), [](VTTrace* t) { return t->ConnectDots; });
    CheckDlgButton(IDC_CONNECT_DOTS, all ? 1 : 0);
}

void VTCompositeChannelDisplayPrprtDlg::RefreshDrawMethod() {
    RefreshDrawMethodFor(Display());
}

void VTCompositeChannelDisplayPrprtDlg::RefreshDrawMethodFor(VTDisplay* display) {
    auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DRAW_METHOD));
    if (methods == nullptr)
        return;
    const auto traces = Traces(display);
    if (traces.empty())
        return;
    const uint32_t style = traces.front()->DrawStyle;
    const bool same = std::all_of(traces.begin(), traces.end(),
                                  [style](VTTrace* t) { return t->DrawStyle == style; });
    // A shared style other than 1 shows as item 0. Differing styles select nothing, and
    // ApplyDrawMethod ignores that -1, so a mixed set is not overwritten.
    methods->SetCurSel(same ? (style == 1 ? 1 : 0) : -1);
}

// Both results are -1 when no trace is visible, which callers use as their signal to stop. Traces
// holding records -1 and 4 give 0 and 5.
void VTCompositeChannelDisplayPrprtDlg::RecordRange(VTDisplay* display, int* smallest,
                                                    int* largest) const {
    *smallest = *largest = -1;
    for (VTTrace* t : Traces(display)) {
        const int shown = t->GetRecord() + 1; // every record in sequence counts as 0
        *smallest = *smallest < 0 ? shown : std::min(*smallest, shown);
        *largest = std::max(*largest, shown);
    }
}

// Setting the text can raise EN_CHANGE during the call; settingRecord_ keeps OnCommand from taking
// that for typing. The pending mark is dropped afterwards because the new text has replaced
// whatever was typed.
void VTCompositeChannelDisplayPrprtDlg::ShowRecordText(const std::string& text) {
    settingRecord_ = true;
    SetDlgItemText(IDC_RECORD_EDIT, text.c_str());
    settingRecord_ = false;
    recordPending_ = false;
}

void VTCompositeChannelDisplayPrprtDlg::RefreshRecordText(bool largest) {
    RefreshRecordTextFor(Display(), largest);
}

void VTCompositeChannelDisplayPrprtDlg::RefreshRecordTextFor(VTDisplay* display, bool largest) {
    // Text the user has typed but not yet confirmed must survive a refresh.
    if (recordPending_)
        return;
    int smallest = 0, biggest = 0;
    RecordRange(display, &smallest, &biggest);
    if (smallest < 0)
        return;
    if (smallest != biggest) {
        ShowRecordText(" ");
        return;
    }
    const int value = largest ? biggest : smallest;
    if (value != 0) {
        ShowRecordText(std::to_string(value));
        return;
    }
    const auto traces = Traces(display);
    ShowRecordText(std::any_of(traces.begin(), traces.end(), isLongName) ? " " : "All");
}

void VTCompositeChannelDisplayPrprtDlg::SetAllRecords(int n) {
    VTDisplay* display = Display();
    bool changed = false;
    bool blank = false;
    int largest = -1;
    for (VTTrace* t : Traces(display)) {
        // A typed n is one above the stored record, so 5 becomes SetRecord(4) and 0 becomes
        // SetRecord(-1), every record in sequence. Long-name channels take record 0 in that last
        // case.
        if (n == 0 && isLongName(t)) {
            t->SetRecord(0);
            blank = true;
        } else {
            t->SetRecord(n - 1);
        }
        changed = true;
        // Read back after the write, so the text below follows what the traces now hold, not what
        // was asked for.
        largest = std::max(largest, t->GetRecord());
        if (VTChannelPrprtBar* bar = barOf(t); bar && bar->DisplayPage())
            bar->DisplayPage()->RefreshForView(display);
    }
    // The flag is set only inside the loop, so it also proves that display is not null.
    if (changed) {
        VTGetViewLinks().leftBar->Repaint(display);
        display->Invalidate(TRUE);
    }
    if (blank)
        ShowRecordText(" ");
    else if (n == 0 && largest < 0)
        ShowRecordText("All");
    else
        ShowRecordText(largest < 0 ? std::string("All") : std::to_string(largest + 1));
}

void VTCompositeChannelDisplayPrprtDlg::StepRecords(int delta) {
    int smallest = 0, largest = 0;
    RecordRange(Display(), &smallest, &largest);
    if (smallest < 0)
        return;
    // One value is worked out for the whole set. With records 2 and 5 shown, up (delta -1) takes 2
    // + 1 = 3 for every trace, and down takes 5 - 1 = 4.
    int record = (delta < 0 ? smallest : largest) - delta;
    // Stepping stops at record 1 with a beep, so it cannot reach 0, "All"; that has to be typed.
    if (record < 1) {
        zarn::ui::beepTone(1000, 100);
        record = 1;
    }
    SetAllRecords(record);
    RefreshRecordText(delta >= 0);
}

void VTCompositeChannelDisplayPrprtDlg::StepScales(bool up) {
    VTDisplay* display = Display();
    // Must be taken before the loop, which changes the scales it is measured from.
    const ScaleRange range = GetScaleRange(display);
    for (VTTrace* t : Traces(display)) {
        // Brings the trace to the common end first, so traces that differed start the step from
        // the same scale. With 0.5 and 2, up sets both to 2 before stepping.
        t->SetVerticalScale(up ? range.largest : range.smallest);
        if (up)
            t->StepScaleUp();
        else
            t->StepScaleDown();
        if (VTChannelPrprtBar* bar = barOf(t); bar && bar->DisplayPage())
            bar->DisplayPage()->RefreshForView(display);
    }
    RefreshScaleTextFor(display, true, up);
    if (display != nullptr)
        display->Invalidate(TRUE);
}

void VTCompositeChannelDisplayPrprtDlg::ApplyConnectDots() {
    VTDisplay* display = Display();
    const bool on = IsDlgButtonChecked(IDC_CONNECT_DOTS) != 0;
    for (VTTrace* t : Traces(display)) {
        t->SetConnectDots(on);
        // Keeps the channel's own styles page in line with the trace; a channel without a bar or
        // without that page is passed over.
        if (VTChannelPrprtBar* bar = barOf(t); bar && bar->StylesPage())
            bar->StylesPage()->CheckDlgButton(IDC_CONNECT_DOTS, on ? 1 : 0);
    }
    if (display != nullptr)
        display->Invalidate(TRUE);
}

void VTCompositeChannelDisplayPrprtDlg::ApplyDrawMethod() {
    auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DRAW_METHOD));
    VTDisplay* display = Display();
    if (methods == nullptr || methods->GetCurSel() < 0)
        return;
    // The item index is the style number, in the order OnInitDialog filled the list.
    const int style = methods->GetCurSel();
    for (VTTrace* t : Traces(display)) {
        t->SetDrawStyle(uint32_t(style));
        if (VTChannelPrprtBar* bar = barOf(t); bar && bar->StylesPage())
            if (auto* combo =
                    dynamic_cast<CComboBox*>(bar->StylesPage()->GetDlgItem(IDC_DRAW_METHOD)))
                combo->SetCurSel(style);
    }
    if (display != nullptr)
        display->Invalidate(TRUE);
}

BOOL VTCompositeChannelDisplayPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDC_RECORD_EDIT && code == EN_CHANGE) {
        // Typing only marks the text as pending. The traces change when OnOK runs, so a half-typed
        // number has no effect.
        if (!settingRecord_)
            recordPending_ = true;
        return TRUE;
    }
    if (id == IDC_DRAW_METHOD) {
        if (code == CBN_SELCHANGE)
            ApplyDrawMethod();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDOK:
        OnOK();
        return TRUE;
    // Swallowed, because the default handling of Cancel would close the dialog, and this one is a
    // page inside a tab.
    case IDCANCEL:
        return TRUE;
    case IDC_SCALE_DOWN:
        StepScales(false);
        return TRUE;
    case IDC_SCALE_UP:
        StepScales(true);
        return TRUE;
    case IDC_CONNECT_DOTS:
        ApplyConnectDots();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL VTCompositeChannelDisplayPrprtDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_RECORD_SPIN && header->code == UDN_DELTAPOS) {
        // NMUPDOWN begins with the NMHDR tested above, so the same pointer can be read as either.
        // Only the sign of the delta is used: an accelerated 5 still moves one record.
        const int delta = reinterpret_cast<NMUPDOWN*>(lParam)->iDelta;
        // This up-down counts up with its up arrow; the step takes up as -1.
        if (delta != 0)
            StepRecords(delta > 0 ? -1 : 1);
        // Zero lets the up-down go on with its own change.
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// Commits the typed record without calling the base class, whose OnOK would end the dialog.
void VTCompositeChannelDisplayPrprtDlg::OnOK() {
    RefreshScaleText(false, false);
    if (!recordPending_)
        return;
    BOOL ok = FALSE;
    const int n = int(GetDlgItemInt(IDC_RECORD_EDIT, &ok, TRUE));
    recordPending_ = false;
    // Text that is not a number, or is negative, leaves the traces unchanged; the signed read
    // above is what lets "-3" be recognised and refused.
    if (ok && n >= 0)
        SetAllRecords(n);
}

} // namespace velotrace::dialogs
