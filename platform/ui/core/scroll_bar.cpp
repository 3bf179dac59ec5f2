/*
 * Treats the scroll record as the truth and the Qt bar as a picture of it. Program changes enter
 * through SetScrollInfo, are clamped in the record and reach the bar through applyRange with
 * signals blocked. User actions go the other way: Qt signals connected in attach become scroll
 * codes for the parent, which moves the thumb by setting a position in reply. If it sets none, the
 * thumb returns to the recorded position. While tracking_ is set, the reported track position
 * follows the drag.
 */
#include "platform/ui/core/scroll_bar.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

namespace {

// The last thumb position of a record: nMax less all but one unit of the page.
int lastPosition(const SCROLLINFO& info) {
    // The unsigned page is capped before the cast so that it cannot turn negative. For 0..100 and
    // a page of 10 the last position is 100 - 9 = 91; a page of 0 or 1 gives 100.
    const int page = int(std::min<UINT>(info.nPage, 0x7FFFFFFF));
    return std::max(info.nMin, info.nMax - std::max(page - 1, 0));
}

} // namespace

QScrollBar* CScrollBar::scrollBar() const {
    return qobject_cast<QScrollBar*>(widget());
}

bool CScrollBar::horizontal() const {
    QScrollBar* bar = scrollBar();
    return bar == nullptr || bar->orientation() == Qt::Horizontal;
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (parent == nullptr || parent->clientWidget() == nullptr || m_hWnd)
        return FALSE;
    auto* bar =
        new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent->clientWidget());
    bar->setGeometry(rect.left, rect.top, std::max(1, int(rect.right - rect.left)),
                     std::max(1, int(rect.bottom - rect.top)));
    attach(bar, style | WS_CHILD, id);
    bar->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

void CScrollBar::attach(QScrollBar* bar, DWORD style, UINT id) {
    attachWidget(bar, bar, "SCROLLBAR", style, id);
    bar->setTracking(false);
    info_ = SCROLLINFO{};
    applyRange();
    // Qt emits actionTriggered after moving the slider position but before taking it as the value,
    // so putting the position back in the handler cancels Qt's own step.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar](int action) {
        UINT code = SB_ENDSCROLL;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            // The LEFT and RIGHT codes have the same values as UP and DOWN, so one switch serves
            // both orientations.
            code = SB_LINELEFT;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINERIGHT;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGELEFT;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGERIGHT;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_LEFT;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_RIGHT;
            break;
        // Slider moves end here, as drags are reported through sliderMoved.
        default:
            return;
        }
        // The bar moves only when its owner sets the position, as the owner decides the step.
        bar->setSliderPosition(info_.nPos);
        // The second call reads the position afresh: if the owner answers a line step at 5 by
        // setting 6, SB_ENDSCROLL carries 6.
        tell(code, info_.nPos);
        tell(SB_ENDSCROLL, info_.nPos);
    });
    // The bar does not track: its value changes only through the owner.
    QObject::connect(bar, &QAbstractSlider::sliderMoved, bar, [this](int pos) {
        tracking_ = true;
        info_.nTrackPos = pos;
        tell(SB_THUMBTRACK, pos);
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, bar] {
        const int pos = bar->sliderPosition();
        info_.nTrackPos = pos;
        // tracking_ stays set during this message so that GetScrollInfo still answers the released
        // position as nTrackPos.
        tell(SB_THUMBPOSITION, pos);
        tracking_ = false;
        tell(SB_ENDSCROLL, info_.nPos);
        // A thumb the owner did not place goes back to the recorded position.
        const QSignalBlocker quiet(bar);
        // Making value and slider position equal leaves Qt no pending move to adopt after the
        // release.
        bar->setValue(info_.nPos);
        bar->setSliderPosition(info_.nPos);
    });
}

void CScrollBar::tell(UINT code, int pos) {
    // The message holds 16 bits of the position: 70000 arrives as 4464. A parent with a longer
    // range must ask GetScrollInfo.
    if (CWnd* parent = GetParent())
        parent->SendMessage(horizontal() ? WM_HSCROLL : WM_VSCROLL,
                            MAKEWPARAM(WORD(code), WORD(pos)), LPARAM(m_hWnd));
}

void CScrollBar::applyRange() {
    QScrollBar* bar = scrollBar();
    if (bar == nullptr)
        return;
    const QSignalBlocker quiet(bar);
    const int last = lastPosition(info_);
    // The range goes first because Qt bounds a value to the range in force: 50 would stop at 10 if
    // the old range were 0..10.
    bar->setRange(info_.nMin, last);
    bar->setPageStep(int(std::clamp<UINT>(info_.nPage, 1, 0x7FFFFFFF)));
    bar->setSingleStep(1);
    bar->setValue(info_.nPos);
    if (!tracking_)
        bar->setSliderPosition(info_.nPos);
}

BOOL CScrollBar::SetScrollInfo(const SCROLLINFO* info, BOOL) {
    if (info == nullptr)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info_.nMin = info->nMin;
        info_.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
        // Counted in 64 bits, as the span of a range such as -2000000000..2000000000 does not fit
        // an int. A range of 0..100 allows a page of up to 101.
        const UINT span = UINT(int64_t(info_.nMax) - info_.nMin + 1);
        info_.nPage = std::min(info->nPage, span);
    }
    if (info->fMask & SIF_POS)
        info_.nPos = info->nPos;
    // Runs whatever the mask, since a new range or page can strand the old position: with 0..100
    // and position 91, a page of 21 pulls it to 80.
    info_.nPos = std::clamp(info_.nPos, info_.nMin, lastPosition(info_));
    if (!tracking_)
        info_.nTrackPos = info_.nPos;
    applyRange();
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) const {
    if (info == nullptr || (mask & SIF_ALL) == 0)
        return FALSE;
    info->fMask = mask;
    if (mask & SIF_RANGE) {
        info->nMin = info_.nMin;
        info->nMax = info_.nMax;
    }
    if (mask & SIF_PAGE)
        info->nPage = info_.nPage;
    if (mask & SIF_POS)
        info->nPos = info_.nPos;
    if (mask & SIF_TRACKPOS)
        info->nTrackPos = tracking_ ? info_.nTrackPos : info_.nPos;
    return TRUE;
}

int CScrollBar::GetScrollPos() const {
    return info_.nPos;
}

int CScrollBar::SetScrollPos(int pos, BOOL redraw) {
    const int old = info_.nPos;
    SCROLLINFO info;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(&info, redraw);
    return old;
}

void CScrollBar::SetScrollRange(int min, int max, BOOL redraw) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    info.nMin = min;
    info.nMax = max;
    SetScrollInfo(&info, redraw);
}

void CScrollBar::GetScrollRange(int* min, int* max) const {
    if (min)
        *min = info_.nMin;
    if (max)
        *max = info_.nMax;
}

QString CScrollBar::controlText() const {
    return QString::number(info_.nPos);
}

bool CScrollBar::userSetText(const QString& text) {
    QScrollBar* bar = scrollBar();
    bool ok = false;
    const int pos = text.toInt(&ok);
    if (bar == nullptr || !bar->isEnabled() || !ok)
        return false;
    // As a drag of the thumb to the position and its release.
    tracking_ = true;
    // With 0..100 and a page of 10, a typed 200 is sent as 91. The bar itself moves in applyRange
    // below, to whatever position the owner has set by then.
    info_.nTrackPos = std::clamp(pos, info_.nMin, lastPosition(info_));
    tell(SB_THUMBTRACK, info_.nTrackPos);
    tell(SB_THUMBPOSITION, info_.nTrackPos);
    tracking_ = false;
    tell(SB_ENDSCROLL, info_.nPos);
    applyRange();
    return true;
}

namespace zarn::ui {

std::unique_ptr<CControl> createScrollBar(DWORD style, QWidget* parent, QWidget** widget) {
    auto control = std::make_unique<CScrollBar>();
    auto* bar = new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    *widget = bar;
    control->attach(bar, style | WS_CHILD, 0);
    return control;
}

} // namespace zarn::ui
