/*
 * Docks, floats, names and saves the bars of an MDI frame by driving the QMainWindow behind it.
 * Bars enter through registerBar, and the order of registration runs through row sorting, title
 * search and the saved layout. DockControlBarEx records a request in a static map shared by all
 * frames and rebuilds the whole row from it, while barArea asks Qt for the present state.
 * SaveBarLayout and LoadBarLayout are a pair: the second accepts a value only when the same bars
 * exist in the same order. A child frame, last, moves its bottom bars below the view once the base
 * class has built it.
 */
#include "platform/ui/docking/docking.h"

#include <QDataStream>
#include <QDockWidget>
#include <QIODevice>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace {
// An unknown site falls to the default and docks at the left, as AFX_IDW_DOCKBAR_LEFT has no case
// of its own.
Qt::DockWidgetArea siteArea(UINT site) {
    switch (site) {
    case AFX_IDW_DOCKBAR_TOP:
        return Qt::TopDockWidgetArea;
    case AFX_IDW_DOCKBAR_RIGHT:
        return Qt::RightDockWidgetArea;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return Qt::BottomDockWidgetArea;
    default:
        return Qt::LeftDockWidgetArea;
    }
}

// Each CBRS_ALIGN_ bit gives one Qt area: 0x5000 is 0x1000 plus 0x4000, so left and right. No bit
// set gives an empty set.
Qt::DockWidgetAreas allowedAreas(DWORD sides) {
    Qt::DockWidgetAreas a;
    if (sides & CBRS_ALIGN_LEFT)
        a |= Qt::LeftDockWidgetArea;
    if (sides & CBRS_ALIGN_RIGHT)
        a |= Qt::RightDockWidgetArea;
    if (sides & CBRS_ALIGN_TOP)
        a |= Qt::TopDockWidgetArea;
    if (sides & CBRS_ALIGN_BOTTOM)
        a |= Qt::BottomDockWidgetArea;
    return a;
}

// These are the names dockByName looks up, so the two must change together.
const char* areaName(Qt::DockWidgetArea a) {
    switch (a) {
    case Qt::LeftDockWidgetArea:
        return "left";
    case Qt::RightDockWidgetArea:
        return "right";
    case Qt::TopDockWidgetArea:
        return "top";
    case Qt::BottomDockWidgetArea:
        return "bottom";
    default:
        return "";
    }
}

const char* toolBarAreaName(Qt::ToolBarArea a) {
    switch (a) {
    case Qt::LeftToolBarArea:
        return "left";
    case Qt::RightToolBarArea:
        return "right";
    case Qt::TopToolBarArea:
        return "top";
    case Qt::BottomToolBarArea:
        return "bottom";
    default:
        return "";
    }
}

// The row and position a bar was docked with: a row's bars stack in position order.
struct DockPlace {
    UINT site;
    int row;
    int position;
};
// Keyed by address, so an entry has to go with its bar: a new bar at the same address would
// otherwise inherit the old row. It holds the last request made through DockControlBarEx;
// dockByName does not change it.
std::map<const SECControlBar*, DockPlace>& places() {
    static std::map<const SECControlBar*, DockPlace> p;
    return p;
}
} // namespace

SECMDIFrameWnd::SECMDIFrameWnd() = default;

// A bar that outlives the frame is left with a null frame_ instead of a dangling one. The places
// go too, because the static map outlives the frame.
SECMDIFrameWnd::~SECMDIFrameWnd() {
    for (SECControlBar* bar : bars_) {
        bar->frame_ = nullptr;
        places().erase(bar);
    }
}

// A second call with the same bar changes nothing, so a bar is listed once and keeps its index.
void SECMDIFrameWnd::registerBar(SECControlBar* bar) {
    if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end())
        bars_.push_back(bar);
}

void SECMDIFrameWnd::unregisterBar(SECControlBar* bar) {
    bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
    places().erase(bar);
}

// The bar must be registered first: the row is gathered from bars_, so an unregistered bar would
// be recorded but not added. Nothing happens while the bar has no dock.
void SECMDIFrameWnd::DockControlBarEx(SECControlBar* bar, UINT site, int row, int position,
                                      float share, int height) {
    auto* main = qobject_cast<QMainWindow*>(widget());
    QDockWidget* dock = bar != nullptr ? bar->dock() : nullptr;
    if (main == nullptr || dock == nullptr)
        return;
    (void)share;
    Qt::DockWidgetArea area = siteArea(site);
    // Both the bar and the frame must allow a side: 0x5000 & 0x3000 leaves 0x1000, the left alone.
    dock->setAllowedAreas(allowedAreas(bar->dockSides() & dockSides_));
    bool vertical = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    if (vertical)
        bar->m_szDockVert.cy = height;
    else
        bar->m_szDockHorz.cy = height;
    places()[bar] = {site, row, position};
    // Re-add the row's bars in position order, so a later, lower position goes above.
    std::vector<SECControlBar*> row_;
    for (SECControlBar* b : bars_) {
        auto p = places().find(b);
        if (p != places().end() && p->second.site == site && p->second.row == row)
            row_.push_back(b);
    }
    // Equal positions keep registration order. If A is docked at position 1 and then B at 0, the
    // row turns from A, B into B, A.
    std::stable_sort(row_.begin(), row_.end(), [](SECControlBar* a, SECControlBar* b) {
        return places()[a].position < places()[b].position;
    });
    for (SECControlBar* b : row_) {
        // Qt hides a dock that it removes, so a bar with WS_VISIBLE has to be shown again below;
        // one without that style stays hidden.
        main->removeDockWidget(b->dock());
        main->addDockWidget(area, b->dock(), vertical ? Qt::Vertical : Qt::Horizontal);
        b->dock()->setFloating(false);
        if (b->GetStyle() & WS_VISIBLE)
            b->dock()->show();
    }
    // The row takes the width (or height) its bars ask for.
    QList<QDockWidget*> docks;
    QList<int> sizes;
    // The largest bar decides for the row: widths of 150 and 200 at the left give both docks 200.
    // resizeDocks pairs its two lists by index, so sizes needs one entry per dock.
    int across = 0;
    for (SECControlBar* b : row_) {
        CSize s = b->CalcFixedLayout(FALSE, vertical ? FALSE : TRUE);
        docks << b->dock();
        across = std::max(across, int(vertical ? s.cx : s.cy));
    }
    for (int i = 0; i < docks.size(); ++i)
        sizes << across;
    main->resizeDocks(docks, sizes, vertical ? Qt::Horizontal : Qt::Vertical);
}

void SECMDIFrameWnd::FloatControlBar(SECControlBar* bar, POINT at) {
    if (QDockWidget* dock = bar != nullptr ? bar->dock() : nullptr) {
        // Floating comes first, because the main window's layout governs the geometry of a docked
        // widget.
        dock->setFloating(true);
        CSize s = bar->CalcDynamicLayout(-1, 0);
        dock->setGeometry(at.x, at.y, int(s.cx), int(s.cy));
        dock->show();
    }
}

void SECMDIFrameWnd::ShowControlBar(CWnd* bar, BOOL show, BOOL) {
    if (bar == nullptr || bar->widget() == nullptr)
        return;
    bar->widget()->setVisible(show != FALSE);
}

// updateGeometry only tells Qt that size hints may have changed; the layout itself follows later,
// from the event loop.
void SECMDIFrameWnd::RecalcLayout(BOOL) {
    for (SECControlBar* bar : bars_) {
        if (QDockWidget* d = bar->dock())
            d->updateGeometry();
    }
    if (QWidget* w = widget())
        w->updateGeometry();
}

std::string SECMDIFrameWnd::barArea(const CWnd* bar) const {
    auto* main = qobject_cast<QMainWindow*>(widget());
    // isHidden is true only for a bar hidden itself, so a bar in a frame that is not on screen yet
    // still reports its side.
    if (main == nullptr || bar == nullptr || bar->widget() == nullptr || bar->widget()->isHidden())
        return {};
    if (auto* dock = qobject_cast<QDockWidget*>(bar->widget()))
        return dock->isFloating() ? "" : areaName(main->dockWidgetArea(dock));
    if (auto* tb = qobject_cast<QToolBar*>(bar->widget()))
        return tb->isFloating() ? "" : toolBarAreaName(main->toolBarArea(tb));
    return {};
}

bool SECMDIFrameWnd::dockByName(CWnd* bar, const std::string& area) {
    auto* main = qobject_cast<QMainWindow*>(widget());
    if (main == nullptr || bar == nullptr)
        return false;
    static const std::map<std::string, UINT> sites = {{"left", AFX_IDW_DOCKBAR_LEFT},
                                                      {"right", AFX_IDW_DOCKBAR_RIGHT},
                                                      {"top", AFX_IDW_DOCKBAR_TOP},
                                                      {"bottom", AFX_IDW_DOCKBAR_BOTTOM}};
    if (auto* dock = qobject_cast<QDockWidget*>(bar->widget())) {
        if (area == "float") {
            dock->setFloating(true);
            dock->show();
            return true;
        }
        auto s = sites.find(area);
        // An unknown or disallowed side returns before the dock is touched, so a refused move
        // leaves it in place.
        if (s == sites.end() || !dock->isAreaAllowed(siteArea(s->second)))
            return false;
        main->addDockWidget(siteArea(s->second), dock);
        dock->setFloating(false);
        dock->show();
        return true;
    }
    // Tool bars know the four sides only: "float" is not in this map and answers false.
    if (auto* tb = qobject_cast<QToolBar*>(bar->widget())) {
        static const std::map<std::string, Qt::ToolBarArea> areas = {
            {"left", Qt::LeftToolBarArea},
            {"right", Qt::RightToolBarArea},
            {"top", Qt::TopToolBarArea},
            {"bottom", Qt::BottomToolBarArea}};
        auto a = areas.find(area);
        if (a == areas.end())
            return false;
        main->addToolBar(a->second, tb);
        tb->show();
        return true;
    }
    return false;
}

// Docking bars are searched before tool bars, so they win when titles are equal. A tool bar that
// is not a SECCustomToolBar cannot be found here.
CWnd* SECMDIFrameWnd::findBar(const std::string& title) const {
    for (SECControlBar* b : bars_) {
        if (b->title() == title)
            return b;
    }
    for (CToolBar* t : toolBars_) {
        if (auto* c = dynamic_cast<SECCustomToolBar*>(t); c != nullptr && c->title() == title)
            return t;
    }
    return nullptr;
}

QByteArray SECMDIFrameWnd::SaveBarLayout() const {
    auto* main = qobject_cast<QMainWindow*>(widget());
    QByteArray out;
    if (main == nullptr)
        return out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // The format number goes in twice, here and as the version of Qt's state, so raising
    // kLayoutFormat makes LoadBarLayout refuse older values.
    s << quint32(kLayoutFormat);
    QStringList names;
    for (SECControlBar* b : bars_)
        names << b->widget()->objectName();
    for (CToolBar* t : toolBars_)
        names << t->widget()->objectName();
    s << names << main->saveState(int(kLayoutFormat));
    return out;
}

bool SECMDIFrameWnd::LoadBarLayout(const QByteArray& data) {
    auto* main = qobject_cast<QMainWindow*>(widget());
    if (main == nullptr || data.isEmpty())
        return false;
    QDataStream s(data);
    quint32 format = 0;
    QStringList names;
    QByteArray state;
    s >> format >> names >> state;
    // A short or damaged value shows up in the stream's status, so it is checked before names or
    // state are used.
    if (s.status() != QDataStream::Ok || format != kLayoutFormat)
        return false;
    QStringList ours;
    for (SECControlBar* b : bars_)
        ours << b->widget()->objectName();
    for (CToolBar* t : toolBars_)
        ours << t->widget()->objectName();
    // The comparison includes order: a value saved with bars A, B is refused by a frame that
    // registered B, A.
    if (names != ours)
        return false;
    // Qt's state keeps visibility too; the settings decide that, so it is put back after.
    std::vector<std::pair<QWidget*, bool>> shown;
    // isHidden, not isVisible: in a frame not yet shown, isVisible would be false for every bar,
    // and all of them would be hidden after the restore.
    for (SECControlBar* b : bars_)
        shown.emplace_back(b->widget(), !b->widget()->isHidden());
    for (CToolBar* t : toolBars_)
        shown.emplace_back(t->widget(), !t->widget()->isHidden());
    if (!main->restoreState(state, int(kLayoutFormat)))
        return false;
    for (auto& [w, visible] : shown)
        w->setVisible(visible);
    return true;
}

// Child frames with their own bars --------------------------------------------------------

BOOL SECMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent,
                               CCreateContext* context) {
    if (!CMDIChildWnd::LoadFrame(resourceId, style, parent, context))
        return FALSE;
    // Bars made in OnCreate came before the view; the status bar goes back below it.
    if (auto* layout = qobject_cast<QVBoxLayout*>(clientWidget()->layout())) {
        // The bars are collected first and moved afterwards, since removing a widget inside the
        // index loop would shift the ones behind it. A layout of status bar, view becomes view,
        // status bar; several bottom bars keep their order.
        std::vector<QWidget*> bottom;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (w != nullptr && w->property("zarnBottomBar").toBool())
                bottom.push_back(w);
        }
        for (QWidget* w : bottom) {
            layout->removeWidget(w);
            layout->addWidget(w);
        }
    }
    barHost_ = clientWidget();
    return TRUE;
}
