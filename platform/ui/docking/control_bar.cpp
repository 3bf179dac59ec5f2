/*
 * Puts a docking bar inside a Qt dock widget and lets the bar decide its sizes, caption and
 * context menu. Create builds the dock with a client widget inside, attaches both to the bar's
 * window and registers the bar with its frame. From then on Qt asks the dock for size hints and
 * paints, and the dock passes these to the bar's layout and caption methods. Context menu requests
 * take the message route instead, through WindowProc, which also turns closing into hiding.
 */
#include "platform/ui/core/detail.h"
#include "platform/ui/core/system_services.h"
#include "platform/ui/docking/docking.h"
#include "platform/ui/gdi/dc.h"

#include <QContextMenuEvent>
#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QStyleOptionDockWidget>

using zarn::ui::detail::HostWidget;

namespace {
// The dock around a bar: a closed dock only hides, and the bar's sizes set its hint.
class BarDock : public HostWidget<QDockWidget> {
public:
    BarDock(SECControlBar* bar, QWidget* parent)
        : HostWidget<QDockWidget>(bar, parent), bar_(bar) {}
    QSize sizeHint() const override {
        // Mode 0 names no docked orientation, so the default CalcDynamicLayout answers with the
        // floating size.
        if (isFloating()) {
            CSize s = bar_->CalcDynamicLayout(-1, 0);
            return {int(s.cx), int(s.cy)};
        }
        // A dock in the left or right area, or in none, takes the vertical size. The hint never
        // drops below Qt's own minimum: a bar size of 0 by 0 yields exactly that minimum. The
        // const_cast is there because dockWidgetArea takes a non-const pointer.
        auto* main = qobject_cast<QMainWindow*>(parentWidget());
        bool horizontal = main != nullptr && (main->dockWidgetArea(const_cast<BarDock*>(this)) &
                                              (Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea));
        CSize s = bar_->CalcFixedLayout(FALSE, horizontal ? TRUE : FALSE);
        return QSize(int(s.cx), int(s.cy)).expandedTo(QDockWidget::minimumSizeHint());
    }

protected:
    // The dock paints its frame and buttons; the bar paints the caption over the title area.
    void paintEvent(QPaintEvent* e) override {
        QDockWidget::paintEvent(e);
        QStyleOptionDockWidget option;
        initStyleOption(&option);
        // With the window manager's decoration a floating dock has no title area.
        if (option.rect.isEmpty())
            return;
        // The bar draws in coordinates that start at 0,0, and the finished image is then placed at
        // the title area's corner. Filling it first matters because a new QImage has undefined
        // pixels and an overridden DrawCaption may not cover them all.
        QImage caption(option.rect.size(), QImage::Format_RGB32);
        caption.fill(palette().color(QPalette::Window));
        CDC dc;
        dc.AttachImage(&caption);
        bar_->DrawCaption(&dc, CRect(0, 0, caption.width(), caption.height()));
        dc.DeleteDC();
        QPainter(this).drawImage(option.rect.topLeft(), caption);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        // Accepting keeps the event from travelling on to the main window, which would offer its
        // own menu of docks and tool bars.
        e->accept();
        bar_->SendMessage(WM_CONTEXTMENU, WPARAM(bar_->m_hWnd),
                          MAKELPARAM(e->globalPos().x(), e->globalPos().y()));
    }

private:
    // Not owned, and used without a check by the size, paint and menu handlers.
    SECControlBar* bar_;
};
} // namespace

SECControlBar::SECControlBar() = default;

// Undoes the registration made in Create, so the frame's list does not keep a pointer to a dead
// bar.
SECControlBar::~SECControlBar() {
    if (auto* f = dynamic_cast<SECMDIFrameWnd*>(frame_))
        f->unregisterBar(this);
}

BOOL SECControlBar::Create(CFrameWnd* frame, const char* title, DWORD style, DWORD exStyle,
                           UINT id) {
    auto* main = qobject_cast<QMainWindow*>(frame != nullptr ? frame->widget() : nullptr);
    // Fails before any member is changed when the frame is null or its widget is not a
    // QMainWindow.
    if (main == nullptr)
        return FALSE;
    frame_ = frame;
    exStyle_ = exStyle;
    auto* dock = new BarDock(this, main);
    QString name = QString::fromLocal8Bit(title == nullptr ? "" : title);
    dock->setWindowTitle(name);
    // Qt's saveState and restoreState recognise docks by object name, so bars of one frame need
    // distinct titles. A title of "Output" gives "bar:Output".
    dock->setObjectName(QString("bar:%1").arg(name));
    auto* client = new HostWidget<QWidget>(this, dock);
    client->setFocusPolicy(Qt::StrongFocus);
    // Qt skips clearing the background, so the client's paint has to cover its whole exposed area.
    client->setAttribute(Qt::WA_OpaquePaintEvent);
    dock->setWidget(client);
    // The bar starts hidden, with no area open to it.
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    dock->hide();
    attachWidget(dock, client, "SECControlBar", style | WS_CHILD, id);
    if (auto* f = dynamic_cast<SECMDIFrameWnd*>(frame))
        f->registerBar(this);
    // Handlers run during sendCreate can destroy the window, so the result is judged by a handle
    // copied beforehand. Handle values are not reused, so a later window cannot be mistaken for
    // this one.
    HWND self = m_hWnd;
    sendCreate(title, nullptr);
    return IsWindow(self);
}

CSize SECControlBar::CalcFixedLayout(BOOL, BOOL horizontal) {
    return horizontal ? m_szDockHorz : m_szDockVert;
}

// The length is ignored. If both dock flags are set, the horizontal size wins.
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

// Returned as UTF-8, although Create reads the title in the local 8-bit encoding.
std::string SECControlBar::title() const {
    QDockWidget* d = dock();
    return d == nullptr ? std::string() : d->windowTitle().toStdString();
}

QDockWidget* SECControlBar::dock() const {
    return qobject_cast<QDockWidget*>(widget());
}

void SECControlBar::DrawCaptionBackground(CDC* dc, const CRect& rect) {
    if (dc != nullptr)
        dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
}

void SECControlBar::DrawCaption(CDC* dc, const CRect& rect) {
    DrawCaptionBackground(dc, rect);
    // The text is painted straight onto the DC's image, over the background drawn just before.
    // Without a DC or an image, no text is drawn.
    QImage* target = dc != nullptr ? dc->image() : nullptr;
    if (target == nullptr)
        return;
    QPainter p(target);
    if (QDockWidget* d = dock())
        p.setFont(d->font());
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    p.setPen(QColor(GetRValue(text), GetGValue(text), GetBValue(text)));
    // The width shrinks by the same 4 pixels as the inset: a 100 pixel caption gives text from 4
    // to its right edge, 96 wide.
    p.drawText(QRect(rect.left + 4, rect.top, rect.Width() - 4, rect.Height()),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(title()));
}

void SECControlBar::showContextMenu(POINT screen) {
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    menu.AppendMenu(MF_STRING, ID_HIDE_BAR, "Hide");
    OnExtendContextMenu(&menu);
    // The menu runs its own event loop, in which the bar may be destroyed, so the handle is copied
    // first and checked before any member is touched again. A result of 0 means nothing was
    // chosen.
    HWND self = m_hWnd;
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                 int(screen.x), int(screen.y), this));
    if (chosen == 0 || !IsWindow(self))
        return;
    if (chosen == ID_HIDE_BAR) {
        if (auto* f = dynamic_cast<SECMDIFrameWnd*>(frame_))
            f->ShowControlBar(this, FALSE, FALSE);
        return;
    }
    // TPM_RETURNCMD makes the menu return the choice instead of sending it, so commands added by
    // OnExtendContextMenu are delivered to the bar here.
    SendMessage(WM_COMMAND, chosen, 0);
}

LRESULT SECControlBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The dock's close box hides the bar; the bar stays for the frame to show again.
    if (msg == WM_CLOSE) {
        if (QDockWidget* d = dock())
            d->hide();
        return 0;
    }
    // Handled ahead of the base class, so the handler table and OnContextMenu do not see this
    // message. The coordinates are read as signed 16-bit halves, which keeps positions left of or
    // above the primary screen: -10 travels as 0xFFF6 and comes back as -10.
    if (msg == WM_CONTEXTMENU) {
        showContextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}
