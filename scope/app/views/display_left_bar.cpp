/*
 * Paints the strip beside the plot and lets the mouse move and switch the trigger marks on it.
 * Clock and resolution lines stand at the top, trace labels sit at each trace's zero level, and
 * marks line the right edge. Moving the pointer sets hovered_, a position in the document's list
 * of marks; a press turns that into a drag, and further moves write the level back to the
 * document. The list is fetched anew for each event, so a remembered position is checked against
 * its size before use. Double click and the context menu set the slope.
 */
#include "scope/app/views/display_left_bar.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/app_font.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/display_math.h"
#include "scope/app/views/vt_display.h"

#include <QEvent>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <utility>

std::vector<std::string> VTDisplayBarLeft::HeaderLines(double periodNs, bool externalClock,
                                                       bool referenceClock, bool superRes,
                                                       int resolutionBits, int superResFactor) {
    std::vector<std::string> lines;
    // A period of 0 means that no rate is known, and the division is skipped. A period of 4 ns
    // gives 250000000 samples a second.
    if (periodNs != 0)
        lines.push_back(FormatAutoPrecision(1e9 / periodNs, "S/s"));
    // The external clock takes precedence when both flags are set.
    if (externalClock)
        lines.emplace_back("Ext Clk");
    else if (referenceClock)
        lines.emplace_back("Ref Clk");
    if (superRes) {
        // The added bits are the base 2 logarithm of the factor, rounded up: 8 bits with a factor
        // of 16 show as 12, and a factor of 10 also adds 4. A factor of 1 or less adds none.
        const int extra =
            superResFactor > 1 ? static_cast<int>(std::ceil(std::log2(superResFactor))) : 0;
        char text[32];
        std::snprintf(text, sizeof text, "%d bits", resolutionBits + extra);
        lines.emplace_back(text);
    }
    return lines;
}

std::vector<std::string> VTDisplayBarLeft::LabelLines(const std::string& name, int recordCount,
                                                      bool allRecords, int shownRecord) {
    // The result has three entries in every case, as OnPaint indexes them without looking at the
    // size. With a single record the last two stay blank.
    std::vector<std::string> lines{name, "", ""};
    if (recordCount > 1) {
        char text[32];
        if (allRecords)
            lines[1] = "All of";
        else {
            // Records count from zero, so record 0 of 5 reads "1 of" above "5".
            std::snprintf(text, sizeof text, "%d of", shownRecord + 1);
            lines[1] = text;
        }
        std::snprintf(text, sizeof text, "%d", recordCount);
        lines[2] = text;
    }
    return lines;
}

namespace {
// The mouse leaving the bar ends a drag and drops the hovered mark.
class BarLeaveFilter : public QObject {
public:
    BarLeaveFilter(QObject* parent, VTDisplayBarLeft* bar, HWND window)
        : QObject(parent), bar_(bar), window_(window) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // The handle is looked up first, so bar_ is called only while the window still exists and
        // still belongs to this bar.
        if (e->type() == QEvent::Leave && IsWindow(window_) && CWnd::FromHandle(window_) == bar_)
            bar_->OnMouseLeave();
        // Returning false lets the widget handle the event as usual.
        return false;
    }

private:
    VTDisplayBarLeft* bar_;
    HWND window_;
};
} // namespace

VTDisplayBarLeft::VTDisplayBarLeft() {
    // Both slope commands arrive at SetSlope, which tells them apart by id.
    addCommand(kPositiveSlope, kNegativeSlope, [this](UINT id) { SetSlope(id); });
}

BOOL VTDisplayBarLeft::Create(VTChildFrm* frame, QWidget* host) {
    frame_ = frame;
    if (!CWnd::Create("AfxWnd", "LeftBar", WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, 400}, frame,
                      kBarId))
        return FALSE;
    if (widget() == nullptr)
        return FALSE;
    widget()->setParent(host);
    widget()->setFixedWidth(kWidth);
    // Without tracking, Qt reports moves only while a button is held, and marks could not be found
    // by hovering.
    widget()->setMouseTracking(true);
    // The widget is the filter's parent and deletes it, so no pointer to it is kept.
    widget()->installEventFilter(new BarLeaveFilter(widget(), this, m_hWnd));
    widget()->show();
    return TRUE;
}

void VTDisplayBarLeft::OnMouseLeave() {
    dragging_ = false;
    grabOffset_ = 0;
    if (hovered_ >= 0 && widget() != nullptr)
        widget()->unsetCursor();
    hovered_ = -1;
    Invalidate(FALSE);
}

// This setter and the three below return whether the value changed, so a caller can tell if a
// repaint is needed.
bool VTDisplayBarLeft::SetSamplePeriod(double ns) {
    if (ns == samplePeriod_)
        return false;
    samplePeriod_ = ns;
    return true;
}
bool VTDisplayBarLeft::SetExternalClock(bool on) {
    // std::exchange stores the new value and returns the old one for the comparison.
    return std::exchange(externalClock_, on) != on;
}
bool VTDisplayBarLeft::SetReferenceClock(bool on) {
    return std::exchange(referenceClock_, on) != on;
}
bool VTDisplayBarLeft::SetSuperRes(bool on) {
    return std::exchange(superRes_, on) != on;
}

// The pointer is not owned, so it must be dropped before the trace goes away.
void VTDisplayBarLeft::OnTraceRemoved(VTTrace* trace) {
    if (selectedTrace_ == trace)
        selectedTrace_ = nullptr;
}

void VTDisplayBarLeft::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    if (display == nullptr) {
        dc.FillSolidRect(&client, RGB(0, 0, 0x46));
        return;
    }
    // Off screen first, then one copy.
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&dc) ||
        !bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height()))
        return;
    CBitmap* oldBitmap = memory.SelectObject(&bitmap);
    const COLORREF background = display->GetBackgroundColor();
    memory.FillSolidRect(&client, background);
    memory.SetBkMode(TRANSPARENT);

    CFont bold;
    bold.CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, VTAppFontFamily());
    CFont* oldFont = memory.SelectObject(&bold);
    // The text takes the complement of the background, so it stays readable when the background is
    // very dark or very light.
    memory.SetTextColor(background ^ 0xFFFFFF);
    VTViewDocument* doc = display->ViewDocument();
    const int bits = doc != nullptr ? doc->SampleResolutionBits() : 0;
    const int factor = doc != nullptr ? doc->SuperResFactor() : 1;
    // Each line is 12 pixels high and the next starts 17 lower: 5 to 17, then 22 to 34.
    RECT line{0, 5, client.Width(), 17};
    for (const std::string& text :
         HeaderLines(samplePeriod_, externalClock_, referenceClock_, superRes_, bits, factor)) {
        memory.DrawText(text, &line, DT_CENTER | DT_SINGLELINE);
        line.top += 17;
        line.bottom += 17;
    }

    CFont plain;
    plain.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, VTAppFontFamily());
    memory.SelectObject(&plain);
    // b is half the text height, rounded up, and centres the first line on the zero level; lines
    // follow at one and a half times b. A height of 13 gives b = 7 and step = 10, so the name
    // spans y0 - 7 to y0 + 3.
    const int b = (memory.GetTextExtent("Ch 1").cy + 1) / 2;
    const int step = 3 * b / 2;
    // The bar and the display's plot share the frame's top edge.
    for (const auto& owned : display->Traces()) {
        VTTrace* t = owned.get();
        VTChannel* c = t->Channel();
        if (c == nullptr || !t->IsVisible())
            continue;
        const int y0 = t->UnitsToY(0);
        memory.SetTextColor(c->GetColor());
        const std::vector<std::string> lines =
            LabelLines(c->GetName(), c->GetRecordCount(), t->GetRecord() < 0, t->GetRecord());
        for (int i = 0; i < 3; ++i) {
            // The 24 pixels on the right are left free for the trigger marks.
            RECT r{0, y0 - b + i * step, client.Width() - 24, y0 - b + (i + 1) * step};
            const bool inverted =
                i == 0 && c->Invert() && (c->Type == kChannelHardware || c->Type == kChannelZoom);
            // The name of an inverted channel is shown in reverse, background colour on trace
            // colour. The text colour is set back after each line, so the record lines are not
            // affected.
            if (inverted) {
                memory.FillSolidRect(&r, c->GetColor());
                memory.SetTextColor(background);
            }
            memory.DrawText(lines[static_cast<size_t>(i)], &r, DT_CENTER | DT_SINGLELINE);
            memory.SetTextColor(c->GetColor());
        }
    }
    // Trigger marks at the right edge, in the colour of their source's trace.
    const int w = kWidth;
    if (doc != nullptr) {
        int k = 0;
        for (const VTViewDocument::TriggerMark& m : doc->TriggerMarks()) {
            // Skipped marks are counted too, so the index agrees with hovered_, which OnMouseMove
            // counts in the same way.
            const int index = k++;
            VTTrace* t = m.source != nullptr ? display->FindTrace(m.source) : nullptr;
            if (t == nullptr || !t->IsVisible())
                continue;
            const int y = MarkY(t, m.level);
            CPen thin(PS_SOLID, 1, m.source->GetColor());
            CPen* oldPen = memory.SelectObject(&thin);
            const POINT triangle[] = {{w - 8, y - 3}, {w - 3, y}, {w - 8, y + 3}, {w - 8, y - 3}};
            memory.Polyline(triangle, 4);
            memory.MoveTo(w - 8, y);
            memory.LineTo(w - 15, y);
            CPen wide(PS_SOLID, 2, m.source->GetColor());
            memory.SelectObject(&wide);
            if (m.condition == 1 || m.condition == 0) {
                // Screen y grows downwards, so s = 1 starts the step low on the left and ends it
                // high on the right; -1 mirrors it. Other conditions get no step.
                const int s = m.condition == 1 ? 1 : -1;
                const POINT glyph[] = {{w - 24, y + 5 * s},
                                       {w - 20, y + 5 * s},
                                       {w - 15, y - 5 * s},
                                       {w - 11, y - 5 * s}};
                memory.Polyline(glyph, 4);
            }
            // Both pens end with this pass of the loop, so the original one must be back in the DC
            // by now.
            memory.SelectObject(oldPen);
            if (index == hovered_) {
                RECT frame{w - 25, y - 8, w, y + 12};
                memory.DrawEdge(&frame, dragging_ ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
            }
        }
    }
    memory.SelectObject(oldFont);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(oldBitmap);
}

// Turns a level in percent into a y position with the same arithmetic as
// VTDisplay::DrawTriggerLevels, so that mark and line stay level; change both together. With a
// header range of 400 the range is 200000; a level of 25 and a DC offset of 10 give 50000 - 10000
// = 40000, or -60000 when the polarity is 0.
int VTDisplayBarLeft::MarkY(const VTTrace* trace, double level) {
    VTChannel* c = trace->Channel();
    const int64_t range = static_cast<int64_t>(c->HeaderRange() * 500);
    const int64_t offset = int64_t{c->GetDcOffset()} * 1000;
    const int64_t span = c->Invert() ? -range : range;
    if (c->Polarity() == 0)
        level = -level;
    const int64_t amount = static_cast<int64_t>(level * static_cast<double>(range) / 100) - offset;
    const int32_t code = VTRescaleInt64(c->Resolution(), amount, span, offset, 0);
    return trace->SampleToY(code, c->Resolution());
}

// While dragging, a move changes the trigger level and returns early; otherwise it looks for the
// mark under the pointer.
void VTDisplayBarLeft::OnMouseMove(UINT, POINT pt) {
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    VTViewDocument* doc = display != nullptr ? display->ViewDocument() : nullptr;
    if (doc == nullptr)
        return;
    const std::vector<VTViewDocument::TriggerMark> marks = doc->TriggerMarks();
    if (dragging_ && hovered_ >= 0 && static_cast<size_t>(hovered_) < marks.size()) {
        const VTViewDocument::TriggerMark& m = marks[static_cast<size_t>(hovered_)];
        VTTrace* t = m.source != nullptr ? display->FindTrace(m.source) : nullptr;
        if (t == nullptr)
            return;
        // The level whose mark lies under the pointer (marks move monotonically with it).
        const int want = pt.y + grabOffset_;
        double low = -1000, high = 1000;
        // Whether a higher level lies higher on the screen depends on inversion and polarity, so
        // the direction is measured at the two ends.
        const bool rising = MarkY(t, high) < MarkY(t, low);
        for (int i = 0; i < 60; ++i) {
            const double mid = (low + high) / 2;
            const bool above = MarkY(t, mid) < want;
            // If levels rise up the screen and the middle one lies above the wanted y, it is too
            // high and becomes the upper bound; in the other direction it becomes the lower one.
            // Sixty halvings narrow the 2000 wide interval to the limits of a double.
            if (above == rising)
                high = mid;
            else
                low = mid;
        }
        // The document is addressed by the mark's own index, not by its position in the list.
        doc->SetTriggerLevel(m.index, (low + high) / 2);
        display->Invalidate(FALSE);
        // Painting at once lets the line in the plot follow the drag.
        display->UpdateWindow();
        doc->RefreshTriggerPage(m.index);
        Invalidate(FALSE);
        return;
    }
    int hit = -1;
    if (pt.x >= kWidth - 24) {
        int k = 0;
        for (const VTViewDocument::TriggerMark& m : marks) {
            const int index = k++;
            VTTrace* t = m.source != nullptr ? display->FindTrace(m.source) : nullptr;
            if (t == nullptr || !t->IsVisible())
                continue;
            const int y = MarkY(t, m.level);
            // The first mark in the list within 7 pixels wins when several overlap.
            if (std::abs(y - pt.y) < 8) {
                hit = index;
                grabOffset_ = y - pt.y;
                break;
            }
        }
    }
    // Cursor and repaint are touched only when the hovered mark changes, not on each move.
    if (hit != hovered_) {
        hovered_ = hit;
        // A mark under the pointer can be moved up and down.
        if (widget() != nullptr) {
            if (hit >= 0)
                widget()->setCursor(Qt::SizeVerCursor);
            else
                widget()->unsetCursor();
        }
        Invalidate(FALSE);
    }
}

void VTDisplayBarLeft::OnLButtonDown(UINT, POINT) {
    if (hovered_ >= 0) {
        dragging_ = true;
        Invalidate(FALSE);
    }
}

void VTDisplayBarLeft::OnLButtonUp(UINT, POINT) {
    dragging_ = false;
    grabOffset_ = 0;
    Invalidate(FALSE);
}

void VTDisplayBarLeft::OnLButtonDblClk(UINT, POINT) {
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    VTViewDocument* doc = display != nullptr ? display->ViewDocument() : nullptr;
    if (doc == nullptr || hovered_ < 0)
        return;
    const std::vector<VTViewDocument::TriggerMark> marks = doc->TriggerMarks();
    if (static_cast<size_t>(hovered_) >= marks.size())
        return;
    const VTViewDocument::TriggerMark& m = marks[static_cast<size_t>(hovered_)];
    // Condition 1 becomes 0, and any other value becomes 1.
    doc->SetTriggerCondition(m.index, m.condition != 1 ? 1 : 0);
    doc->RefreshTriggerPage(m.index);
    Invalidate(FALSE);
}

bool VTDisplayBarLeft::BuildSlopeMenu(CMenu& menu) {
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    VTViewDocument* doc = display != nullptr ? display->ViewDocument() : nullptr;
    if (doc == nullptr || hovered_ < 0)
        return false;
    const std::vector<VTViewDocument::TriggerMark> marks = doc->TriggerMarks();
    if (static_cast<size_t>(hovered_) >= marks.size())
        return false;
    // The mark is remembered apart from hovered_, because the pointer leaving the bar for the menu
    // resets that to -1 before the command arrives.
    menuTrigger_ = hovered_;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kPositiveSlope, "Positive Slope");
    menu.AppendMenu(MF_STRING, kNegativeSlope, "Negative Slope");
    menu.CheckMenuRadioItem(kPositiveSlope, kNegativeSlope,
                            marks[static_cast<size_t>(hovered_)].condition == 1 ? kPositiveSlope
                                                                                : kNegativeSlope,
                            MF_BYCOMMAND);
    return true;
}

void VTDisplayBarLeft::OnContextMenu(CWnd*, POINT screen) {
    CMenu menu;
    // With no mark under the pointer there is nothing to set, and no menu opens.
    if (!BuildSlopeMenu(menu))
        return;
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
    Invalidate(FALSE);
}

void VTDisplayBarLeft::SetSlope(UINT id) {
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    VTViewDocument* doc = display != nullptr ? display->ViewDocument() : nullptr;
    if (doc == nullptr || menuTrigger_ < 0)
        return;
    const std::vector<VTViewDocument::TriggerMark> marks = doc->TriggerMarks();
    // The list may have become shorter while the menu was open; the choice is then dropped.
    if (static_cast<size_t>(menuTrigger_) < marks.size()) {
        const size_t index = marks[static_cast<size_t>(menuTrigger_)].index;
        doc->SetTriggerCondition(index, id == kPositiveSlope ? 1 : 0);
        doc->RefreshTriggerPage(index);
    }
    Invalidate(FALSE);
}
