/*
 * Draws a scope display's status bar by hand. Text, colours and cursor readouts are asked of the
 * view anew at each drawing, while the pane rectangles and the last status flags stay from one
 * drawing to the next. OnPaint draws all the panes; the idle update redraws the cursor panes each
 * time but the state pane only when the flags differ. The first three panes have fixed places that
 * layout() sets once, and the cursor panes follow to their right, as wide as their text.
 */
#include "scope/app/shell/frame/status_bar.h"

#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/system_services.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/shell/frame/frame_app.h"
#include "scope/app/shell/frame/frame_rules.h"
#include "scope/app/shell/frame/watch_bar.h"

#include <algorithm>

namespace {
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(255, 255, 255);

// A sunken outer edge: dark at the top and left, light at the bottom and right.
void sunkenEdge(CDC* dc, const CRect& r) {
    dc->FillSolidRect(r.left, r.top, r.Width(), 1, kShadow);
    dc->FillSolidRect(r.left, r.top, 1, r.Height(), kShadow);
    // The light lines are drawn last, so they take the two corners they share with the dark ones,
    // at the bottom left and the top right.
    dc->FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, kHighlight);
    dc->FillSolidRect(r.right - 1, r.top, 1, r.Height(), kHighlight);
}

CRect inner(const CRect& r) {
    return CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
}

// The mask keeps the top byte zero, as a COLORREF made of red, green and blue has it: 0x00102030
// gives 0x00EFDFCF.
COLORREF inverted(COLORREF c) {
    return ~c & 0xFFFFFFu;
}
} // namespace

VTStatusBar::VTStatusBar() = default;
VTStatusBar::~VTStatusBar() = default;

// The view is looked up at each call, so the panes follow a change of the active view. The search
// ends at the nearest frame above the bar; the result is null when that frame's active view does
// not implement VTStatusBarView.
VTStatusBarView* VTStatusBar::view() const {
    if (View != nullptr)
        return View;
    for (CWnd* p = GetParent(); p != nullptr; p = p->GetParent()) {
        if (auto* frame = dynamic_cast<CFrameWnd*>(p))
            return dynamic_cast<VTStatusBarView*>(frame->GetActiveView());
    }
    return nullptr;
}

// The drawing methods take only the family from this font; the height of 14 and the weight of 700
// are fixed there.
QFont VTStatusBar::paneFont() const {
    const QFont* app = vtAppFont();
    QFont f = Font ? *Font : (app != nullptr ? *app : QFont());
    return f;
}

// Works once: as soon as the state pane has an area, later calls change nothing, even after a
// resize. A client height of 3 or less leaves the pane empty, and layoutHeight_ then puts off the
// next try until the height has grown. At a height of 22 the state pane becomes 3 to 78 across and
// 3 to 22 down.
void VTStatusBar::layout() {
    CRect c;
    GetClientRect(&c);
    if (!state_.IsRectEmpty() || c.bottom <= layoutHeight_)
        return;
    layoutHeight_ = c.bottom;
    state_ = CRect(c.left + 3, c.top + 3, c.left + 78, c.bottom);
    timeBase_ = CRect(c.left + 84, c.top + 3, c.left + 194, c.bottom);
    // With Precision 0 the pane spans 200 to 300, with 4 it spans 200 to 320. Precision counts
    // only if it is set before the layout is made.
    position_ = CRect(c.left + 200, c.top + 3, c.left + 300 + 5 * Precision, c.bottom);
}

void VTStatusBar::SetPaneFlags(uint32_t flags) {
    if (m_hWnd == nullptr || flags == flags_)
        return;
    // Stored before the drawing, because DrawStatePane takes the colours and the text from flags_.
    flags_ = flags;
    CClientDC dc(this);
    DrawStatePane(&dc);
}

void VTStatusBar::DrawStatePane(CDC* dc) {
    // The flag turns away a nested call while a drawing is under way; the mutex does the same for
    // other holders.
    if (drawingState_ || dc == nullptr)
        return;
    drawingState_ = true;
    // Another holder of the pane means this drawing is skipped, not waited for.
    zarn::sync::WaitStatus got = paneMutex_.lock(0).status;
    // An abandoned mutex counts as taken too, so both results lead to the release at the end.
    if (got != zarn::sync::WaitStatus::Signaled && got != zarn::sync::WaitStatus::Abandoned) {
        drawingState_ = false;
        return;
    }
    layout();
    vtframe::StatePane pane = vtframe::statePane(flags_);
    sunkenEdge(dc, state_);
    // Unlike inner(), this starts at the pane's top row and so paints over the dark line between
    // the corners; the side and bottom lines stay.
    CRect fill(state_.left + 1, state_.top, state_.right - 1, state_.bottom - 1);
    dc->FillSolidRect(&fill, pane.background);
    CFont font;
    QFont f = paneFont();
    font.CreateFont(14, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, f.family().toLocal8Bit().constData());
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(pane.text);
    std::string text = LoadStringResource(pane.stringId);
    dc->DrawText(text, &fill, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The old font goes back in before the local CFont is destroyed, since a font must not be
    // deleted while a DC has it selected.
    dc->SelectObject(old);
    paneMutex_.release();
    drawingState_ = false;
}

void VTStatusBar::drawTextPane(CDC* dc, const CRect& pane, const std::string& text,
                               bool replaceGlyphs) {
    VTStatusBarView* v = view();
    sunkenEdge(dc, pane);
    // Without a view there is no background colour to fill with, so only the edge is drawn.
    if (v == nullptr)
        return;
    CRect fill = inner(pane);
    COLORREF background = v->BackgroundColour();
    dc->FillSolidRect(&fill, background);
    CFont font;
    QFont f = paneFont();
    font.CreateFont(14, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, f.family().toLocal8Bit().constData());
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(inverted(background));
    std::string shown = replaceGlyphs ? VTReplaceUnitGlyphs(text) : text;
    dc->DrawText(shown, &fill, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SelectObject(old);
}

void VTStatusBar::DrawTimeBasePane(CDC* dc) {
    layout();
    VTStatusBarView* v = view();
    drawTextPane(dc, timeBase_,
                 LoadStringResource(33055) + (v != nullptr ? v->TimePerDivisionText() : ""), true);
}

void VTStatusBar::DrawPositionPane(CDC* dc) {
    layout();
    VTStatusBarView* v = view();
    drawTextPane(dc, position_,
                 LoadStringResource(33054) + (v != nullptr ? v->CenterTimeText() : ""), false);
}

// Expects cursor_[type] to be an empty rectangle at the pane's left end, as DrawCursorPanes sets
// it. A hidden readout returns early and leaves the width at zero, so it takes no room.
void VTStatusBar::drawCursorPane(CDC* dc, int type) {
    VTStatusBarView* v = view();
    if (v == nullptr)
        return;
    VTCursorReadout r = v->CursorReadout(type);
    if (!r.Shown)
        return;
    COLORREF background = v->BackgroundColour();
    // The difference belongs to no single trace, so it ignores a given colour.
    COLORREF textColour = type != 2 && r.Colour ? *r.Colour : inverted(background);
    CFont font;
    QFont f = paneFont();
    font.CreateFont(14, 0, 0, 0, 700, r.Italic, 0, r.StrikeOut, 0, 0, 0, 0, 0,
                    f.family().toLocal8Bit().constData());
    CFont* old = dc->SelectObject(&font);
    CRect& pane = cursor_[type];
    CSize extent = dc->GetTextExtent(r.Text);
    // The 8 pixels are the edge of 1 and the margin of 3 on both sides: a text 60 wide gets a pane
    // of 68, and textRect is again 60.
    if (extent.cx + 8 > pane.Width())
        pane.right = pane.left + extent.cx + 8;
    sunkenEdge(dc, pane);
    CRect fill = inner(pane);
    dc->FillSolidRect(&fill, background);
    CRect textRect(fill.left + 3, fill.top + 1, fill.right - 3, fill.bottom - 1);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(textColour);
    dc->DrawText(r.Text, &textRect, DT_VCENTER | DT_SINGLELINE);
    dc->SelectObject(old);
}

void VTStatusBar::DrawCursorPanes(CDC* given) {
    std::optional<CClientDC> own;
    CDC* dc = given;
    if (dc == nullptr) {
        own.emplace(this);
        dc = &*own;
    }
    layout();
    CRect r;
    GetClientRect(&r);
    r.left += 1;
    r.top += 3;
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    int left = position_.right + 6;
    // Each pane starts 4 pixels after the one before, so the order matters. With position_ ending
    // at 300 the first starts at 306; if it is hidden, the second starts at 310.
    for (int type = 0; type < 3; ++type) {
        cursor_[type] = CRect(left, r.top, left, r.bottom);
        drawCursorPane(dc, type);
        if (type < 2)
            dc->FillSolidRect(cursor_[type].right, r.top, 4, r.Height(), face);
        left = cursor_[type].right + 4;
    }
    // Clears what a wider set of readouts left behind at an earlier drawing, up to the right end
    // of the bar.
    if (cursor_[2].right < r.right)
        dc->FillSolidRect(cursor_[2].right, r.top, r.right - cursor_[2].right, r.Height(), face);
}

void VTStatusBar::OnPaint() {
    CPaintDC dc(this);
    if (!IsWindowVisible())
        return;
    layout();
    if (painting_ || dc.IsPrinting())
        return;
    painting_ = true;
    DrawStatePane(&dc);
    DrawTimeBasePane(&dc);
    DrawPositionPane(&dc);
    DrawCursorPanes(&dc);
    painting_ = false;
}

BOOL VTStatusBar::OnEraseBkgnd(CDC* dc) {
    CRect clip;
    GetClientRect(&clip);
    dc->FillSolidRect(&clip, GetSysColor(COLOR_BTNFACE));
    dc->FillSolidRect(clip.left, clip.top, clip.Width(), 1, kHighlight);
    return TRUE;
}

void VTStatusBar::OnUpdateCmdUI(CFrameWnd*) {
    if (m_hWnd == nullptr)
        return;
    DrawCursorPanes(nullptr);
    VTStatusBarView* v = view();
    // The status word is asked for only when the view has a document; until then the state pane
    // keeps its last flags.
    if (v != nullptr && v->HasDocument())
        SetPaneFlags(v->StatusWord());
}

int VTStatusChildFrame::OnCreate(CREATESTRUCT* cs) {
    if (SECMDIChildWnd::OnCreate(cs) == -1)
        return -1;
    return StatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM, 0xE801, 22) ? 0 : -1;
}

void VTStatusChildFrame::OnUpdateFrameUI() {
    SECMDIChildWnd::OnUpdateFrameUI();
    StatusBar.OnUpdateCmdUI(this);
}
