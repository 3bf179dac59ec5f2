/*
 * Moves a dialog control's widget from its old window object to a new one and routes the widget's
 * events there. An event filter owned by the widget does the routing, passing timers and user
 * events to the object and the rest to the caller's filter.
 */
#include "scope/app/shell/controls/adopted_control.h"

#include <QObject>
#include <QWidget>
#include <vector>

namespace velotrace::shell {

namespace {

// Lives as a child of the widget, so it goes with it.
class Relay : public QObject {
public:
    Relay(QWidget* widget, CControl* owner, ControlEventFilter filter)
        : QObject(widget), widget_(widget), owner_(owner), filter_(std::move(filter)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Once another object has taken over the widget, this relay stays silent, so stacked
        // relays don't both answer.
        if (watched != widget_ || CWnd::FromWidget(widget_) != owner_)
            return false;
        // Timers and the layer's own events (posted and sent messages) are the window's.
        if (e->type() == QEvent::Timer || e->type() >= QEvent::User)
            return owner_->handleQtEvent(widget_, e);
        return filter_ && filter_(e);
    }

private:
    QWidget* widget_;
    CControl* owner_;
    ControlEventFilter filter_;
};

} // namespace

bool adoptDlgItem(CControl& self, CWnd* dialog, UINT id, ControlEventFilter filter) {
    CWnd* old = dialog ? dialog->GetDlgItem(int(id)) : nullptr;
    QWidget* w = old ? old->widget() : nullptr;
    // A second adoption by the same object is refused, which avoids a second relay.
    if (w == nullptr || old == &self)
        return false;
    self.attachWidget(w, old->clientWidget(), old->className().c_str(), old->GetStyle(), id);
    w->installEventFilter(new Relay(w, &self, std::move(filter)));
    return true;
}

std::string controlTextOf(CWnd* control) {
    if (control == nullptr)
        return {};
    const int n = int(control->SendMessage(WM_GETTEXTLENGTH));
    // One byte more than the length, for the closing zero.
    std::vector<char> text(size_t(n) + 1, 0);
    control->SendMessage(WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
    return std::string(text.data());
}

} // namespace velotrace::shell
