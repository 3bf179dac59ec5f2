// The docking kit's automation: "bars" lists a frame's docking bars and tool bars, "dock"
// moves one as a drag would.
#include "platform/ui/core/automation.h"
#include "platform/ui/docking/docking.h"

#include <QDockWidget>
#include <QJsonArray>
#include <QToolBar>

namespace {

// Answers two JSON requests about the bars of a docking frame, both registered while the program's
// statics are initialised. Each request first resolves its "window" field: a number is taken as a
// handle, anything else as an exact title, and the first top-level window with that title decides
// even when it is not a docking frame. Without a frame the answer is an empty object, whereas
// "dock" reports its later failures with "ok" false and an error text.
SECMDIFrameWnd* frameOf(const QJsonObject& request) {
    QJsonValue v = request.value("window");
    if (v.isDouble())
        return dynamic_cast<SECMDIFrameWnd*>(
            CWnd::FromHandle(reinterpret_cast<HWND>(uintptr_t(v.toDouble()))));
    for (HWND h : TopLevelWindows()) {
        CWnd* w = CWnd::FromHandle(h);
        if (w != nullptr && QString::fromStdString(w->GetWindowText()) == v.toString())
            return dynamic_cast<SECMDIFrameWnd*>(w);
    }
    return nullptr;
}

// The bar must still have its widget, which is used unchecked. Position is relative to the parent
// widget while docked, but in screen coordinates once the bar floats as its own window.
QJsonObject describe(SECMDIFrameWnd* frame, CWnd* bar, const QString& title, const char* kind) {
    QWidget* w = bar->widget();
    QRect g = w->geometry();
    auto* dock = qobject_cast<QDockWidget*>(w);
    auto* tool = qobject_cast<QToolBar*>(w);
    bool floating = dock != nullptr ? dock->isFloating() : tool != nullptr && tool->isFloating();
    // isHidden() tells whether the bar itself was hidden, so a bar that is shown inside a hidden
    // frame still counts as visible.
    QJsonObject o{{"id", double(bar->GetDlgCtrlID())},
                  {"title", title},
                  {"kind", kind},
                  {"visible", !w->isHidden()},
                  {"floating", floating},
                  {"area", QString::fromStdString(frame->barArea(bar))},
                  {"x", g.x()},
                  {"y", g.y()},
                  {"width", g.width()},
                  {"height", g.height()}};
    // Other kinds of bar get no "buttons" key at all, rather than an empty list.
    if (auto* custom = dynamic_cast<SECCustomToolBar*>(bar)) {
        QJsonArray buttons;
        for (UINT id : custom->buttonIds())
            buttons.append(double(id));
        o["buttons"] = buttons;
    }
    return o;
}

// The constant exists so that its initialiser runs the registrations.
const bool registered = [] {
    zarn::ui::registerAutomationOperation("bars", [](const QJsonObject& request) {
        SECMDIFrameWnd* frame = frameOf(request);
        if (frame == nullptr)
            return QJsonObject(); // a plain frame's panes and tool bars
        QJsonArray list;
        for (SECControlBar* b : frame->controlBars())
            list.append(describe(frame, b, QString::fromStdString(b->title()), "bar"));
        // Tool bars without a title of their own are listed with an empty one.
        for (CToolBar* t : frame->toolBars()) {
            auto* custom = dynamic_cast<SECCustomToolBar*>(t);
            list.append(describe(frame, t,
                                 custom != nullptr ? QString::fromStdString(custom->title()) : "",
                                 "toolbar"));
        }
        return QJsonObject{{"ok", true}, {"bars", list}};
    });
    zarn::ui::registerAutomationOperation("dock", [](const QJsonObject& request) {
        SECMDIFrameWnd* frame = frameOf(request);
        if (frame == nullptr)
            return QJsonObject(); // a plain frame's panes
        CWnd* bar = frame->findBar(request.value("bar").toString().toStdString());
        if (bar == nullptr)
            return QJsonObject{{"ok", false}, {"error", "no such bar"}};
        if (!frame->dockByName(bar, request.value("area").toString().toStdString()))
            return QJsonObject{{"ok", false}, {"error", "cannot dock there"}};
        return QJsonObject{{"ok", true}};
    });
    return true;
}();

} // namespace
