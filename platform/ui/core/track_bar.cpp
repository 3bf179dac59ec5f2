/*
 * Keeps the range, position, steps and tick interval in the control's own fields and copies them
 * into a QSlider. Changes by the program are stored by the setters and pushed down by apply with
 * the slider's signals blocked, so the parent hears nothing. User actions go the other way: a
 * slider signal updates pos_ first, then tell sends the scroll message. Create and createTrackBar
 * both rely on attach to set up the slider and connect those signals.
 */
#include "platform/ui/core/track_bar.h"

#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

// Null when there is no widget or it is not a QSlider, so users of the result check it first.
QSlider* CSliderCtrl::slider() const {
    return qobject_cast<QSlider*>(widget());
}

bool CSliderCtrl::vertical() const {
    QSlider* s = slider();
    return s != nullptr && s->orientation() == Qt::Vertical;
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // A control that already has a window is refused, as is a parent without a client widget.
    if (parent == nullptr || parent->clientWidget() == nullptr || m_hWnd)
        return FALSE;
    auto* s = new QSlider(parent->clientWidget());
    // A rectangle without extent still gives a slider of one pixel: left 10 and right 10 make
    // width 1.
    s->setGeometry(rect.left, rect.top, std::max(1, int(rect.right - rect.left)),
                   std::max(1, int(rect.bottom - rect.top)));
    attach(s, style | WS_CHILD, id);
    s->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

void CSliderCtrl::attach(QSlider* s, DWORD style, UINT id) {
    s->setOrientation((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
    // The minimum sits at the top of a vertical bar, and its down key moves towards the
    // maximum, as on a horizontal bar the right key does.
    s->setInvertedAppearance((style & TBS_VERT) != 0);
    s->setInvertedControls((style & TBS_VERT) != 0);
    s->setTickPosition((style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBothSides);
    s->setTracking(true);
    // apply finds the slider through widget(), so the widget is attached before the stored values
    // are pushed into it.
    attachWidget(s, s, kTrackBarClass, style | WS_CHILD, id);
    apply();
    // Keys, clicks on the channel, the wheel: the slider has moved; the parent hears of it.
    QObject::connect(s, &QAbstractSlider::actionTriggered, s, [this, s](int action) {
        UINT code = TB_ENDTRACK;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = TB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = TB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = TB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = TB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = TB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = TB_BOTTOM;
            break;
        default:
            return; // drags tell through sliderMoved
        }
        // The slider applies the value after this signal; the owner may place it elsewhere
        // while it is told, and then the owner's position stands.
        pos_ = s->sliderPosition();
        // pos_ is already the new position here, so a parent that calls GetPos while handling the
        // message reads it.
        tell(code, 0);
        tell(TB_ENDTRACK, 0);
    });
    QObject::connect(s, &QAbstractSlider::sliderMoved, s, [this](int pos) {
        pos_ = pos;
        tell(TB_THUMBTRACK, pos);
    });
    // The release reports pos_, which is the last dragged position unless the parent moved the
    // thumb meanwhile.
    QObject::connect(s, &QAbstractSlider::sliderReleased, s, [this] {
        tell(TB_THUMBPOSITION, pos_);
        tell(TB_ENDTRACK, 0);
    });
    // Catches value changes that come with no action or drag; the parent is not told of them.
    QObject::connect(s, &QAbstractSlider::valueChanged, s, [this](int value) { pos_ = value; });
}

// The position travels in 16 bits: 70000 arrives as 4464 and -1 as 65535, while GetPos gives the
// whole number. Without a parent nothing is sent.
void CSliderCtrl::tell(UINT code, int pos) {
    if (CWnd* parent = GetParent())
        parent->SendMessage(vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(WORD(code), WORD(pos)),
                            LPARAM(m_hWnd));
}

void CSliderCtrl::apply() {
    QSlider* s = slider();
    if (s == nullptr)
        return;
    // Without the blocker a change made by the program would come back through the handlers
    // connected in attach.
    const QSignalBlocker quiet(s);
    // The range goes in before the value, because QSlider cuts a value to its current range: with
    // 0 to 100 still set, a position of 300 would end at 100.
    s->setRange(min_, max_);
    s->setSingleStep(line_);
    s->setPageStep(page_);
    s->setTickInterval(ticks_);
    s->setValue(pos_);
    s->setSliderPosition(pos_);
}

// A maximum below the minimum is raised to it, as std::clamp needs ordered bounds: SetRange(10, 5)
// gives 10 to 10 and position 10.
void CSliderCtrl::SetRange(int min, int max, BOOL) {
    min_ = min;
    max_ = std::max(min, max);
    pos_ = std::clamp(pos_, min_, max_);
    apply();
}

// The new minimum wins and pushes the maximum up if needed: 150 on a range of 0 to 100 gives 150
// to 150.
void CSliderCtrl::SetRangeMin(int min, BOOL redraw) {
    SetRange(min, std::max(min, max_), redraw);
}

// Here the maximum wins: -5 on a range of 0 to 100 gives -5 to -5.
void CSliderCtrl::SetRangeMax(int max, BOOL redraw) {
    SetRange(std::min(min_, max), max, redraw);
}

void CSliderCtrl::SetPos(int pos) {
    pos_ = std::clamp(pos, min_, max_);
    apply();
}

int CSliderCtrl::SetLineSize(int size) {
    const int old = line_;
    line_ = std::max(1, size);
    apply();
    return old;
}

int CSliderCtrl::SetPageSize(int size) {
    const int old = page_;
    page_ = std::max(1, size);
    apply();
    return old;
}

// At least 1, since an interval of 0 would let QSlider choose the spacing itself.
void CSliderCtrl::SetTicFreq(int frequency) {
    ticks_ = std::max(1, frequency);
    apply();
}

QString CSliderCtrl::controlText() const {
    return QString::number(pos_);
}

// Text that is not a whole number, such as "12.5" or an empty string, is refused; a number outside
// the range is clamped, so "150" on 0 to 100 sets 100. apply keeps the slider silent, so the three
// messages are sent by hand.
bool CSliderCtrl::userSetText(const QString& text) {
    QSlider* s = slider();
    bool ok = false;
    const int pos = text.toInt(&ok);
    if (s == nullptr || !s->isEnabled() || !ok)
        return false;
    // As a drag of the thumb to the position and its release.
    pos_ = std::clamp(pos, min_, max_);
    apply();
    tell(TB_THUMBTRACK, pos_);
    tell(TB_THUMBPOSITION, pos_);
    tell(TB_ENDTRACK, 0);
    return true;
}

LRESULT CSliderCtrl::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case TBM_GETPOS:
        return pos_;
    case TBM_GETRANGEMIN:
        return min_;
    case TBM_GETRANGEMAX:
        return max_;
    case TBM_SETPOS:
        SetPos(int(lParam));
        return 0;
    case TBM_SETRANGE:
        // Both ends are signed 16-bit halves, minimum in the low one: 0x0064FFF6 means -10 to 100.
        SetRange(short(LOWORD(lParam)), short(HIWORD(lParam)));
        return 0;
    case TBM_SETRANGEMIN:
        SetRangeMin(int(lParam));
        return 0;
    case TBM_SETRANGEMAX:
        SetRangeMax(int(lParam));
        return 0;
    case TBM_SETTICFREQ:
        SetTicFreq(int(wParam));
        return 0;
    case TBM_SETPAGESIZE:
        return SetPageSize(int(lParam));
    case TBM_GETPAGESIZE:
        return page_;
    case TBM_SETLINESIZE:
        return SetLineSize(int(lParam));
    case TBM_GETLINESIZE:
        return line_;
    default:
        return CControl::DefWindowProc(msg, wParam, lParam);
    }
}

namespace zarn::ui {

// The caller owns the control, while the slider belongs to its Qt parent. The signal handlers hold
// a plain pointer to the control, so it must live as long as the slider can signal.
std::unique_ptr<CControl> createTrackBar(DWORD style, QWidget* parent, QWidget** widget) {
    auto control = std::make_unique<CSliderCtrl>();
    auto* s = new QSlider(parent);
    *widget = s;
    control->attach(s, style | WS_CHILD, 0);
    return control;
}

} // namespace zarn::ui
