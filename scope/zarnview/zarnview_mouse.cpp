// The mouse, the wheel, the bar and the scroll bar: mouse modes, horizontal zoom in fixed
// steps and to a band, pins at the ends of the data, scrolling, the right-button menus, the
// pointer shape and the dragging of the measurement cursors.
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/zarnview/pointer_shapes.h"
#include "scope/zarnview/zarnview_ctrl.h"
#include "scope/zarnview/zarnview_cursor.h"
#include "scope/zarnview/zarnview_window.h"

#include <QCursor>
#include <QWidget>
#include <cmath>
#include <vector>

namespace zarnview {

namespace {

// Makes the menu open to the left of the given point.
constexpr UINT kTpmRightAlign = 0x0008;

// A null pointer or a failed call counts as hidden. The menu and its command handler both number
// graphics by this test, so they must keep using the same one.
bool visibleGraphic(IZarnGraphic* g) {
    LONG v = 0;
    return g && SUCCEEDED(g->get_Visible(&v)) && v != 0;
}

// Gives UTF-8, or an empty string when the name can't be had; the graphic itself must not be null.
std::string narrowName(IZarnGraphic* g) {
    zarn::com::Bstr name;
    if (FAILED(g->get_Name(name.out())) || !name.get())
        return {};
    std::u16string_view w(name.get());
    return QString::fromStdU16String(std::u16string(w)).toStdString();
}

} // namespace

// Zero or negative when the window is narrower than its margins, so callers test it before
// dividing by it.
int CZarnViewCtrl::plotWidth() const {
    return clientWidth() - margins_[0] - margins_[1];
}

// Maps the plot to -0.5 at its left edge and 0.5 at its right, the scale the collection's position
// calls use. With a left margin of 50 and a plot 400 wide, x = 150 gives -0.25.
double CZarnViewCtrl::screenPos(int x) const {
    return double(x - margins_[0]) / plotWidth() - 0.5;
}

// The visible graphic whose buffer has the most samples; the later one on equal sizes.
ComPtr<IZarnGraphic> CZarnViewCtrl::referenceGraphic() {
    ComPtr<IZarnGraphic> best;
    if (!graphics_)
        return best;
    LONG n = 0;
    graphics_->get_Count(&n);
    // Starting at -1 lets a visible graphic without a buffer, whose size stays 0, be chosen too.
    // The result is empty only if no visible graphic is found.
    LONGLONG bestSize = -1;
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IZarnGraphic> g;
        if (FAILED(graphics_->get_Item(i, g.out())) || !visibleGraphic(g.get()))
            continue;
        ComPtr<IZarnBuffer> b;
        LONGLONG size = 0;
        if (SUCCEEDED(g->get_Buffer(b.out())) && b)
            b->get_Size(&size);
        if (size >= bestSize) {
            bestSize = size;
            best = g;
        }
    }
    return best;
}

// True, after the warning beep, when the reference graphic shows fewer than five samples.
bool CZarnViewCtrl::smallestSpanReached() {
    // The result is used without a null test, so callers must first make sure that
    // referenceGraphic() finds one.
    ComPtr<IZarnGraphic> g = referenceGraphic();
    double gs = 0, gf = 0, bs = 0, bf = 0;
    LONGLONG size = 0;
    ComPtr<IZarnBuffer> b;
    g->get_Start(&gs);
    g->get_Finish(&gf);
    if (SUCCEEDED(g->get_Buffer(b.out())) && b) {
        b->get_Start(&bs);
        b->get_Finish(&bf);
        b->get_Size(&size);
    }
    // The right side is five sample spacings: a buffer from 0 to 1000 with 1000 samples sets the
    // limit at 5. A size of 0 sets no limit.
    if (size > 0 && gf - gs < (bf - bs) * 10 / (2.0 * double(size))) {
        zarn::ui::beepTone(1000, 100);
        return true;
    }
    return false;
}

// Needs a collection. The right end is handled first and the start is read after that shift, so
// the left pin has the last word when the data can't satisfy both.
void CZarnViewCtrl::pins() {
    // Positions are in screen widths. Data ending at 0.3 leaves a gap on the right; the range -0.7
    // to 0.3 is one screen wide, so it shifts the data to the edge without changing the scale.
    double finish = 0, start = 0;
    if (SUCCEEDED(graphics_->get_GraphicsFinishPos(&finish)) && finish < 0.5)
        graphics_->SetHorScalePos(finish - 1, finish);
    if (SUCCEEDED(graphics_->get_Start(&start)) && start < 0)
        graphics_->HorizontalAlign(0, -0.5);
}

// The common end of the horizontal zooms. The event goes out before the repaint is requested, and
// relabel_ makes the next paint rebuild the cached labels instead of reusing them.
void CZarnViewCtrl::finishHorizontal() {
    if (graphics_)
        fireEvent(kHorizontalLabelUpdate, {zarn::com::Variant::dispatch(this)});
    relabel_ = true;
    invalidate();
}

void CZarnViewCtrl::horZoomIn() {
    if (!graphics_) {
        relabel_ = true;
        invalidate();
        return;
    }
    double s = 0, f = 0;
    if (SUCCEEDED(graphics_->get_GraphicsStartPos(&s)) &&
        SUCCEEDED(graphics_->get_GraphicsFinishPos(&f))) {
        // Data narrower than the screen is first stretched to fill it: a span of 0.5 uses -0.25 to
        // 0.25. The factor lets a span within a thousandth of 1 count as full, so rounding does
        // not cost an extra step.
        if ((f - s) * 1.001 < 1) {
            const double h = (f - s) / 2;
            graphics_->SetHorScalePos(-h, h);
            graphics_->HorizontalAlign(0, -0.5);
        } else if (referenceGraphic() && !smallestSpanReached()) {
            graphics_->SetHorScalePos(-0.25, 0.25);
        }
    }
    finishHorizontal();
}

void CZarnViewCtrl::horZoomOut() {
    if (!graphics_) {
        relabel_ = true;
        invalidate();
        return;
    }
    double s = 0, f = 0;
    if (SUCCEEDED(graphics_->get_GraphicsStartPos(&s)) &&
        SUCCEEDED(graphics_->get_GraphicsFinishPos(&f))) {
        // Doubles the visible range only while the data is wider than the screen. A span of 2
        // becomes 1, and the next call leaves the scale alone.
        if ((f - s) * 0.999 > 1)
            graphics_->SetHorScalePos(-1, 1);
        pins();
    }
    finishHorizontal();
}

// Unlike the horizontal zoom, this has no smallest span, no pins and no event.
void CZarnViewCtrl::vertZoomIn() {
    if (graphics_)
        graphics_->SetVertScalePos(-0.25, 0.25);
    relabel_ = true;
    invalidate();
}

void CZarnViewCtrl::vertZoomOut() {
    if (graphics_)
        graphics_->SetVertScalePos(-1, 1);
    relabel_ = true;
    invalidate();
}

// Just the sign counts: each call is one zoom step however large the delta, and a negative one
// zooms in.
void CZarnViewCtrl::onMouseWheel(short delta) {
    if (delta < 0)
        horZoomIn();
    else
        horZoomOut();
}

void CZarnViewCtrl::zoomToBand() {
    const int pw = plotWidth();
    if (graphics_ && pw > 0) {
        int left = std::min(anchor_.x, mouse_.x) - margins_[0];
        int right = std::max(anchor_.x, mouse_.x) - margins_[0];
        // The band's centre as a screen position. On a plot 400 wide, a band from 100 to 200 has
        // its centre at -0.125 and a half width of 0.125, so -0.25 to 0 fills the screen.
        const double c = ((left + right) / 2.0 - pw / 2.0) / pw;
        // A band of 10 pixels or less is taken as a click and zooms by two around its centre.
        double half = 0.25;
        if (right - left > 10)
            half = (right - left) * 0.5 / pw;
        // The order of the tests matters: smallestSpanReached() uses the reference graphic
        // unchecked.
        if (referenceGraphic() && !smallestSpanReached())
            graphics_->SetHorScalePos(c - half, c + half);
        pins();
        finishHorizontal();
    } else {
        relabel_ = true;
        invalidate();
    }
    // Zoom mode ends after one band, even if the zoom was refused.
    action_ = MouseAction::Idle;
    mouseMode_ = ModeNormal;
    updatePointer();
}

// Doubles the visible range with the clicked position at its centre. The mode stays on while the
// data is still wider than the screen, so further clicks go on zooming out.
void CZarnViewCtrl::zoomOutAt(int x) {
    bool wider = false;
    if (graphics_ && plotWidth() > 0) {
        const double d = screenPos(x);
        double s = 0, f = 0;
        graphics_->get_GraphicsStartPos(&s);
        graphics_->get_GraphicsFinishPos(&f);
        if (f - s > 1) {
            graphics_->SetHorScalePos(d - 1, d + 1);
            pins();
            // Read again because both the new scale and the pins have moved the ends.
            graphics_->get_GraphicsStartPos(&s);
            graphics_->get_GraphicsFinishPos(&f);
            wider = f - s > 1;
        }
    }
    finishHorizontal();
    if (!wider) {
        action_ = MouseAction::Idle;
        mouseMode_ = ModeNormal;
        updatePointer();
    }
}

// When both cursors are within reach, the first wins. A hidden cursor is not hit.
int CZarnViewCtrl::hitCursor(int x) const {
    for (int i = 0; i < 2; ++i)
        if (cursors_[i]->hit(x))
            return i;
    return -1;
}

void CZarnViewCtrl::onLButtonDown(POINT pt) {
    mouse_ = anchor_ = pt;
    // A menu closed without a command leaves this state behind; the next press clears it.
    if (action_ == MouseAction::CursorMenu)
        action_ = MouseAction::Idle;
    switch (mouseMode_) {
    case ModeZoom:
        action_ = MouseAction::ZoomBand;
        break;
    case ModeDragScreen:
        zoomOutAt(pt.x);
        break;
    default:
        // The cursor is picked on the press and kept until release, so dragging past the other one
        // does not switch to it.
        draggedCursor_ = hitCursor(pt.x);
        action_ = draggedCursor_ >= 0 ? MouseAction::DragCursor : MouseAction::Idle;
        break;
    }
}

void CZarnViewCtrl::onLButtonUp(POINT pt) {
    mouse_ = pt;
    // zoomToBand resets the action itself, after it has used anchor_ and mouse_.
    if (action_ == MouseAction::ZoomBand)
        zoomToBand();
    else
        action_ = MouseAction::Idle;
    draggedCursor_ = -1;
}

void CZarnViewCtrl::onMouseMove(POINT pt) {
    mouse_ = pt;
    if (action_ == MouseAction::ZoomBand)
        invalidate();
    if (action_ == MouseAction::DragCursor && draggedCursor_ >= 0) {
        const int cw = clientWidth();
        // Outside the plot the move is ignored, and the cursor stays at its last position inside.
        if (plotWidth() > 0 && margins_[0] <= pt.x && pt.x <= cw - margins_[1]) {
            CZarnViewCursor* moved = cursors_[draggedCursor_].get();
            CZarnViewCursor* other = cursors_[1 - draggedCursor_].get();
            // Must be read before the move. If the dragged cursor goes from 100 to 120 and the
            // other stands at 180, the other goes to 120 + (180 - 100) = 200, which keeps their
            // distance.
            const int oldX = moved->pixelX();
            moved->moveToPixel(pt.x);
            if (trackMode_)
                other->moveToPixel(pt.x + (other->pixelX() - oldX));
        }
        invalidate();
    }
    // The request is made once per stay of the pointer; onMouseLeave clears the flag so that the
    // next move asks again.
    if (!leaveTracking_) {
        leaveTracking_ = true;
        if (window_)
            window_->trackLeave();
    }
    updatePointer();
}

// Leaving cancels the mouse mode and a drag or band in progress. An open cursor menu keeps its
// state, since the pointer may leave the control on its way to the menu.
void CZarnViewCtrl::onMouseLeave() {
    mouseMode_ = ModeNormal;
    if (action_ != MouseAction::CursorMenu)
        action_ = MouseAction::Idle;
    leaveTracking_ = false;
    updatePointer();
}

void CZarnViewCtrl::updatePointer() {
    QWidget* w = window_ && window_->m_hWnd ? window_->clientWidget() : nullptr;
    if (!w)
        return;
    int shape = 0;
    // The mouse mode takes precedence over a cursor under the pointer. The pointer's present place
    // is asked for, so the shape is also right when no move came before, as after a menu.
    if (mouseMode_ == ModeZoom)
        shape = 201;
    else if (mouseMode_ == ModeDragScreen)
        shape = 202;
    else if (action_ != MouseAction::CursorMenu &&
             hitCursor(w->mapFromGlobal(QCursor::pos()).x()) >= 0)
        shape = 211;
    w->setCursor(pointerShape(shape));
}

// Scrolling ---------------------------------------------------------------------------

HRESULT CZarnViewCtrl::SetHorPosition(double pos) {
    CZarnViewBar* b = bar();
    CScrollBar* s = b && b->m_hWnd ? b->scrollBarCtrl(true) : nullptr;
    if (!graphics_ || !s)
        return S_OK;
    // Bar units per screen width: a horStep_ of 0.01 gives 100.
    const int n = int(std::trunc(1 / horStep_ + 0.5));
    double start = 0, finish = 0;
    graphics_->get_GraphicsStartPos(&start);
    graphics_->get_GraphicsFinishPos(&finish);
    // At strong zoom the positions can exceed what an int holds; clamping keeps the conversion
    // defined.
    auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = clampInt(std::trunc(n * start + 0.5));
    info.nMax = clampInt(std::trunc(n * finish + 0.5));
    info.nPage = UINT(n);
    // Turns the centre of the screen into its left edge. With n = 100 and pos = 0 the result is
    // -49, which equals the minimum for data starting at -0.5.
    info.nPos = clampInt(std::trunc(n * pos)) - n / 2 + 1;
    s->SetScrollInfo(&info);
    return S_OK;
}

// Turns the scroll code into a target a, compares it with the bar's position p and shifts the
// traces by the difference. The bar itself is not set here; the next paint does that through
// SetHorPosition.
void CZarnViewCtrl::onHScroll(unsigned code, int thumb) {
    CZarnViewBar* b = bar();
    CScrollBar* s = b ? b->scrollBarCtrl(true) : nullptr;
    const int p = s ? s->GetScrollPos() : 0;
    // The message carries 16 bits of the thumb; the bar has all 32.
    SCROLLINFO track;
    // The full position is used only if its low 16 bits match the message: at 70000 the message
    // carries 4464, and so does the low word of the bar's value.
    if (s && (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) &&
        s->GetScrollInfo(&track, SIF_TRACKPOS) && WORD(track.nTrackPos) == WORD(thumb))
        thumb = track.nTrackPos;
    const int n = int(std::trunc(1 / horStep_ + 0.5));
    double start = -1, finish = 1;
    if (graphics_) {
        graphics_->get_BuffersStartPos(&start);
        graphics_->get_BuffersFinishPos(&finish);
    }
    auto units = [n](double v) { return int(std::clamp(std::trunc(n * v), -1e9, 1e9)); };
    int a = p;
    switch (code) {
    case SB_LINELEFT:
        a = p - 1;
        break;
    case SB_LINERIGHT:
        a = p + 1;
        break;
    case SB_PAGELEFT:
        a = p - n;
        break;
    case SB_PAGERIGHT:
        a = p + n;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        a = thumb;
        break;
    case SB_LEFT:
        a = units(start);
        break;
    case SB_RIGHT:
        a = units(finish);
        break;
    default:
        return;
    }
    // Single steps skip these limits and rely on pins(). For the rest the left limit comes last
    // and wins if the data is narrower than a page. With n = 100 and the end at 150, a target of
    // 120 becomes 51.
    if (code != SB_LINELEFT && code != SB_LINERIGHT) {
        if (a + n > units(finish))
            a = units(finish) - n + 1;
        if (a < units(start))
            a = units(start);
    }
    // The shift in screen widths. One step right with n = 100 gives 0.01, so the range -0.49 to
    // 0.51 is shown at an unchanged scale.
    const double g = double(a - p) / n;
    if (graphics_) {
        graphics_->SetHorScalePos(g - 0.5, g + 0.5);
        pins();
        fireEvent(kHorizontalLabelUpdate, {zarn::com::Variant::dispatch(this)});
    }
    relabel_ = true;
    invalidate();
}

// No vertical bar is made; a vertical scroll bar of a host would land here.
void CZarnViewCtrl::onVScroll(unsigned code, int thumb) {
    if (!graphics_)
        return;
    const int n = int(std::trunc(1 / vertStep_ + 0.5));
    double min = -1, max = 1;
    graphics_->get_BuffersMinPos(&min);
    graphics_->get_BuffersMaxPos(&max);
    auto units = [n](double v) { return int(std::clamp(std::trunc(n * v), -1e9, 1e9)); };
    // With no bar to ask, the present position counts as 0 and a thumb value is taken as the shift
    // itself.
    const int p = 0;
    int a = p;
    switch (code) {
    case SB_LINELEFT:
        a = p - 1;
        break;
    case SB_LINERIGHT:
        a = p + 1;
        break;
    case SB_PAGELEFT:
        a = p - n;
        break;
    case SB_PAGERIGHT:
        a = p + n;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        a = thumb;
        break;
    default:
        return;
    }
    if (code != SB_LINELEFT && code != SB_LINERIGHT) {
        if (a + n > units(max))
            a = units(max) - n + 1;
        if (a < units(min))
            a = units(min);
    }
    const double g = double(a - p) / n;
    // The sign is opposite to the horizontal case because values grow upwards: scrolling down by
    // 0.1 shows -0.6 to 0.4.
    graphics_->SetVertScalePos(-0.5 - g, 0.5 - g);
    relabel_ = true;
    invalidate();
}

// Menus -------------------------------------------------------------------------------

void CZarnViewCtrl::onContextMenu(POINT screen) {
    if (!window_ || !window_->clientWidget())
        return;
    // The hit test needs client coordinates, while the menus are placed in screen coordinates.
    QPoint local = window_->clientWidget()->mapFromGlobal(QPoint(screen.x, screen.y));
    const int hit = hitCursor(local.x());
    if (hit >= 0)
        showCursorMenu(hit, screen);
    else
        showGridMenu(screen);
    window_->Invalidate(FALSE);
}

void CZarnViewCtrl::showCursorMenu(int hit, POINT screen) {
    action_ = MouseAction::CursorMenu;
    mouseMode_ = ModeNormal;
    updatePointer();
    // The command brings just an id, so the cursor it applies to is remembered here for onCommand.
    menuCursor_ = hit;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kCmdCursorNone, "None");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kCmdCursorHide, "Hide");
    IZarnGraphic* attached = cursors_[hit]->graphic();
    if (graphics_) {
        LONG n = 0;
        graphics_->get_Count(&n);
        UINT k = 0;
        for (LONG i = 1; i <= n; ++i) {
            ComPtr<IZarnGraphic> g;
            if (FAILED(graphics_->get_Item(i, g.out())) || !visibleGraphic(g.get()))
                continue;
            ++k;
            // Ids count visible graphics from 109, and onCommand subtracts the same 108. As k is
            // also the insert position, the names land between "None" and the separator.
            const UINT id = 108 + k;
            menu.InsertMenu(k, MF_BYPOSITION | MF_STRING, id, narrowName(g.get()).c_str());
            menu.CheckMenuItem(id, MF_BYCOMMAND | (g.get() == attached ? MF_CHECKED : 0));
        }
    }
    if (!attached)
        menu.CheckMenuItem(kCmdCursorNone, MF_BYCOMMAND | MF_CHECKED);
    menu.TrackPopupMenu(kTpmRightAlign | TPM_RIGHTBUTTON, screen.x, screen.y, window_.get());
}

void CZarnViewCtrl::showGridMenu(POINT screen) {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING | (gridVisible_ ? MF_CHECKED : 0), kCmdGrid, "&Grid");
    menu.AppendMenu(MF_STRING, kCmdGridColor, "Grid &Color...");
    menu.AppendMenu(MF_STRING, kCmdBackColor, "&Background color...");
    menu.TrackPopupMenu(kTpmRightAlign | TPM_RIGHTBUTTON, screen.x, screen.y, window_.get());
}

void CZarnViewCtrl::chooseColour(OLE_COLOR& colour, DISPID id) {
    COLORREF initial = 0;
    OleTranslateColor(colour, nullptr, &initial);
    auto chosen = zarn::ui::chooseColour(window_ ? window_->widget() : nullptr, initial,
                                         CC_RGBINIT | CC_FULLOPEN);
    // A cancelled dialog leaves the colour as it was, but the property step below runs either way.
    if (chosen)
        colour = *chosen;
    if (id == kBackColor)
        putBackColorProp(colour);
    else
        changed(id);
}

// The commands of both menus; the entries k of the cursor menu attach the k-th visible graphic.
bool CZarnViewCtrl::onCommand(unsigned id) {
    switch (id) {
    case kCmdGrid:
        gridVisible_ = !gridVisible_;
        changed(kGridVisible);
        return true;
    case kCmdGridColor:
        chooseColour(gridColor_, kGridColor);
        return true;
    case kCmdBackColor:
        chooseColour(backColor_, kBackColor);
        return true;
    case kCmdCursorNone:
        if (menuCursor_ >= 0)
            cursors_[menuCursor_]->attach(nullptr);
        // Ends the menu state, so the pointer shape responds to cursors again.
        action_ = MouseAction::Idle;
        return true;
    case kCmdCursorHide:
        if (menuCursor_ >= 0)
            cursors_[menuCursor_]->show(false);
        action_ = MouseAction::Idle;
        invalidate();
        return true;
    default:
        break;
    }
    if (id >= kCmdCursorGraphicFirst && id <= kCmdCursorGraphicLast) {
        const LONG wanted = LONG(id - 108);
        if (menuCursor_ >= 0 && graphics_) {
            // The graphics are counted again instead of being kept from the menu. If fewer are
            // visible by now than the number chosen, nothing is attached.
            LONG n = 0, k = 0;
            graphics_->get_Count(&n);
            for (LONG i = 1; i <= n; ++i) {
                ComPtr<IZarnGraphic> g;
                if (FAILED(graphics_->get_Item(i, g.out())) || !visibleGraphic(g.get()))
                    continue;
                if (++k == wanted) {
                    cursors_[menuCursor_]->attach(g.get());
                    break;
                }
            }
        }
        action_ = MouseAction::Idle;
        return true;
    }
    return false;
}

} // namespace zarnview
