// The decimated display: its time-base policy, the placing, hovering and editing of zoom
// windows, their bands and labels, and the end of a zoom display.

#include "scope/app/views/decimated_display.h"

#include "platform/ui/core/messages.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/gdi/gdi_objects.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/stepped_variable.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"

#include <algorithm>
#include <cmath>

namespace {
// The hook is a function-local static, built at the first call, so it can be set while other
// static objects are still being constructed. It returns a reference because VTSetZoomDialogHook
// writes the object that RunZoomDialog later reads. Until it is set it is an empty std::function,
// which tests false.
VTZoomDialogHook& zoomDialog() {
    static VTZoomDialogHook hook;
    return hook;
}
void refusedBeep() {
    zarn::ui::beepTone(1000, 100);
}
constexpr const char* kNoSignal = "There is no signal.\n You need to acquire signal first.";
constexpr const char* kTooMany = "\"Too many zooms are already open!\nClose one of the zoom "
                                 "displays and try again.\"";
} // namespace

void VTSetZoomDialogHook(VTZoomDialogHook hook) {
    zoomDialog() = std::move(hook);
}

VTDecDisplay::VTDecDisplay() {
    addCommand(kCmdDeepMemoryZoom, kCmdDeepMemoryZoom, [this](UINT) { OnDeepMemoryZoom(); });
}

VTDecDisplay::~VTDecDisplay() = default;

void VTDecDisplay::OnInitialUpdate() {
    VTDisplay::OnInitialUpdate();
    VTViewDocument* doc = ViewDocument();
    if (doc != nullptr && !doc->ChannelList().empty())
        VTGetViewLinks().displaysBar->RefreshPages(this);
}

// A new channel gets no trace here (hint 3); every other hint is the display's.
void VTDecDisplay::OnUpdate(CView* sender, LPARAM hint, CCmdTarget* object) {
    // Hint 3 also arrives through OnSystemUpdate, so the same filter stands in both methods and
    // has to be changed in both.
    if (hint != 3)
        VTDisplay::OnUpdate(sender, hint, object);
}

void VTDecDisplay::OnSystemUpdate(int32_t hint, VTObject* object) {
    if (hint != 3)
        VTDisplay::OnSystemUpdate(hint, object);
}

// ---- Time base

float VTDecDisplay::GetMinimumTimeBase() {
    // The first visible trace that has a channel supplies the sample period for the limit; the
    // other traces are not looked at.
    const VTTrace* first = nullptr;
    for (const auto& t : Traces())
        if (t->IsVisible() && t->Channel() != nullptr) {
            first = t.get();
            break;
        }
    if (first == nullptr)
        return 0.001f;
    const double interval = first->Channel()->SamplePeriod();
    const unsigned columns = GetHorizontalDivisions();
    const int width = GetPlotWidth();
    // Without columns, width or a sample period no limit can be worked out. Returning the current
    // time base makes "minimum > current" false in FitTimeBase and "current < minimum" false in
    // ZoomIn, so neither changes anything.
    if (columns == 0 || width <= 0 || !(interval > 0))
        return TimeBase().GetValue();
    VTSteppedVariable& tb = TimeBase();
    // The search below works on the live time base, so its value is kept here and put back before
    // returning. Callers may therefore step the time base and compare it with this result without
    // losing the step.
    const float kept = tb.GetValue();
    // One pixel per sample is the starting point. The division of the pixels is an integer one:
    // 1005 pixels over 10 columns give 100 pixels, and with a sample period of 1 us that is 100 us
    // per division.
    SetTimeBase(static_cast<float>(static_cast<unsigned>(width) / columns * interval));
    // Because of that rounding the first value can still be too small: 10 * 100 us / 1005 pixels
    // is about 0.995 us per pixel, less than the 1 us period, so it steps up. The guard ends the
    // search after 64 steps if stepping up does not reach the period.
    for (int guard = 0;
         guard < 64 && columns * static_cast<double>(tb.GetValue()) / width < interval; ++guard)
        tb.StepUp();
    const float minimum = tb.GetValue();
    // SetTimeBase only stores the value. The window length and start change in ApplyTimeBase,
    // which is not called here, so the trial values leave the shown window as it was.
    SetTimeBase(kept);
    return minimum;
}

// Raises the time base to the minimum when it has fallen below it, as after a widened plot or a
// new sample period, and does not lower it. An iconic frame is skipped, as its plot size says
// nothing about the size it will be restored to.
void VTDecDisplay::FitTimeBase() {
    if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && frame->IsIconic())
        return;
    const float minimum = GetMinimumTimeBase();
    if (minimum > TimeBase().GetValue()) {
        SetTimeBase(minimum);
        // Without recentring the centre argument is not read. ApplyTimeBase then scales the window
        // about time 0, so the trigger keeps its relative place unless the scroll limits move it.
        ApplyTimeBase(false, false, 0);
        VTGetViewLinks().displaysBar->UpdateTimeBase(this);
    }
}

void VTDecDisplay::ZoomOut(int) {
    VTSteppedVariable& tb = TimeBase();
    // The centre is taken before the step, since it has to describe the window the user still
    // sees.
    const double centre =
        GetWindowStart() + static_cast<double>(tb.GetValue()) * GetHorizontalDivisions() / 2;
    tb.StepUp();
    // The step is refused once four divisions would be longer than the data. With 1 ms of data 0.2
    // ms per division is allowed (0.8 ms), 0.5 ms is not (2 ms), and the step is taken back.
    if (4 * static_cast<double>(tb.GetValue()) > GetDataEnd() - GetDataStart()) {
        refusedBeep();
        tb.StepDown();
    }
    ApplyTimeBase(true, false, centre);
}

void VTDecDisplay::ZoomIn(int) {
    VTSteppedVariable& tb = TimeBase();
    const double centre =
        GetWindowStart() + static_cast<double>(tb.GetValue()) * GetHorizontalDivisions() / 2;
    tb.StepDown();
    // The limit is one sample per pixel instead of the base display's CanUseTimeBase.
    // GetMinimumTimeBase restores what it finds, so the stepped value is still in place for the
    // comparison and for StepUp.
    if (tb.GetValue() < GetMinimumTimeBase()) {
        refusedBeep();
        tb.StepUp();
    }
    ApplyTimeBase(true, false, centre);
}

int VTDecDisplay::OnZoomRect(int l, int, int r, int) {
    // A plot without width counts as one pixel wide, which keeps the divisions below defined.
    const int width = std::max(GetPlotWidth(), 1);
    // Pixels become times within the current window. With a window from -1 ms, 2 ms long and 1000
    // pixels wide, l = 250 and r = 750 give -0.5 ms and 0.5 ms, so 10 columns ask for 0.1 ms per
    // division. The vertical edges play no part.
    const float left = static_cast<float>(GetWindowStart() + GetWindowLength() * l / width);
    const float perDivision =
        (static_cast<float>(GetWindowStart() + GetWindowLength() * r / width) - left) /
        static_cast<float>(GetHorizontalDivisions());
    VTSteppedVariable& tb = TimeBase();
    int result = 0;
    if (perDivision >= GetMinimumTimeBase()) {
        SetTimeBase(perDivision);
    } else {
        // A rectangle too narrow for the minimum zooms in by a single step instead, if that step
        // is still allowed. The result is 3 only when this step was kept; a rectangle that fitted
        // and a refused step both give 0.
        tb.StepDown();
        if (tb.GetValue() < GetMinimumTimeBase())
            tb.StepUp();
        else
            result = 3;
    }
    // Half a window right of the left edge is the centre that makes the new window begin at the
    // rectangle's left edge. It is worked out from the value now stored, so it also suits the
    // stepped case.
    ApplyTimeBase(true, true,
                  left + static_cast<double>(tb.GetValue()) * GetHorizontalDivisions() / 2);
    VTGetViewLinks().displaysBar->UpdateTimeBase(this);
    return result;
}

int VTDecDisplay::OnZoomClick(int x, int) {
    VTSteppedVariable& tb = TimeBase();
    tb.StepUp();
    const double span = static_cast<double>(tb.GetValue()) * GetHorizontalDivisions();
    // The limit is twice as strict as in ZoomOut: with 1 ms of data 0.1 ms per division passes
    // (0.8 ms) and 0.2 ms does not (1.6 ms). A refusal returns 0 without a beep and before
    // ApplyTimeBase, so the window stays as it was.
    if (8 * static_cast<double>(tb.GetValue()) > GetDataEnd() - GetDataStart()) {
        tb.StepDown();
        return 0;
    }
    const double start = std::max(XToTime(x) - span / 2, GetDataStart());
    ApplyTimeBase(false, false, start + span / 2);
    VTGetViewLinks().displaysBar->UpdateTimeBase(this);
    return 5;
}

void VTDecDisplay::DrawTraces(CDC* dc) {
    VTDisplay::DrawTraces(dc);
    // The fit follows the drawing, so a time base it raises becomes visible with the repaint that
    // ApplyTimeBase asks for.
    FitTimeBase();
}

void VTDecDisplay::OnSize(UINT type, int cx, int cy) {
    const int before = GetPlotWidth();
    VTDisplay::OnSize(type, cx, cy);
    // Only the width enters the minimum time base, so a change of height alone needs no fit.
    if (GetPlotWidth() != before)
        FitTimeBase();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// ---- Zoom items

bool VTDecDisplay::InUse(int i) const {
    // A slot is taken by its zoom display or by being selected. A window being placed has no
    // display yet and is held by the selection alone, so setting selected_ to -1 frees it.
    return items_[static_cast<size_t>(i)].zoomDisplay != nullptr || i == selected_;
}

VTZoomItem* VTDecDisplay::GetSelectedZoomItem() {
    return selected_ >= 0 && selected_ < 4 ? &items_[static_cast<size_t>(selected_)] : nullptr;
}

// Dropping the selection gives the slot back, as it has no zoom display. The times left in it do
// not matter: OnDeepMemoryZoom writes them anew when the slot is used again.
void VTDecDisplay::CancelZoomPlacement() {
    if (!placing_)
        return;
    selected_ = -1;
    placing_ = false;
}

// The command works as a switch: a second call during a placement cancels it. Otherwise it takes
// the lowest free slot and starts a placement, which OnMouseMove moves along and OnLButtonUp ends
// with the dialog.
void VTDecDisplay::OnDeepMemoryZoom() {
    if (placing_) {
        CancelZoomPlacement();
        return;
    }
    VTViewDocument* doc = ViewDocument();
    if (doc == nullptr || doc->StateWord() == 0) {
        zarn::ui::messageBox(nullptr, kNoSignal, "Velotrace", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The selection is cleared before the search because InUse counts a selected slot as taken; a
    // slot merely held by it would otherwise be missed.
    selected_ = -1;
    int free = -1;
    for (int i = 0; i < 4 && free < 0; ++i)
        if (!InUse(i))
            free = i;
    if (free < 0) {
        zarn::ui::messageBox(nullptr, kTooMany, "Velotrace", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The window starts in the middle of the plot, so it can be drawn before the first mouse move
    // arrives.
    placingPosition_ = {GetPlotWidth() / 2, GetPlotHeight() / 2};
    placing_ = true;
    VTZoomItem& item = items_[static_cast<size_t>(free)];
    item.zoomDisplay = nullptr;
    item.start = XToTime(placingPosition_.x);
    item.end = XToTime(placingPosition_.x + 10);
    item.trigger = item.start;
    selected_ = free;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTDecDisplay::OnMouseMove(UINT flags, POINT pt) {
    if (placing_) {
        placingPosition_ = pt;
        if (VTZoomItem* item = GetSelectedZoomItem()) {
            // The window reaches 10 pixels to each side of the pointer, so its length in time
            // depends on the time base: with 1 ms across 1000 pixels it is 20 us long.
            item->start = XToTime(pt.x - 10);
            item->end = XToTime(pt.x + 10);
            item->trigger = item->start;
        }
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
    } else {
        // Outside a placement the pointer selects what it is over. Leaving a window clears the
        // selection, but not while the dialog is open, since the selection may be all that keeps
        // the edited slot in use.
        const int hit = ZoomItemAt(pt.x, pt.y);
        if (hit >= 0 && InUse(hit)) {
            selected_ = hit;
            if (m_hWnd != nullptr)
                Invalidate(FALSE);
        } else if (hit < 0 && selected_ >= 0 && !dialogOpen_) {
            selected_ = -1;
            if (m_hWnd != nullptr)
                Invalidate(FALSE);
        }
    }
    VTDisplay::OnMouseMove(flags, pt);
}

void VTDecDisplay::OnMouseLeave() {
    // A window being placed or edited stays marked.
    if (!placing_ && !dialogOpen_)
        selected_ = -1;
    VTDisplay::OnMouseLeave();
}

// A zoom window wins over everything the base class tests. *item is not written in that case; the
// window's index comes from ZoomItemAt or GetSelected.
int VTDecDisplay::HitTest(int x, int y, intptr_t* item) {
    if (ZoomItemAt(x, y) >= 0)
        return kHitZoomItem;
    return VTDisplay::HitTest(x, y, item);
}

// Runs the hook for one slot, with dialogOpen_ protecting the selection meanwhile. Cancelling
// resets a slot that has no zoom display; a window that already has one keeps its times and
// display.
void VTDecDisplay::RunZoomDialog(int item) {
    dialogOpen_ = true;
    const VTZoomDialogHook& hook = zoomDialog();
    const int answer = hook ? hook(*this, item) : IDCANCEL;
    dialogOpen_ = false;
    if (answer == IDCANCEL && item >= 0 && items_[static_cast<size_t>(item)].zoomDisplay == nullptr)
        items_[static_cast<size_t>(item)] = VTZoomItem{};
    // From here on only zoomDisplay keeps the slot in use. A new window therefore survives an
    // accepted dialog only if the hook has set its display.
    selected_ = -1;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTDecDisplay::OnLButtonUp(UINT flags, POINT pt) {
    VTDisplay::OnLButtonUp(flags, pt);
    if (!placing_)
        return;
    // Placing ends before the dialog runs, so mouse moves handled while it is open no longer drag
    // the window along.
    placing_ = false;
    RunZoomDialog(selected_);
}

LRESULT VTDecDisplay::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDBLCLK: {
        // Each half is cast to a signed 16-bit number, since client coordinates can be negative:
        // 0xFFF60014 means x = 20, y = -10, not y = 65526.
        const POINT pt{static_cast<int16_t>(lParam & 0xFFFF),
                       static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
        const int hit = ZoomItemAt(pt.x, pt.y);
        if (hit >= 0 && InUse(hit)) {
            selected_ = hit;
            RunZoomDialog(hit);
        }
        break;
    }
    case WM_CONTEXTMENU:
        CancelZoomPlacement();
        break;
    default:
        break;
    }
    return VTDisplay::WindowProc(msg, wParam, lParam);
}

std::string VTDecDisplay::LabelOf(const VTZoomItem& item) const {
    return item.zoomDisplay != nullptr ? item.zoomDisplay->GetFrameTitle() : std::string();
}

// An empty label is measured as "T", so a window without a title still gets a band of text height.
// The lower bound of 10 also covers a missing device context.
int VTDecDisplay::LabelHeight(CDC* dc, const std::string& text) const {
    const int h = dc != nullptr
                      ? dc->GetTextExtent(text.empty() ? "T" : text.c_str(),
                                          static_cast<int>(text.empty() ? 1 : text.size()))
                            .cy
                      : 0;
    return std::max(h, 10);
}

// Returns the lowest slot hit, or -1. A hit is the centre line within 4 pixels at any height, or
// the label strip at the bottom anywhere between start and end; where windows overlap, the lower
// index wins.
int VTDecDisplay::ZoomItemAt(int x, int y) {
    CClientDC dc(this);
    // Only windows in use are hit: a free one would stand at the trigger.
    for (int i = 0; i < 4; ++i) {
        if (!InUse(i))
            continue;
        const VTZoomItem& item = items_[static_cast<size_t>(i)];
        const int marker = TimeToX((item.start + item.end) / 2);
        if (std::abs(x - marker) <= 4)
            return i;
        const int m = LabelHeight(m_hWnd != nullptr ? &dc : nullptr, LabelOf(item));
        const double t = XToTime(x);
        if (y >= GetPlotHeight() - m && item.start <= t && t <= item.end)
            return i;
    }
    return -1;
}

// True when either end lies in the shown window, edges included, or when the item spans it
// completely, which neither end alone would show.
bool VTDecDisplay::ItemOnScreen(const VTZoomItem& item) const {
    const double ws = GetWindowStart(), we = GetWindowEnd();
    return (item.start >= ws && item.start <= we) || (item.end >= ws && item.end <= we) ||
           (item.start <= ws && item.end >= we);
}

bool VTDecDisplay::AnyItemOnScreen() const {
    for (int i = 0; i < 4; ++i)
        if (InUse(i) && ItemOnScreen(items_[static_cast<size_t>(i)]))
            return true;
    return false;
}

void VTDecDisplay::DrawCursors(CDC* dc) {
    VTDisplay::DrawCursors(dc);
    if (dc == nullptr)
        return;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->GetTextColor();
    const int w = GetPlotWidth(), h = GetPlotHeight();
    // Labels of windows off the screen are stacked from the top, with a row count for each side.
    int rightLabels = 0, leftLabels = 0;
    for (int i = 0; i < 4; ++i) {
        if (!InUse(i))
            continue;
        const VTZoomItem& item = items_[static_cast<size_t>(i)];
        const bool selected = i == selected_;
        // The exclusive or flips all three colour bytes, so a selected band contrasts with the
        // background: black 0x000000 becomes 0xFFFFFF, with the label in the background colour on
        // it.
        COLORREF text = selected ? GetBackgroundColor() : 0xFFFFFF;
        const COLORREF band = selected ? GetBackgroundColor() ^ 0xFFFFFF : GetGridColor();
        const std::string label = LabelOf(item);
        const int x1 = TimeToX(item.start), x2 = TimeToX(item.end);
        RECT textRect{};
        bool drawText = false;
        if (ItemOnScreen(item)) {
            const int u = LabelHeight(dc, label);
            textRect = RECT{x1, h - u, x2, h};
            CBrush brush;
            brush.CreateSolidBrush(band);
            // The centre line is one pixel wide. The std::max matters because integer division
            // rounds towards zero: for x1 + x2 = 0 both edges would come out as 0 and the line
            // would vanish.
            const RECT line{(x1 + x2 - 1) / 2, 0,
                            std::max((x1 + x2 + 1) / 2, (x1 + x2 - 1) / 2 + 1), h};
            dc->FillRect(&line, &brush);
            const RECT fill{std::max(x1, 0), h - u, std::min(x2, w), h};
            dc->FillRect(&fill, &brush);
            drawText = true;
            if (x1 < 0 || x2 > w) {
                // A band cut by an edge keeps its label inside what is visible.
                const int vl = std::max(x1, 0), vr = std::min(x2, w);
                const int tw = dc->GetTextExtent(label.c_str(), int(label.size())).cx;
                const int th = std::max(LabelHeight(dc, label) * 9 / 8, 10);
                // q moves the label towards the end that is not cut. For x1 = -100, x2 = 300 and w
                // = 1000 it is -800 / -600 = 1.33, so L is 400; with a label 60 wide the rectangle
                // is then limited to 240..300, the right end of the visible part.
                const double q = double(x1 + x2 - w) / double(x2 - w - x1);
                double L = vl, R = vr;
                if (q > 0)
                    L = vl + q * (vr - vl);
                else
                    R = vr + q * (vr - vl);
                textRect = RECT{std::min(int(L), vr - tw), h - th, std::max(int(R), vl + tw), h};
                // The label is left out where too little band remains: with w = 1000 and a label
                // 60 wide the visible part must end at 60 or later and begin at 880 or earlier.
                drawText = tw <= vr && vl <= w - 2 * tw;
            }
        } else if (item.zoomDisplay != nullptr) {
            text = GetBackgroundColor() ^ 0xFFFFFF;
            // Rows are an eighth higher than the text: a height of 16 gives 18, so the second
            // label on a side fills 18..36. The 12 pixel margin leaves room for the arrow.
            const int th = std::max(LabelHeight(dc, label) * 9 / 8, 10);
            const int tw = dc->GetTextExtent(label.c_str(), int(label.size())).cx;
            const bool right = item.start > GetWindowEnd();
            const int k = right ? rightLabels++ : leftLabels++;
            textRect = right ? RECT{w - tw - 12, k * th, w - 12, (k + 1) * th}
                             : RECT{12, k * th, tw + 12, (k + 1) * th};
            // The edge arrow points where the window lies.
            CPen pen;
            pen.CreatePen(PS_SOLID, 1, text);
            CPen* old = dc->SelectObject(&pen);
            const int y = (2 * k + 1) * th / 2;
            const int tip = right ? w - 2 : 2, back = right ? w - 10 : 10;
            dc->MoveTo(back, y);
            dc->LineTo(tip, y);
            dc->MoveTo(back + (right ? 3 : -3), y - 3);
            dc->LineTo(tip, y);
            // LineTo leaves out its last pixel, so this stroke aims at y + 4 to end level with the
            // one that started at y - 3.
            dc->LineTo(back + (right ? 3 : -3), y + 4);
            // The old pen goes back before the local one is destroyed, as GDI must not delete a
            // pen that is still selected.
            dc->SelectObject(old);
            drawText = true;
        }
        if (drawText && !label.empty()) {
            dc->SetTextColor(text);
            dc->DrawText(label.c_str(), int(label.size()), &textRect,
                         DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        }
    }
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
}

void VTDecDisplay::DrawTriggerMarker(CDC* dc, int x0) {
    if (!AnyItemOnScreen()) {
        VTDisplay::DrawTriggerMarker(dc, x0);
        return;
    }
    // Raised above the zoom labels.
    const int h = GetPlotHeight() - 10;
    dc->MoveTo(x0 + 8, h - 5);
    dc->LineTo(x0 + 8, h - 15);
    const POINT bar[4] = {{x0 + 3, h - 12}, {x0 + 3, h - 15}, {x0 + 13, h - 15}, {x0 + 13, h - 12}};
    dc->Polyline(bar, 4);
    dc->MoveTo(x0 + 6, h - 5);
    dc->LineTo(x0 + 11, h - 5);
}
