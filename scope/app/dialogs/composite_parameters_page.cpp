/*
 * Presents the input settings of the visible card channels as one page, working through each
 * channel's own input page. Reload first finds out from the visible traces which controls apply,
 * then the refresh methods show a value the pages share or a mixed mark. The click handlers write
 * to those pages or their channels and then read the result back. Two pieces of state link the
 * steps: shownState_ holds what a box last displayed, for ApplyBox, and Reload sets the offset
 * limits that RefreshOffset and WriteOffsetPercent clamp to, so it has to run before them. A
 * visible zoom channel locks most of the page.
 */
#include "scope/app/dialogs/composite_parameters_page.h"

#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/channel_prprt_bar.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/spin_steps.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velotrace::dialogs {

namespace {
// One decimal only, so the edit can show less than offsetPercent_ holds: 12.34 reads "12.3".
std::string percentText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

// The combo's own string search: the first item that begins with `text`, case ignored.
int findPrefix(CComboBox* combo, const std::string& text) {
    // A null combo gives -1. An empty text would match the first item, so callers should have a
    // real one.
    const QString wanted = QString::fromStdString(text);
    for (int i = 0; combo != nullptr && i < combo->GetCount(); ++i)
        if (QString::fromStdString(combo->GetLBText(i)).startsWith(wanted, Qt::CaseInsensitive))
            return i;
    return -1;
}

// May be null; findPrefix and currentText both accept that.
CComboBox* rangeComboOf(VTChannelParametersPrprtDlg* page) {
    return dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_RANGE_COMBO));
}

std::string currentText(CComboBox* combo) {
    return combo != nullptr && combo->GetCurSel() >= 0 ? combo->GetLBText(combo->GetCurSel()) : "";
}

// A hardware channel of the card itself (not a zoom channel).
bool isCardChannel(const VTChannel* c) {
    return c->Card() != nullptr && !c->IsZoom();
}
} // namespace

VTCompositeChannelParametersPrprtDlg::VTCompositeChannelParametersPrprtDlg(CWnd* parent,
                                                                           VTChannelsPrprtBar* bar)
    : VTChannelParametersPrprtDlg(parent) {
    SetChannelsBar(bar);
}

BOOL VTCompositeChannelParametersPrprtDlg::OnInitDialog() {
    // Calls CDialog directly, so any set-up in the single-channel base class is passed over, and
    // the range combo is attached here instead.
    CDialog::OnInitDialog();
    rangeCombo_.Attach(RangeCombo());
    VTCenterSpin(GetDlgItem(IDC_OFFSET_SPIN));
    // Invert is hidden on this page, although its refresh and handler still work on the control.
    Show(IDC_INVERT, false);
    return TRUE;
}

LRESULT VTCompositeChannelParametersPrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == VTWM_COMPOSITE_REFRESH) {
        Reload();
        return 0;
    }
    // The channels' own pages can change while this one is out of focus, so it reads them again.
    // The message then goes on to the base class.
    if (msg == WM_SETFOCUS)
        Reload();
    return VTChannelParametersPrprtDlg::WindowProc(msg, wParam, lParam);
}

// No view is remembered here: the page follows whichever display is active at the moment of the
// call.
VTDisplay* VTCompositeChannelParametersPrprtDlg::Display() const {
    return VTGetViewLinks().mainFrame->ActiveDisplay();
}

// Pages of visible traces whose channel has a card and an input page. RefreshOffset relies on the
// card test when it calls Card() without one of its own. Zoom channels that have a card are not
// filtered out, so handlers that must skip them test isCardChannel.
std::vector<VTChannelParametersPrprtDlg*> VTCompositeChannelParametersPrprtDlg::Pages() const {
    std::vector<VTChannelParametersPrprtDlg*> pages;
    if (VTDisplay* display = Display())
        for (const auto& t : display->Traces()) {
            if (!t->IsVisible() || t->Channel()->Card() == nullptr)
                continue;
            if (auto* bar = dynamic_cast<VTChannelPrprtBar*>(t->Channel()->PropertyBar))
                if (bar->InputPage() != nullptr)
                    pages.push_back(bar->InputPage());
        }
    return pages;
}

// Looks at the traces and not at Pages(), which would miss a zoom channel without a card.
bool VTCompositeChannelParametersPrprtDlg::AnyZoom() const {
    if (VTDisplay* display = Display())
        for (const auto& t : display->Traces())
            if (t->IsVisible() && t->Channel()->IsZoom())
                return true;
    return false;
}

// Works in three steps: collect what the visible channels can do, show or enable controls to
// match, then fill in values through the refreshes. The order matters, since RefreshOffset needs
// the limits collected here.
void VTCompositeChannelParametersPrprtDlg::Reload() {
    VTDisplay* display = Display();
    uint32_t flags = 0;
    bool zoom = false, filter = false, directAdc = false;
    anyOffset_ = false;
    // The seeds are the wrong way round on purpose, so the first card's limits replace both.
    offsetLow_ = 1000000;
    offsetHigh_ = -1000000;
    if (display != nullptr)
        for (const auto& t : display->Traces()) {
            if (!t->IsVisible())
                continue;
            VTChannel* c = t->Channel();
            flags |= c->RangeMaskUnion();
            zoom = zoom || c->IsZoom();
            if (VTCard* card = c->Card()) {
                filter = filter || IsChannelFilterAvailable(card->SystemHandle()) != 0;
                directAdc = directAdc || card->IsDirectAdcSelectable();
                float low = 0, high = 0;
                bool available = false;
                card->GetOffsetLimits(low, high, available);
                if (available) {
                    anyOffset_ = true;
                    // Takes the widest span over the cards. Both values go into min and max, so a
                    // card that reports them in reverse order does no harm: -50 to 50 and -20 to
                    // 20 give -50 to 50.
                    offsetLow_ = std::min({offsetLow_, low, high});
                    offsetHigh_ = std::max({offsetHigh_, low, high});
                }
            }
        }
    Show(IDC_FILTER, filter);
    Show(IDC_DIRECT_ADC, directAdc);
    ShowOffset(anyOffset_);
    Show(IDC_DIFF_INPUT, (flags & kRangeFlagsDiff) != 0);
    const UINT all[] = {IDC_RANGE_COMBO, IDC_RANGE_LABEL,     IDC_COUPLING,    IDC_COUPLING_LABEL,
                        IDC_IMPEDANCE,   IDC_IMPEDANCE_LABEL, IDC_DIFF_INPUT,  IDC_FILTER,
                        IDC_DIRECT_ADC,  IDC_OFFSET_CHECK,    IDC_OFFSET_EDIT, IDC_OFFSET_SPIN};
    if (zoom) {
        for (UINT id : all)
            Enable(id, false);
    } else {
        // There is a choice only when both impedances occur among the visible channels. Otherwise
        // the control is disabled and shows the fixed value, "1 MOhm" if the 50 Ohm flag is
        // absent.
        const bool both = (flags & kRangeFlags1MOhm) != 0 && (flags & kRangeFlags50Ohm) != 0;
        Enable(IDC_IMPEDANCE, both);
        if (!both)
            SetDlgItemText(IDC_IMPEDANCE, (flags & kRangeFlags50Ohm) == 0 ? "1 MOhm" : "50 Ohm");
        // The same rule as for impedance; without the DC flag the fixed text is "AC".
        const bool couplings = (flags & kRangeFlagsDc) != 0 && (flags & kRangeFlagsAc) != 0;
        Enable(IDC_COUPLING, couplings);
        if (!couplings)
            SetDlgItemText(IDC_COUPLING, (flags & kRangeFlagsDc) == 0 ? "AC" : "DC");
        for (UINT id : {IDC_DIFF_INPUT, IDC_FILTER, IDC_DIRECT_ADC, IDC_OFFSET_CHECK})
            Enable(id, true);
        // An offset kept from earlier may lie outside the new limits: 60 with limits of -50 to 50
        // becomes 50. The min and max around the limits give std::clamp the ordered bounds it
        // requires.
        if (anyOffset_) {
            offsetPercent_ = std::clamp(offsetPercent_, std::min(offsetLow_, offsetHigh_),
                                        std::max(offsetLow_, offsetHigh_));
            Enable(IDC_OFFSET_EDIT, offsetPercent_ != 0);
            CheckDlgButton(IDC_OFFSET_CHECK, offsetPercent_ != 0 ? 1 : 0);
        }
    }
    RefreshDiffInput();
    RefreshImpedance();
    RefreshCoupling();
    RefreshRange();
    RefreshInvert();
    RefreshOffset();
    RefreshFilter();
    // Has to be last: when a channel uses direct ADC it overrides the texts and disables the
    // controls that the refreshes before it have set.
    RefreshDirectAdc();
}

// Counts the checked boxes on the channels' own pages, not the channel settings, so those pages
// must be current. Two checked out of three give the third state. With no pages the box is left as
// it is.
void VTCompositeChannelParametersPrprtDlg::RefreshBox(UINT id, bool zoomDisables) {
    const auto pages = Pages();
    if (pages.empty())
        return;
    size_t on = 0;
    for (auto* page : pages)
        on += page->IsDlgButtonChecked(int(id)) != 0 ? 1 : 0;
    const UINT state = on == pages.size() ? BST_CHECKED
                       : on == 0          ? BST_UNCHECKED
                                          : BST_INDETERMINATE;
    CheckDlgButton(int(id), state);
    // Kept because a click can change the box before its handler runs, and ApplyBox needs to know
    // what the user saw.
    shownState_[id] = state;
    if (zoomDisables && AnyZoom())
        Enable(id, false);
}

void VTCompositeChannelParametersPrprtDlg::RefreshDiffInput() {
    RefreshBox(IDC_DIFF_INPUT, true);
}
void VTCompositeChannelParametersPrprtDlg::RefreshFilter() {
    RefreshBox(IDC_FILTER, true);
}
void VTCompositeChannelParametersPrprtDlg::RefreshInvert() {
    RefreshBox(IDC_INVERT, false);
}

void VTCompositeChannelParametersPrprtDlg::RefreshImpedance() {
    const auto pages = Pages();
    if (pages.empty())
        return;
    const uint32_t first = pages.front()->Channel()->ConfiguredImpedance();
    const bool same = std::all_of(pages.begin(), pages.end(), [first](auto* p) {
        return p->Channel()->ConfiguredImpedance() == first;
    });
    // A shared value other than 50 is shown as 1 MOhm.
    if (same)
        ShowImpedance(first == 50 ? 50 : 1000000);
    else {
        // The mixed state leaves the button unchecked, so a click that checks it sends all pages
        // to 1 MOhm.
        SetDlgItemText(IDC_IMPEDANCE, "--");
        CheckDlgButton(IDC_IMPEDANCE, 0);
    }
    // Whether the control is enabled follows the first page's own control, which replaces the
    // choice Reload made from the range flags.
    CWnd* own = pages.front()->GetDlgItem(IDC_IMPEDANCE);
    Enable(IDC_IMPEDANCE, own != nullptr && own->IsWindowEnabled() && !AnyZoom());
    if (AnyZoom())
        Enable(IDC_IMPEDANCE_LABEL, false);
}

void VTCompositeChannelParametersPrprtDlg::RefreshCoupling() {
    const auto pages = Pages();
    if (pages.empty())
        return;
    const uint32_t first = pages.front()->Channel()->ConfiguredCoupling();
    uint32_t masks = 0;
    bool same = true;
    for (auto* p : pages) {
        same = same && p->Channel()->ConfiguredCoupling() == first;
        // The masks are joined over the pages, so AC from one channel and DC from another are
        // enough to enable the button.
        masks |= p->Channel()->GetCouplingMask();
    }
    if (same)
        ShowCoupling(first);
    else {
        SetDlgItemText(IDC_COUPLING, "--");
        CheckDlgButton(IDC_COUPLING, 0);
    }
    const bool both =
        (masks & kRangeFlagsAc) == kRangeFlagsAc && (masks & kRangeFlagsDc) == kRangeFlagsDc;
    Enable(IDC_COUPLING, both && !AnyZoom());
}

void VTCompositeChannelParametersPrprtDlg::RefreshRange() {
    CComboBox* combo = RangeCombo();
    if (combo == nullptr)
        return;
    // Emptied before the test for pages, so that no old ranges stay in the list when no card
    // channel is visible.
    combo->ResetContent();
    const auto pages = Pages();
    if (pages.empty())
        return;
    CComboBox* first = rangeComboOf(pages.front());
    for (int i = 0; first != nullptr && i < first->GetCount(); ++i) {
        const std::string text = first->GetLBText(i);
        // Offers only ranges that every page has: lists of 1 V, 2 V, 5 V and 2 V, 5 V leave 2 V
        // and 5 V, in the first page's order.
        const bool everywhere = std::all_of(pages.begin() + 1, pages.end(), [&](auto* p) {
            return findPrefix(rangeComboOf(p), text) >= 0;
        });
        // Only the text is stored. The range index may differ from channel to channel, so
        // OnRangeChange looks it up in each page's own combo.
        if (everywhere)
            combo->AddString(text.c_str());
    }
    const std::string current = currentText(first);
    const bool same = std::all_of(pages.begin(), pages.end(),
                                  [&](auto* p) { return currentText(rangeComboOf(p)) == current; });
    // Nothing is selected when the pages stand on different ranges.
    combo->SetCurSel(same && !current.empty() ? findPrefix(combo, current) : -1);
    if (AnyZoom()) {
        Enable(IDC_RANGE_COMBO, false);
        Enable(IDC_RANGE_LABEL, false);
    }
}

void VTCompositeChannelParametersPrprtDlg::RefreshOffset() {
    const auto pages = Pages();
    bool adjust = false;
    for (auto* p : pages)
        adjust = adjust || p->Channel()->Card()->HasOffsetAdjust();
    // With no adjustable card, or no pages at all, the offset controls are hidden and the
    // remembered percentage goes back to 0.
    if (!adjust) {
        ShowOffset(false);
        offsetPercent_ = 0;
        return;
    }
    ShowOffset(true);
    double ratio = 0;
    bool same = true;
    for (size_t i = 0; i < pages.size(); ++i) {
        const VTChannel* c = pages[i]->Channel();
        // Comparing offset to range, and not the offsets themselves, lets channels on different
        // ranges count as equal when their percentages match. The test avoids a division by zero.
        const double r =
            c->ConfiguredRange() > 0 ? c->GetConfiguredDcOffset() / c->ConfiguredRange() : 0;
        if (i == 0)
            ratio = r;
        else if (std::fabs(r - ratio) > 1e-12)
            same = false;
    }
    if (same) {
        // The percentage is counted against half the range, hence 200: a ratio of 0.25 is 50
        // percent. If no card gave limits, Reload's seeds still stand and the bounds become
        // -1000000 to 1000000, which hardly limits anything.
        offsetPercent_ = std::clamp(float(ratio * 200), std::min(offsetLow_, offsetHigh_),
                                    std::max(offsetLow_, offsetHigh_));
        SetDlgItemText(IDC_OFFSET_EDIT, percentText(offsetPercent_).c_str());
    } else {
        // If the ratios differ, at least one channel has an offset, so the box is checked although
        // no single number can be shown.
        CheckDlgButton(IDC_OFFSET_CHECK, 1);
        SetDlgItemText(IDC_OFFSET_EDIT, "");
    }
    const bool on = IsDlgButtonChecked(IDC_OFFSET_CHECK) != 0 && !AnyZoom();
    Enable(IDC_OFFSET_EDIT, on);
    Enable(IDC_OFFSET_SPIN, on);
}

void VTCompositeChannelParametersPrprtDlg::RefreshDirectAdc() {
    const auto pages = Pages();
    if (pages.empty())
        return;
    size_t on = 0;
    // Asks the channels themselves, unlike RefreshBox, which reads the boxes on their pages.
    for (auto* p : pages)
        on += p->Channel()->IsDirectAdc() ? 1 : 0;
    if (on == 0) {
        CheckDlgButton(IDC_DIRECT_ADC, BST_UNCHECKED);
        shownState_[IDC_DIRECT_ADC] = BST_UNCHECKED;
    } else {
        CheckDlgButton(IDC_DIRECT_ADC, on == pages.size() ? BST_CHECKED : BST_INDETERMINATE);
        shownState_[IDC_DIRECT_ADC] = on == pages.size() ? BST_CHECKED : BST_INDETERMINATE;
        // One channel in direct ADC mode is enough to lock the other input controls, even when the
        // box shows the third state.
        EnterDirectAdcState();
    }
    if (AnyZoom())
        Enable(IDC_DIRECT_ADC, false);
}

// Changes this page's controls only and writes nothing to a channel. Unchecked impedance means 50
// Ohm and checked coupling means AC, matching how the click handlers read them. The direct ADC box
// is not in the disabled list, so the user can switch the mode off again.
void VTCompositeChannelParametersPrprtDlg::EnterDirectAdcState() {
    SetDlgItemText(IDC_IMPEDANCE, "50 Ohm");
    CheckDlgButton(IDC_IMPEDANCE, 0);
    SetDlgItemText(IDC_COUPLING, "AC");
    CheckDlgButton(IDC_COUPLING, 1);
    for (UINT id : {IDC_FILTER, IDC_DIFF_INPUT, IDC_INVERT})
        CheckDlgButton(int(id), 0);
    for (UINT id : {IDC_IMPEDANCE, IDC_IMPEDANCE_LABEL, IDC_COUPLING, IDC_COUPLING_LABEL,
                    IDC_FILTER, IDC_DIFF_INPUT, IDC_INVERT, IDC_RANGE_COMBO, IDC_RANGE_LABEL,
                    IDC_OFFSET_EDIT, IDC_OFFSET_CHECK, IDC_OFFSET_SPIN})
        Enable(id, false);
}

void VTCompositeChannelParametersPrprtDlg::OnRangeChange() {
    CComboBox* combo = RangeCombo();
    if (combo == nullptr || combo->GetCurSel() < 0)
        return;
    const std::string text = combo->GetLBText(combo->GetCurSel());
    for (auto* page : Pages()) {
        CComboBox* own = rangeComboOf(page);
        const int index = findPrefix(own, text);
        // A page that does not offer this range keeps the one it has.
        if (index < 0)
            continue;
        page->Channel()->SetRangeIndex(int32_t(own->GetItemData(index)));
        page->Refresh();
    }
    // The offset percentage depends on the range, so it is worked out again, and coupling and
    // impedance are read back from the channels too.
    RefreshCoupling();
    RefreshImpedance();
    RefreshOffset();
}

void VTCompositeChannelParametersPrprtDlg::OnCouplingClicked() {
    const bool ac = IsDlgButtonChecked(IDC_COUPLING) != 0;
    // SetCoupling takes 2 for AC and 1 for DC.
    for (auto* page : Pages())
        page->SetCoupling(ac ? 2 : 1);
    // The pages' range lists are read again after the change, so the shared list follows them.
    RefreshRange();
    RefreshCoupling();
}

void VTCompositeChannelParametersPrprtDlg::OnImpedanceClicked() {
    // Checked stands for 1 MOhm and unchecked for 50 Ohm.
    const bool high = IsDlgButtonChecked(IDC_IMPEDANCE) != 0;
    for (auto* page : Pages())
        page->SetImpedance(high ? 1000000 : 50);
    RefreshRange();
    RefreshImpedance();
}

void VTCompositeChannelParametersPrprtDlg::ApplyBox(
    UINT id, void (VTChannelParametersPrprtDlg::*handler)()) {
    // A click on the third state clears the box for every channel (the box itself may have
    // moved on to checked).
    const bool wasMixed = shownState_[id] == BST_INDETERMINATE;
    if (wasMixed || IsDlgButtonChecked(int(id)) == BST_INDETERMINATE)
        CheckDlgButton(int(id), BST_UNCHECKED);
    const UINT state = IsDlgButtonChecked(int(id)) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
    for (auto* page : Pages()) {
        // Zoom channels are not written to, although RefreshBox still counts their boxes.
        if (!isCardChannel(page->Channel()))
            continue;
        // The handler takes no argument, so the page's own box has to hold the new state before it
        // is called.
        page->CheckDlgButton(int(id), state);
        (page->*handler)();
    }
    // Reads the boxes back, so if a page did not keep the state this one shows it. Invert is the
    // one box that a zoom channel does not disable.
    RefreshBox(id, id != IDC_INVERT);
}

void VTCompositeChannelParametersPrprtDlg::OnDiffInput() {
    ApplyBox(IDC_DIFF_INPUT, &VTChannelParametersPrprtDlg::OnDiffInput);
}
void VTCompositeChannelParametersPrprtDlg::OnFilter() {
    ApplyBox(IDC_FILTER, &VTChannelParametersPrprtDlg::OnFilter);
}
void VTCompositeChannelParametersPrprtDlg::OnInvert() {
    ApplyBox(IDC_INVERT, &VTChannelParametersPrprtDlg::OnInvert);
}

void VTCompositeChannelParametersPrprtDlg::OnDirectAdc() {
    ApplyBox(IDC_DIRECT_ADC, &VTChannelParametersPrprtDlg::OnDirectAdc);
    // Leaving the mode needs a full Reload, because EnterDirectAdcState disabled controls that
    // only Reload enables again.
    if (IsDlgButtonChecked(IDC_DIRECT_ADC) == BST_CHECKED)
        EnterDirectAdcState();
    else
        Reload();
    RefreshRange();
    // Counts the channels once more, so the page is locked again if one of them is still in direct
    // ADC mode.
    RefreshDirectAdc();
}

void VTCompositeChannelParametersPrprtDlg::OnOffsetCheck() {
    const bool on = IsDlgButtonChecked(IDC_OFFSET_CHECK) != 0;
    if (!on)
        SetDlgItemText(IDC_OFFSET_EDIT, "0.0");
    Enable(IDC_OFFSET_EDIT, on);
    Enable(IDC_OFFSET_SPIN, on);
    for (auto* page : Pages()) {
        if (!isCardChannel(page->Channel()))
            continue;
        // The page's check is set first, then its handler runs, as a click on that page would do.
        page->SetOffsetCheck(on ? 1 : 0);
        page->OnOffsetCheck();
    }
    RefreshOffset();
}

void VTCompositeChannelParametersPrprtDlg::WriteOffsetPercent(float percent) {
    offsetPercent_ =
        std::clamp(percent, std::min(offsetLow_, offsetHigh_), std::max(offsetLow_, offsetHigh_));
    for (auto* page : Pages()) {
        VTChannel* c = page->Channel();
        // All channels get the same percentage, not the same offset: 40 percent is 400 on a range
        // of 2000 and 100 on a range of 500. The result is rounded to a whole number.
        c->SetDcOffset(int32_t(std::lround(offsetPercent_ / 100.0 * c->ConfiguredRange() / 2)));
        page->Refresh();
    }
    // Shows the clamped value, so a typed percentage beyond the limits is visibly corrected.
    SetDlgItemText(IDC_OFFSET_EDIT, percentText(offsetPercent_).c_str());
}

LRESULT VTCompositeChannelParametersPrprtDlg::StepOffset(int delta) {
    const auto pages = Pages();
    if (delta == 0) {
        bool ok = false;
        const double typed =
            QString::fromStdString(GetDlgItemText(IDC_OFFSET_EDIT)).trimmed().toDouble(&ok);
        if (ok && std::isfinite(typed))
            WriteOffsetPercent(float(typed));
        return 1;
    }
    int32_t largest = INT32_MIN, smallest = INT32_MAX;
    double range = 2000;
    for (auto* p : pages) {
        largest = std::max(largest, p->Channel()->GetConfiguredDcOffset());
        smallest = std::min(smallest, p->Channel()->GetConfiguredDcOffset());
        range = p->Channel()->ConfiguredRange();
    }
    // Replaces the extreme starting values, which must not enter the sum below.
    if (pages.empty())
        largest = smallest = 0;
    // One step is a hundredth of half the range in whole millivolts, and at least 1 mV so
    // that small ranges still move.
    const int32_t step = std::max<int32_t>(1, int32_t(range / 2 / 100));
    // A negative delta raises the offset from the largest one, a positive delta lowers it from the
    // smallest. With a range of 2000 the step is 10, so a largest offset of 400 goes to 410, which
    // is 41 percent.
    const double offset = delta < 0 ? double(largest) + step : double(smallest) - step;
    // Converted to a percentage because WriteOffsetPercent clamps it and applies it to each
    // channel's own range. A range of 0 gives 0 percent instead of a division by zero.
    WriteOffsetPercent(range > 0 ? float(offset / (range / 2) * 100) : 0.0f);
    return 1;
}

} // namespace velotrace::dialogs
