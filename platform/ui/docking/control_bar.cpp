#include "platform/ui/core/detail.h"
#include "platform/ui/docking/docking.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>

using zarn::ui::detail::HostWidget;

namespace {
// The dock around a bar: a closed dock only hides, and the bar's sizes set its hint.
class BarDock : public HostWidget<QDockWidget> {
public:
    BarDock(SECControlBar* bar, QWidget* parent)
        : HostWidget<QDockWidget>(bar, parent), bar_(bar) {}
    QSize sizeHint() const override {
        if (isFloating()) {
            CSize s = bar_->CalcDynamicLayout(-1, 0);
            return {int(s.cx), int(s.cy)};
        }
        auto* main = qobject_cast<QMainWindow*>(parentWidget());
        bool horizontal = main != nullptr && (main->dockWidgetArea(const_cast<BarDock*>(this)) &
                                              (Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea));
        CSize s = bar_->CalcFixedLayout(FALSE, horizontal ? TRUE : FALSE);
        return QSize(int(s.cx), int(s.cy)).expandedTo(QDockWidget::minimumSizeHint());
    }

private:
    SECControlBar* bar_;
};
} // namespace

SECControlBar::SECControlBar() = default;

SECControlBar::~SECControlBar() {
    if (auto* f = dynamic_cast<SECMDIFrameWnd*>(frame_))
        f->unregisterBar(this);
}

BOOL SECControlBar::Create(CFrameWnd* frame, const char* title, DWORD style, DWORD exStyle,
                           UINT id) {
    auto* main = qobject_cast<QMainWindow*>(frame != nullptr ? frame->widget() : nullptr);
    if (main == nullptr)
        return FALSE;
    frame_ = frame;
    exStyle_ = exStyle;
    auto* dock = new BarDock(this, main);
    QString name = QString::fromLocal8Bit(title == nullptr ? "" : title);
    dock->setWindowTitle(name);
    dock->setObjectName(QString("bar:%1").arg(name));
    auto* client = new HostWidget<QWidget>(this, dock);
    client->setFocusPolicy(Qt::StrongFocus);
    client->setAttribute(Qt::WA_OpaquePaintEvent);
    dock->setWidget(client);
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    dock->hide();
    attachWidget(dock, client, "SECControlBar", style | WS_CHILD, id);
    if (auto* f = dynamic_cast<SECMDIFrameWnd*>(frame))
        f->registerBar(this);
    HWND self = m_hWnd;
    sendCreate(title, nullptr);
    return IsWindow(self);
}

CSize SECControlBar::CalcFixedLayout(BOOL, BOOL horizontal) {
    return horizontal ? m_szDockHorz : m_szDockVert;
}

CSize SECControlBar::CalcDynamicLayout(int, DWORD mode) {
    if (mode & (LM_HORZDOCK | LM_VERTDOCK))
        return CalcFixedLayout(FALSE, (mode & LM_HORZDOCK) ? TRUE : FALSE);
    return m_szFloat;
}

void SECControlBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}

BOOL SECControlBar::IsFloating() const {
    QDockWidget* d = dock();
    return d != nullptr && d->isFloating();
}

BOOL SECControlBar::IsVisible() const {
    QDockWidget* d = dock();
    return d != nullptr && !d->isHidden();
}

std::string SECControlBar::title() const {
    QDockWidget* d = dock();
    return d == nullptr ? std::string() : d->windowTitle().toStdString();
}

QDockWidget* SECControlBar::dock() const {
    return qobject_cast<QDockWidget*>(widget());
}

LRESULT SECControlBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The dock's close box hides the bar; the bar stays for the frame to show again.
    if (msg == WM_CLOSE) {
        if (QDockWidget* d = dock())
            d->hide();
        return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}
