#include "scope/app/shell/controls/smart_button.h"

#include "platform/system/clock.h"
#include "scope/app/shell/controls/adopted_control.h"

#include <QMouseEvent>

namespace velotrace::shell {

namespace {
// Only one button can be held at a time, so one press time serves them all.
uint32_t pressTick = 0;
constexpr UINT kMouseLeave = 0x02A3; // WM_MOUSELEAVE
} // namespace

VTSmartButton::~VTSmartButton() {
    stop();
}

BOOL VTSmartButton::SubclassDlgItem(UINT id, CWnd* dialog) {
    return adoptDlgItem(*this, dialog, id, [this](QEvent* e) {
        // Only mouse button events are mouse events: the cast waits for the type.
        auto left = [e] { return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton; };
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (left())
                SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
            break;
        case QEvent::MouseButtonRelease:
            if (left())
                SendMessage(WM_LBUTTONUP, 0, 0);
            break;
        case QEvent::Leave:
            if (tracking_)
                SendMessage(kMouseLeave, 0, 0);
            break;
        default:
            break;
        }
        return false; // the button's own press, release and click follow
    });
}

void VTSmartButton::OnLButtonDown(UINT flags, POINT pt) {
    if (!timerRunning_) {
        timerRunning_ = true;
        pressTick = zarn::sys::tickCount();
        SetTimer(kRepeatTimer, kRepeatMs);
    }
    tracking_ = true; // the widget reports every leave
    CButton::OnLButtonDown(flags, pt);
}

void VTSmartButton::OnLButtonUp(UINT flags, POINT pt) {
    stop();
    CButton::OnLButtonUp(flags, pt);
}

void VTSmartButton::OnTimer(uintptr_t id) {
    if (id != kRepeatTimer) {
        CButton::OnTimer(id);
        return;
    }
    if (zarn::sys::tickCount() - pressTick > kDelayMs) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, WPARAM(GetDlgCtrlID()), LPARAM(m_hWnd));
    }
}

void VTSmartButton::OnDestroy() {
    stop();
    CButton::OnDestroy();
}

LRESULT VTSmartButton::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMouseLeave) {
        tracking_ = false;
        stop();
        return 1;
    }
    return CButton::WindowProc(msg, wParam, lParam);
}

void VTSmartButton::stop() {
    if (timerRunning_) {
        timerRunning_ = false;
        if (m_hWnd)
            KillTimer(kRepeatTimer);
    }
}

} // namespace velotrace::shell
