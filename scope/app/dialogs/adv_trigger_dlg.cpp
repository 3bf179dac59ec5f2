/*
 * Lets the user edit a card's triggers as rows of a list and stores them when OK is pressed.
 * OnInitDialog copies the triggers in use into rows_, and the handlers change only that copy, so
 * leaving without OK keeps the card as it was. List item i always shows rows_[i]; whatever adds or
 * removes a row has to do so in both. After a change, ShowRowTexts or a single SetItemText
 * refreshes the list, while ShowRow refreshes the controls below it for the selected row.
 */
#include "scope/app/dialogs/adv_trigger_dlg.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/dialogs/trigger_source_offers.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/vt_object.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace velotrace::dialogs {

namespace {
// The format must hold exactly one conversion for a double. Callers pass whole numbers too, which
// are converted on the way in, hence "%.f" and not "%d". Text beyond 63 characters would be cut.
std::string printf1(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

// A unipolar input shows its whole range, any other input half of it, the part on one side of
// zero: 2000 gives "+2.0 V" or ">1.0 V". Below 2000 the text changes to millivolts, so 1000 gives
// "+1000 mV" or ">500 mV".
std::string VTAdvTrigConf::FormatExtRange(int32_t millivolts, bool unipolar) {
    if (unipolar)
        return millivolts < 2000 ? printf1("+%.f mV", millivolts)
                                 : printf1("+%.1f V", millivolts / 1000.0);
    return millivolts < 2000 ? printf1(">%.f mV", millivolts * 0.5)
                             : printf1(">%.1f V", millivolts / 2000.0);
}

// Decimals shrink as the magnitude grows: 5 gives "5.00 %", 25 gives "25.0 %" and -100 gives "-100
// %". The percent sign is added afterwards because it would start a conversion inside the format.
std::string VTAdvTrigConf::FormatLevel(double percent) {
    const double m = std::fabs(percent);
    return printf1(m == 100 ? "%.f " : m >= 10 ? "%.1f " : "%.2f ", percent) + "%";
}

VTAdvTrigConf::VTAdvTrigConf(VTCard* card, CWnd* parent)
    : VTHelpDialog(IDD_ADV_TRIGGER, parent, 0x20000 + 120), card_(card) {
    if (card_ == nullptr)
        return;
    // The offer setup is taken from the card once, so the source lists keep to the state at
    // construction.
    setup_ = VTTriggerOfferSetup::FromCard(*card_);
}

CListCtrl* VTAdvTrigConf::List() const {
    return dynamic_cast<CListCtrl*>(GetDlgItem(IDC_ADV_ROWS));
}

// Falls back to the first row when the list has no usable selection, and gives -1 only while rows_
// is empty. That is the case when OnInitDialog stopped early for want of a card or a list, so
// handlers that test for a negative row also stay clear of a null card_.
int VTAdvTrigConf::Selected() const {
    CListCtrl* list = List();
    const int row = list != nullptr ? list->GetNextItem(-1, LVNI_SELECTED) : -1;
    return row >= 0 && row < int(rows_.size()) ? row : (rows_.empty() ? -1 : 0);
}

void VTAdvTrigConf::SelectRow(int row) {
    CListCtrl* list = List();
    // One row is selected at a time.
    for (int i = 0; i < list->GetItemCount(); ++i)
        list->SetItemState(i, i == row ? LVIS_SELECTED | LVIS_FOCUSED : 0,
                           LVIS_SELECTED | LVIS_FOCUSED);
}

void VTAdvTrigConf::Enable(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->EnableWindow(on ? TRUE : FALSE);
}

// The sign of the source code picks the kind: positive is a channel counted from 1, negative an
// external input, 0 none. Code 3 is GetChannel(2) or, without a name to show, "Ch 03"; code -1 is
// "External 1", or plain "External" for a picked row when the setup does not number them.
std::string VTAdvTrigConf::SourceText(const Row& row, bool loaded) const {
    if (row.source > 0) {
        // A row read from the card names its channel; a picked one gives its number.
        if (VTChannel* c = loaded ? card_->GetChannel(row.source - 1) : nullptr)
            return c->GetName();
        return printf1("Ch %02.0f", row.source);
    }
    if (row.source < 0)
        return loaded || setup_.NumberedExternals() ? printf1("External %.0f", -row.source)
                                                    : std::string("External");
    return "Disabled";
}

bool VTAdvTrigConf::UnipolarExternal(const Row& row) const {
    return row.source < 0 && IsUnipolar(card_->SystemHandle());
}

void VTAdvTrigConf::ShowSlope(int item, const Row& row) {
    // The slope as it draws; a row without a source shows none.
    List()->SetItemText(item, 0, row.source == 0 ? "" : row.slope == 1 ? "_/~" : "~\\_");
}

// Fills all six columns in the order of the headings in OnInitDialog. The loaded flag marks a row
// as read from the card, which affects only the source name and the "TTL" level; a row without a
// source shows dashes whatever else it holds.
void VTAdvTrigConf::ShowRowTexts(int item, const Row& row, bool loaded) {
    CListCtrl* list = List();
    ShowSlope(item, row);
    list->SetItemText(item, 1, SourceText(row, loaded).c_str());
    const bool off = row.source == 0;
    // An external input without a level of its own triggers at logic levels.
    const bool ttl =
        loaded && row.source < 0 && (GetExtTrigCapsEx(card_->SystemHandle()) & 0x1) == 0;
    list->SetItemText(item, 2, off ? "----" : ttl ? "TTL" : FormatLevel(row.level).c_str());
    list->SetItemText(item, 3,
                      off ? "----" : FormatExtRange(row.range, UnipolarExternal(row)).c_str());
    list->SetItemText(item, 4, off ? "----" : row.coupling == 2 ? "AC" : "DC");
    list->SetItemText(item, 5,
                      off                        ? "----"
                      : row.impedance == 50      ? "50 Ohm"
                      : row.impedance == 1000000 ? "1 MOhm"
                                                 : "Hi Z");
}

// Appends at the end, so the row must be the last one in rows_ for the item and the row to share
// an index.
void VTAdvTrigConf::AddListRow(const Row& row, bool loaded) {
    CListCtrl* list = List();
    const int item = list->InsertItem(list->GetItemCount(), "");
    ShowRowTexts(item, row, loaded);
}

BOOL VTAdvTrigConf::OnInitDialog() {
    CDialog::OnInitDialog();
    CListCtrl* list = List();
    if (list == nullptr || card_ == nullptr)
        return TRUE;
    const char* headings[6] = {"Slope", "Source", "Level", "Range", "Coupling", "Impedance"};
    const int widths[6] = {40, 60, 50, 55, 55, 65};
    for (int i = 0; i < 6; ++i)
        list->InsertColumn(i, headings[i], LVCFMT_CENTER, widths[i]);
    for (size_t i = 0; i < card_->TriggerCount(); ++i) {
        VTTrigger* t = card_->GetTrigger(i);
        const QXTRIGGERCONFIG r = card_->GetTriggerRecord(t);
        // Triggers without a source get no row, so a row's index can differ from that of the
        // trigger it came from. With triggers 0 and 2 in use the rows are 0 and 1, and OnOK stores
        // them in triggers 0 and 1.
        if (r.Source == 0)
            continue;
        Row row;
        row.source = r.Source;
        row.slope = int32_t(r.Condition);
        row.level = r.Level;
        if (r.Source < 0) {
            row.range = int32_t(r.ExtRange);
            row.coupling = int32_t(r.ExtCoupling);
            row.impedance = int32_t(r.ExtImpedance);
        } else if (VTChannel* c = card_->GetChannel(r.Source - 1)) {
            row.range = int32_t(c->ConfiguredRange());
            row.coupling = int32_t(c->ConfiguredCoupling());
            row.impedance = int32_t(c->ConfiguredImpedance());
        }
        rows_.push_back(row);
        AddListRow(row, true);
    }
    // The dialog never starts without a row: Selected and the controls below the list need one to
    // work on.
    if (rows_.empty()) {
        rows_.push_back(Row{});
        AddListRow(rows_.back(), false);
    }
    VTCenterSpin(GetDlgItem(IDC_ADV_LEVEL_SPIN));
    SelectRow(0);
    ShowRow(0);
    UpdateButtons();
    return TRUE;
}

// Rows can be added up to the card's number of triggers and removed down to one. With four
// triggers, Add goes off at the fourth row. Call it after each change in the number of rows.
void VTAdvTrigConf::UpdateButtons() {
    Enable(IDC_ADV_ADD, rows_.size() < card_->TriggerCount());
    Enable(IDC_ADV_REMOVE, rows_.size() >= 2);
}

std::vector<std::pair<std::string, int32_t>> VTAdvTrigConf::OfferedSources(int row) const {
    std::vector<int32_t> sources;
    // The sources of all rows go along with the index of the edited one, so the offer can depend
    // on what the other rows use.
    for (const Row& r : rows_)
        sources.push_back(r.source);
    return VTOfferTriggerSources(setup_, sources, row);
}

void VTAdvTrigConf::FillSources(int row) {
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_ADV_SOURCE));
    if (combo == nullptr || row < 0)
        return;
    combo->ResetContent();
    // Stays -1 when the row's source is not among those offered, and the combo box then shows no
    // selection.
    int select = -1;
    for (const auto& [text, code] : OfferedSources(row)) {
        // The index comes from AddString and not from a counter, because a sorted combo box may
        // insert the text elsewhere.
        const int item = combo->AddString(text.c_str());
        // The code may be negative, so it is widened as a signed number before it becomes item
        // data; OnSourceChosen casts back in reverse order and gets the same -1.
        combo->SetItemData(item, uintptr_t(intptr_t(code)));
        if (code == rows_[size_t(row)].source)
            select = item;
    }
    combo->SetCurSel(select);
}

// Copies one row into the controls below the list; an index outside rows_ is ignored. The external
// buttons work only for an external source and only where the card's capability bits allow the
// setting. For other sources they are disabled and keep their last captions.
void VTAdvTrigConf::ShowRow(int row) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    FillSources(row);
    const Row& r = rows_[size_t(row)];
    const int32_t caps = GetExtTrigCapsEx(card_->SystemHandle());
    const bool external = r.source < 0;
    Enable(IDC_EXT_RANGE, external && (caps & 0x8) != 0);
    Enable(IDC_EXT_COUPLING, external && (caps & 0x4) != 0);
    Enable(IDC_EXT_IMPEDANCE, external && (caps & 0x10) != 0);
    for (UINT id : {IDC_ADV_SLOPE_RISING, IDC_ADV_SLOPE_FALLING, IDC_ADV_LEVEL_TEXT,
                    IDC_ADV_LEVEL_ZERO, IDC_ADV_LEVEL_SPIN})
        Enable(id, r.source != 0);
    if (r.source != 0) {
        CheckRadioButton(IDC_ADV_SLOPE_FALLING, IDC_ADV_SLOPE_RISING,
                         r.slope == 1 ? IDC_ADV_SLOPE_RISING : IDC_ADV_SLOPE_FALLING);
        SetDlgItemText(IDC_ADV_LEVEL_TEXT, FormatLevel(r.level).c_str());
    } else {
        SetDlgItemText(IDC_ADV_LEVEL_TEXT, "0.00");
    }
    if (external) {
        // The button is down for every range but 10000. A unipolar caption drops the decimal for
        // whole volts, so 2000 gives "+2V" and 2500 gives "+2.5V"; otherwise the caption is half
        // the range, ">5V" for 10000 and ">1V" for the rest.
        CheckDlgButton(IDC_EXT_RANGE, r.range != 10000 ? 1 : 0);
        if (UnipolarExternal(r))
            SetDlgItemText(
                IDC_EXT_RANGE,
                printf1(r.range % 1000 == 0 ? "+%.fV" : "+%.1fV", r.range / 1000.0).c_str());
        else
            SetDlgItemText(IDC_EXT_RANGE, r.range != 10000 ? ">1V" : ">5V");
        CheckDlgButton(IDC_EXT_COUPLING, r.coupling == 1 ? 1 : 0);
        SetDlgItemText(IDC_EXT_COUPLING, r.coupling == 2 ? "AC" : "DC");
        CheckDlgButton(IDC_EXT_IMPEDANCE, r.impedance == 50 ? 1 : 0);
        SetDlgItemText(IDC_EXT_IMPEDANCE, r.impedance == 50        ? "50"
                                          : r.impedance == 1000000 ? "1M"
                                                                   : "Hi Z");
    }
}

// Takes the picked source into the selected row and brings along the settings that go with it: a
// channel's own configuration, or the external settings of a trigger record. Choosing no source
// resets the row to its defaults, level and slope included.
void VTAdvTrigConf::OnSourceChosen() {
    auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_ADV_SOURCE));
    const int row = Selected();
    if (combo == nullptr || row < 0 || combo->GetCurSel() < 0)
        return;
    Row& r = rows_[size_t(row)];
    r.source = int32_t(intptr_t(combo->GetItemData(combo->GetCurSel())));
    // The slope comes from the radio buttons, so a row that had no source until now takes what
    // they show.
    r.slope = IsDlgButtonChecked(IDC_ADV_SLOPE_RISING) != 0 ? 1 : 0;
    if (r.source > 0) {
        if (VTChannel* c = card_->GetChannel(r.source - 1)) {
            r.range = int32_t(c->ConfiguredRange());
            r.coupling = int32_t(c->ConfiguredCoupling());
            r.impedance = int32_t(c->ConfiguredImpedance());
        }
    } else if (r.source < 0) {
        const QXTRIGGERCONFIG t = card_->GetTriggerRecord(card_->GetTrigger(size_t(row)));
        r.range = int32_t(t.ExtRange);
        r.coupling = int32_t(t.ExtCoupling);
        r.impedance = int32_t(t.ExtImpedance);
        // A unipolar input has no negative levels, and the level left from the previous source
        // could be one.
        if (IsUnipolar(card_->SystemHandle()))
            r.level = 0;
    } else {
        r = Row{};
    }
    ShowRowTexts(row, r, false);
    // Selected may have fallen back to row 0 without a selection in the list; this makes the list
    // agree with the row just changed.
    SelectRow(row);
    ShowRow(row);
}

BOOL VTAdvTrigConf::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    const int row = Selected();
    // Handled ahead of the click test because the combo box sends other codes than BN_CLICKED. Its
    // other notifications are swallowed here.
    if (id == IDC_ADV_SOURCE) {
        if (code == CBN_SELCHANGE)
            OnSourceChosen();
        return TRUE;
    }
    if (code != BN_CLICKED || row < 0)
        return CDialog::OnCommand(wParam, lParam);
    // This reference points into rows_. Adding or removing a row can invalidate it, so those two
    // cases must not use it after the change.
    Row& r = rows_[size_t(row)];
    CListCtrl* list = List();
    switch (id) {
    case IDC_ADV_SLOPE_RISING:
    case IDC_ADV_SLOPE_FALLING:
        r.slope = id == IDC_ADV_SLOPE_RISING ? 1 : 0;
        ShowSlope(row, r);
        return TRUE;
    case IDC_ADV_LEVEL_ZERO:
        r.level = 0;
        SetDlgItemText(IDC_ADV_LEVEL_TEXT, "0.00 %");
        list->SetItemText(row, 2, "0.00 %");
        return TRUE;
    case IDC_EXT_RANGE:
        // The click changes nothing for a row that is not external, whatever state the button is
        // in.
        if (r.source >= 0)
            return TRUE;
        // Switches between 2000 and 10000; any other range read from the card goes to 2000 first.
        r.range = r.range == 2000 ? 10000 : 2000;
        list->SetItemText(row, 3, FormatExtRange(r.range, UnipolarExternal(r)).c_str());
        ShowRow(row);
        return TRUE;
    case IDC_EXT_COUPLING:
        if (r.source >= 0)
            return TRUE;
        // 1 is shown as DC and 2 as AC. Any value other than 1 becomes 1.
        r.coupling = r.coupling == 1 ? 2 : 1;
        list->SetItemText(row, 4, r.coupling == 2 ? "AC" : "DC");
        ShowRow(row);
        return TRUE;
    case IDC_EXT_IMPEDANCE:
        if (r.source >= 0)
            return TRUE;
        // Switches between 1000000 and 50; any other value goes to 1000000 first.
        r.impedance = r.impedance == 1000000 ? 50 : 1000000;
        list->SetItemText(row, 5, r.impedance == 50 ? "50 Ohm" : "High Z");
        ShowRow(row);
        // Has to follow ShowRow, which captions 1000000 as "1M".
        if (r.impedance != 50)
            SetDlgItemText(IDC_EXT_IMPEDANCE, "Hi Z");
        return TRUE;
    case IDC_ADV_ADD:
        if (rows_.size() < card_->TriggerCount()) {
            rows_.push_back(Row{});
            AddListRow(rows_.back(), false);
            SelectRow(int(rows_.size()) - 1);
            ShowRow(int(rows_.size()) - 1);
        }
        UpdateButtons();
        return TRUE;
    case IDC_ADV_REMOVE:
        if (rows_.size() >= 2) {
            // The row leaves rows_ and the list at the same index, or every later item would show
            // the wrong row. The selection then moves to the last row: removing row 0 of three
            // selects row 1.
            rows_.erase(rows_.begin() + row);
            list->DeleteItem(row);
            const int last = int(rows_.size()) - 1;
            SelectRow(last);
            ShowRow(last);
        }
        UpdateButtons();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL VTAdvTrigConf::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Every notification structure starts with an NMHDR, so the sender and code can be read before
    // the pointer is taken for an NMUPDOWN.
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr)
        return CDialog::OnNotify(wParam, lParam, result);
    if (header->idFrom == IDC_ADV_ROWS && header->code == NM_CLICK) {
        ShowRow(Selected());
        return TRUE;
    }
    if (header->idFrom == IDC_ADV_ROWS && header->code == NM_DBLCLK) {
        // A double click on a row in use turns its slope over.
        if (const int row = Selected(); row >= 0 && rows_[size_t(row)].source != 0) {
            rows_[size_t(row)].slope = rows_[size_t(row)].slope == 1 ? 0 : 1;
            ShowSlope(row, rows_[size_t(row)]);
            ShowRow(row);
        }
        return TRUE;
    }
    if (header->idFrom == IDC_ADV_LEVEL_SPIN && header->code == UDN_DELTAPOS) {
        const int row = Selected();
        if (row >= 0) {
            Row& r = rows_[size_t(row)];
            // This up-down counts up with its up arrow: up raises the level.
            int level =
                std::clamp(r.level + reinterpret_cast<NMUPDOWN*>(lParam)->iDelta, -100, 100);
            // The general limits are -100 to 100; a unipolar external input stops at 0. From level
            // 0, a step down leaves it at 0 there and gives -1 for other sources.
            if (r.source < 0 && IsUnipolar(card_->SystemHandle()) && level < 0)
                level = 0;
            SetDlgItemText(IDC_ADV_LEVEL_TEXT, FormatLevel(level).c_str());
            // The row and its list item change only when the level does, so a step against a limit
            // leaves a "TTL" text in place.
            if (level != r.level) {
                r.level = level;
                List()->SetItemText(row, 2, FormatLevel(level).c_str());
            }
        }
        // A zero result lets the up-down control go through with its own step.
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// Writes every trigger of the card, not just those with a row. Triggers past the last row, or
// whose row has no source, are switched off, which is how a removed row takes effect. An empty row
// in the middle keeps its place: with rows channel 1, none, channel 2, trigger 1 goes off and
// trigger 2 gets channel 2.
void VTAdvTrigConf::OnOK() {
    for (size_t i = 0; i < card_->TriggerCount(); ++i) {
        VTTrigger* t = card_->GetTrigger(i);
        if (i >= rows_.size() || rows_[i].source == 0) {
            card_->SetTriggerSource(t, 0);
            continue;
        }
        const Row& r = rows_[i];
        card_->SetTriggerSource(t, r.source);
        card_->SetTriggerLevel(r.level, t);
        card_->SetTriggerCondition(t, uint32_t(r.slope));
        // Only an external source has these settings in the trigger. A channel row holds the
        // channel's values for display, and they are not written back.
        if (r.source < 0) {
            card_->SetTriggerExtCoupling(t, uint32_t(r.coupling));
            card_->SetTriggerExtRange(t, uint32_t(r.range));
            card_->SetTriggerExtImpedance(t, uint32_t(r.impedance));
        }
    }
    CDialog::OnOK();
}

} // namespace velotrace::dialogs
