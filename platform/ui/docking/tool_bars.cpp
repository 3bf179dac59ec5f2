/*
 * Builds a frame window's tool bars, menu bar and status bar out of Qt widgets. Tool bar
 * definitions are queued first and turned into docked bars in one later pass, which also swaps
 * chosen buttons for combo boxes. Those combo boxes report to their bar, which passes the
 * notifications on to the frame. The menu bar wraps the main window's own QMenuBar, while the
 * status bar is a separate widget that paints its panes from stored texts. Tool bars and menu need
 * a frame whose widget is a QMainWindow; the status bar also accepts a frame with a plain client
 * widget.
 */
#include "platform/ui/core/detail.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/docking/docking.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Part `index` of a "status\ntip" string.
std::string stringPart(UINT id, int index) {
    std::string s = LoadStringResource(id);
    // Each pass drops one leading line, so index 1 of "Open\nOpens a file" leaves "Opens a file".
    // A string with too few parts gives an empty result.
    for (int i = 0; i < index; ++i) {
        size_t nl = s.find('\n');
        if (nl == std::string::npos)
            return {};
        s.erase(0, nl + 1);
    }
    // For the last part find() returns npos, and substr then takes the whole remainder.
    return s.substr(0, s.find('\n'));
}
} // namespace

// Tool bars ------------------------------------------------------------------------------

SECCustomToolBar::~SECCustomToolBar() = default;

// Must succeed before SetButtons, which works on the tool bar widget made here. The owner is
// recorded only once the base class has created the bar.
BOOL SECCustomToolBar::CreateBar(CFrameWnd* frame, UINT id, const std::string& title) {
    if (!CToolBar::CreateEx(frame, id))
        return FALSE;
    owner_ = frame;
    toolBar()->setWindowTitle(QString::fromStdString(title));
    return TRUE;
}

// The controls' notifications go to the frame, as the buttons' commands do.
BOOL SECCustomToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Without an owner the notification is dropped, yet the result is TRUE in both cases.
    if (owner_ != nullptr)
        owner_->SendMessage(WM_COMMAND, wParam, lParam);
    return TRUE;
}

// The title has no copy of its own; it is read back from the widget's window title that CreateBar
// set.
std::string SECCustomToolBar::title() const {
    return toolBar() == nullptr ? std::string() : toolBar()->windowTitle().toStdString();
}

// Creates plain buttons for all ids, then puts a combo box in the place of each button named in
// the map. On a FALSE from the loop, the controls swapped in so far stay on the bar.
BOOL SECCustomToolBar::SetButtons(const UINT* ids, int count,
                                  const std::vector<MappedControl>& map) {
    if (!CToolBar::SetButtons(ids, count))
        return FALSE;
    // Keeps the ids as passed in, including those whose buttons are replaced below.
    buttonIds_.assign(ids, ids + count);
    QToolBar* bar = toolBar();
    for (const MappedControl& m : map) {
        // LoadToolBarResource hands the same map to all its bars, so an entry whose button is not
        // on this one is skipped, not treated as an error.
        QAction* button = buttonAction(m.buttonId);
        if (button == nullptr)
            continue;
        ControlTemplate t =
            ControlTemplate::make(kComboBoxClass, m.controlId, "", m.style | WS_CHILD | WS_TABSTOP);
        std::unique_ptr<CControl> made = zarn::ui::createControl(t, this, bar);
        // The unique_ptr still owns the control here, so a control of another type is destroyed on
        // the early return.
        auto* combo = dynamic_cast<CComboBox*>(made.get());
        if (combo == nullptr)
            return FALSE;
        made.release();
        combo->widget()->setMinimumWidth(m.width);
        combo->widget()->setFixedWidth(m.width);
        // Dividing by 16 turns the drop height into a number of visible rows: 200 gives 12, while
        // 10 gives 0 and is raised to 1.
        combo->combo()->setMaxVisibleItems(std::max(1, m.dropHeight / 16));
        // The tip and status text of the replaced button belong to the control.
        std::string tip = stringPart(m.controlId, 1);
        combo->widget()->setToolTip(QString::fromStdString(tip));
        // The control goes in before the button and the button is removed afterwards, so the
        // control ends up at the button's position. Its action carries the button's id as data.
        QAction* holder = bar->insertWidget(button, combo->widget());
        holder->setData(QVariant::fromValue(uint(m.buttonId)));
        bar->removeAction(button);
        // actions_ must stop pointing at the old action before it is deleted; replacing in place
        // also keeps the order of the entries.
        std::replace(actions_.begin(), actions_.end(), button, holder);
        delete button;
        // Takes over the ownership released above.
        controls_.emplace_back(combo);
    }
    return TRUE;
}

// Searches by the control's own id, not the id of the button it replaced. The bar keeps ownership
// of the result, and an unknown id gives null.
CWnd* SECCustomToolBar::mappedControl(UINT controlId) const {
    for (const auto& c : controls_) {
        if (UINT(c->GetDlgCtrlID()) == controlId)
            return c.get();
    }
    return nullptr;
}

// Only records the definition; no widget exists until LoadToolBarResource runs, which adds the
// bars in the order of these calls.
void SECToolBarManager::DefineDefaultToolBar(UINT barId, const std::string& title,
                                             std::vector<UINT> buttons, DWORD dockSides,
                                             UINT dockAt) {
    definitions_.push_back({barId, title, std::move(buttons), dockSides, dockAt});
}

// Stops at the first bar that fails. That bar is destroyed with its unique_ptr, while those before
// it remain docked and held in bars_.
BOOL SECToolBarManager::LoadToolBarResource() {
    auto* main = qobject_cast<QMainWindow*>(frame_ != nullptr ? frame_->widget() : nullptr);
    if (main == nullptr)
        return FALSE;
    for (const Definition& d : definitions_) {
        auto bar = std::make_unique<SECCustomToolBar>();
        if (!bar->CreateBar(frame_, d.id, d.title))
            return FALSE;
        if (!bar->SetButtons(d.buttons.data(), int(d.buttons.size()), map_))
            return FALSE;
        // The side flags combine, so a bar may be allowed at several edges.
        Qt::ToolBarAreas areas;
        if (d.sides & CBRS_ALIGN_LEFT)
            areas |= Qt::LeftToolBarArea;
        if (d.sides & CBRS_ALIGN_RIGHT)
            areas |= Qt::RightToolBarArea;
        if (d.sides & CBRS_ALIGN_TOP)
            areas |= Qt::TopToolBarArea;
        if (d.sides & CBRS_ALIGN_BOTTOM)
            areas |= Qt::BottomToolBarArea;
        bar->toolBar()->setAllowedAreas(areas);
        // The starting edge is a single value, and one that is not bottom, left or right means the
        // top.
        Qt::ToolBarArea at = d.dockAt == AFX_IDW_DOCKBAR_BOTTOM  ? Qt::BottomToolBarArea
                             : d.dockAt == AFX_IDW_DOCKBAR_LEFT  ? Qt::LeftToolBarArea
                             : d.dockAt == AFX_IDW_DOCKBAR_RIGHT ? Qt::RightToolBarArea
                                                                 : Qt::TopToolBarArea;
        main->addToolBar(at, bar->toolBar());
        if (cool_)
            bar->toolBar()->setMovable(true);
        // The manager holds the bar object from here on; the main window was given just its
        // widget.
        bars_.push_back(std::move(bar));
    }
    return TRUE;
}

// Menu bar -------------------------------------------------------------------------------

BOOL SECMenuBar::LoadMenu(CFrameWnd* frame, UINT menuId) {
    auto* main = qobject_cast<QMainWindow*>(frame != nullptr ? frame->widget() : nullptr);
    if (main == nullptr)
        return FALSE;
    frame_ = frame;
    // The frame may carry the menu of its resource already.
    if (frame->GetMenu() == nullptr) {
        // Freed here if loading fails; on success the frame is given the menu.
        auto* menu = new CMenu;
        if (!menu->LoadMenu(menuId)) {
            delete menu;
            return FALSE;
        }
        frame->SetMenu(menu);
    }
    // QMainWindow creates an empty menu bar on this call if it has none.
    QMenuBar* bar = main->menuBar();
    attachWidget(bar, bar, "SECMenuBar", WS_CHILD | WS_VISIBLE, AFX_IDW_TOOLBAR_ID + 0x10);
    return SetButtons();
}

// Builds nothing; the result only tells whether LoadMenu has attached a widget.
BOOL SECMenuBar::SetButtons() {
    return widget() != nullptr;
}

// Does nothing until LoadMenu has attached the QMenuBar.
void SECMenuBar::setCornerWidget(QWidget* w) {
    if (auto* bar = qobject_cast<QMenuBar*>(widget()))
        bar->setCornerWidget(w, Qt::TopRightCorner);
}

// Status bar -----------------------------------------------------------------------------

BOOL SECStatusBar::Create(CFrameWnd* frame, DWORD style, UINT id, int height) {
    if (frame == nullptr || frame->clientWidget() == nullptr)
        return FALSE;
    // The client widget is the fallback host; a QMainWindow, where there is one, takes precedence.
    QWidget* host = frame->clientWidget();
    auto* mainWindow = qobject_cast<QMainWindow*>(frame->widget());
    if (mainWindow != nullptr)
        host = mainWindow;
    auto* bar = new zarn::ui::detail::HostWidget<QWidget>(this, host);
    // Tells Qt not to erase the background first, which requires OnPaint to cover the whole client
    // area itself.
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    bar->setFixedHeight(height);
    bar->setProperty("zarnBottomBar", true);
    if (mainWindow != nullptr) {
        // An MDI frame's status bar: the main window's own status area.
        auto* holder = new QStatusBar(mainWindow);
        holder->setSizeGripEnabled(false);
        // The stretch factor of 1 lets the bar fill the width of the QStatusBar that holds it.
        holder->addWidget(bar, 1);
        mainWindow->setStatusBar(holder);
    } else if (auto* layout = qobject_cast<QVBoxLayout*>(host->layout())) {
        layout->addWidget(bar);
    }
    attachWidget(bar, bar, "SECStatusBar", style | WS_CHILD, id);
    // The handle is copied before the creation message because a handler may destroy the window;
    // the final check then works on the copy.
    HWND self = m_hWnd;
    sendCreate("", nullptr);
    return IsWindow(self);
}

// Replaces all panes at once. ids_ and texts_ stay the same length, and a separator's pane starts
// out empty.
BOOL SECStatusBar::SetIndicators(const UINT* ids, int count) {
    ids_.assign(ids, ids + count);
    texts_.assign(size_t(count), {});
    for (int i = 0; i < count; ++i) {
        if (ids_[size_t(i)] != ID_SEPARATOR)
            texts_[size_t(i)] = LoadStringResource(ids_[size_t(i)]);
    }
    Invalidate(TRUE);
    return TRUE;
}

// Panes exist only after SetIndicators, so an index beyond its count fails. A null text clears the
// pane.
BOOL SECStatusBar::SetPaneText(int index, const char* text) {
    if (index < 0 || index >= int(texts_.size()))
        return FALSE;
    texts_[size_t(index)] = text == nullptr ? "" : text;
    Invalidate(TRUE);
    return TRUE;
}

std::string SECStatusBar::GetPaneText(int index) const {
    return index >= 0 && index < int(texts_.size()) ? texts_[size_t(index)] : std::string();
}

// Lays the panes out from right to left: each takes 48 pixels, and pane 0 gets whatever is left.
// With three panes in a client 400 wide, pane 2 spans 350 to 398, pane 1 spans 300 to 348 and pane
// 0 spans 2 to 298.
void SECStatusBar::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(240, 240, 240));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    const int fixed = 48;
    int right = client.right - 2;
    for (int i = int(texts_.size()) - 1; i >= 0; --i) {
        int left = i == 0 ? client.left + 2 : right - fixed;
        CRect pane(left, client.top + 2, right, client.bottom - 1);
        // One-pixel lines along the top and left edges mark the pane.
        dc.FillSolidRect(pane.left, pane.top, pane.Width(), 1, RGB(160, 160, 160));
        dc.FillSolidRect(pane.left, pane.top, 1, pane.Height(), RGB(160, 160, 160));
        CRect text(pane.left + 3, pane.top, pane.right - 2, pane.bottom);
        dc.DrawText(texts_[size_t(i)], &text,
                    (i == 0 ? DT_LEFT : DT_CENTER) | DT_VCENTER | DT_SINGLELINE);
        right = left - 2;
    }
}
