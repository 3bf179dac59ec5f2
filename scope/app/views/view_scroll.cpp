/*
 * Gives a view two Qt scroll bars that work by Windows scrolling messages. The range, page and
 * position in info_ are the truth, and the Qt widgets only mirror them. A user action goes through
 * Tell to the view as WM_HSCROLL or WM_VSCROLL; the view answers by calling Set, and Apply copies
 * the stored state to the bar. If the view ignores the message, the thumb returns to its old
 * place.
 */
#include "scope/app/views/view_scroll.h"

#include "platform/ui/core/messages.h"
#include "platform/ui/core/wnd.h"

#include <QScrollBar>
#include <algorithm>

namespace {
// Last position that still shows a full page: 0 to 99 with page 10 gives 90, with page 0 or 1
// gives 99. A page longer than the range gives nMin, which keeps the clamp in Set valid.
int highestPos(const VTScrollInfo& i) {
    const int page = static_cast<int>(i.nPage);
    return std::max(i.nMin, i.nMax - std::max(page - 1, 0));
}
} // namespace

void VTViewScrollBars::Create(CWnd* view) {
    view_ = view;
    QWidget* host = view->clientWidget();
    if (host == nullptr)
        return;
    horizontal_ = new QScrollBar(Qt::Horizontal, host);
    vertical_ = new QScrollBar(Qt::Vertical, host);
    for (int bar : {vtscroll::kHorizontal, vtscroll::kVertical}) {
        QScrollBar* b = Bar(bar);
        b->setObjectName(bar == vtscroll::kHorizontal ? "horizontalScroll" : "verticalScroll");
        b->setCursor(Qt::ArrowCursor);
        QObject::connect(b, &QScrollBar::actionTriggered, b, [this, bar](int action) {
            QScrollBar* s = Bar(bar);
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                return Tell(bar, vtscroll::kLineDown, 0);
            case QAbstractSlider::SliderSingleStepSub:
                return Tell(bar, vtscroll::kLineUp, 0);
            case QAbstractSlider::SliderPageStepAdd:
                return Tell(bar, vtscroll::kPageDown, 0);
            case QAbstractSlider::SliderPageStepSub:
                return Tell(bar, vtscroll::kPageUp, 0);
            case QAbstractSlider::SliderToMinimum:
                return Tell(bar, vtscroll::kTop, 0);
            case QAbstractSlider::SliderToMaximum:
                return Tell(bar, vtscroll::kBottom, 0);
            case QAbstractSlider::SliderMove:
                // Stored because Tell puts the slider back to nPos, so at release the bar may no
                // longer hold the dragged position.
                info_[bar].nTrackPos = s->sliderPosition();
                return Tell(bar, vtscroll::kThumbTrack, s->sliderPosition());
            default:
                return;
            }
        });
        // The view places the thumb itself in answer to what the user did.
        QObject::connect(b, &QScrollBar::sliderReleased, b, [this, bar] {
            Tell(bar, vtscroll::kThumbPosition, info_[bar].nTrackPos);
            Tell(bar, vtscroll::kEnd, 0);
        });
        b->show();
        Apply(bar);
    }
}

int VTViewScrollBars::Thickness() const {
    return horizontal_ ? horizontal_->sizeHint().height() : 0;
}

// A 500 by 400 area with bars 16 thick leaves 484 by 384; the corner between the bars stays
// uncovered.
void VTViewScrollBars::Layout(int width, int height, int* innerWidth, int* innerHeight) {
    const int t = Thickness();
    *innerWidth = std::max(0, width - (vertical_ ? t : 0));
    *innerHeight = std::max(0, height - (horizontal_ ? t : 0));
    if (horizontal_)
        horizontal_->setGeometry(0, *innerHeight, *innerWidth, t);
    if (vertical_)
        vertical_->setGeometry(*innerWidth, 0, t, *innerHeight);
}

BOOL VTViewScrollBars::Set(int bar, const VTScrollInfo& in) {
    if (bar != vtscroll::kHorizontal && bar != vtscroll::kVertical)
        return FALSE;
    VTScrollInfo& i = info_[bar];
    if (in.fMask & vtscroll::kRange) {
        i.nMin = in.nMin;
        i.nMax = in.nMax;
    }
    if (in.fMask & vtscroll::kPage)
        i.nPage = in.nPage;
    if (in.fMask & vtscroll::kPos)
        i.nPos = in.nPos;
    // Clamped whatever the mask, since a larger page alone can strand the old position: in 0 to
    // 99, position 90 becomes 80 when the page grows from 10 to 20.
    i.nPos = std::clamp(i.nPos, i.nMin, highestPos(i));
    Apply(bar);
    return TRUE;
}

BOOL VTViewScrollBars::Get(int bar, VTScrollInfo* out) const {
    if (out == nullptr || (bar != vtscroll::kHorizontal && bar != vtscroll::kVertical))
        return FALSE;
    const UINT mask = out->fMask == 0 ? vtscroll::kAll : out->fMask;
    const VTScrollInfo& i = info_[bar];
    if (mask & vtscroll::kRange) {
        out->nMin = i.nMin;
        out->nMax = i.nMax;
    }
    if (mask & vtscroll::kPage)
        out->nPage = i.nPage;
    if (mask & vtscroll::kPos)
        out->nPos = i.nPos;
    if (mask & vtscroll::kTrackPos)
        out->nTrackPos = i.nTrackPos;
    return TRUE;
}

void VTViewScrollBars::Apply(int bar) {
    QScrollBar* b = Bar(bar);
    if (b == nullptr)
        return;
    const VTScrollInfo& i = info_[bar];
    // Mutes Tell, so changes made here do not reach the view as user actions.
    applying_ = true;
    b->setRange(i.nMin, highestPos(i));
    b->setPageStep(std::max<int>(1, static_cast<int>(i.nPage)));
    b->setValue(i.nPos);
    // Qt adopts the slider position as the value once actionTriggered returns, so it must equal
    // nPos by then.
    b->setSliderPosition(i.nPos);
    applying_ = false;
}

// The message carries only the low 16 bits of pos, so 70000 arrives as 4464; Get with kTrackPos
// returns the full dragged position.
void VTViewScrollBars::Tell(int bar, UINT code, int pos) {
    if (applying_ || view_ == nullptr || view_->m_hWnd == nullptr)
        return;
    // The bar itself stays where the view last put it until the view answers.
    view_->SendMessage(bar == vtscroll::kHorizontal ? WM_HSCROLL : WM_VSCROLL,
                       MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
    Apply(bar);
}

QScrollBar* VTViewScrollBars::Bar(int bar) const {
    return bar == vtscroll::kVertical ? vertical_.data() : horizontal_.data();
}
