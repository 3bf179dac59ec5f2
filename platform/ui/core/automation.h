#pragma once
// The automation channel: a Unix socket (named by $ZARN_UI_AUTOMATION, mode 0600, never
// replacing an existing file) served on the UI thread. Each request is one JSON line
// {"op":NAME,...}; each answer one line {"ok":true,...} or {"ok":false,"error":TEXT}.
//   windows                          top-level windows: id, title, class, visible, modal,
//                                    width, height (client area)
//   wait {title, ms}                 id of a visible window whose title contains `title`
//   idle                             answers once messages, paints and idle work are done
//   command {window, id}             posts WM_COMMAND
//   key {window, keys:"Ctrl+S"}      a key press as typed (accelerators apply)
//   char {window, text}              characters as typed
//   control {window, control}        text, checked, enabled, visible, items, selected, and
//                                    checks (one bool per row) of rows with check marks
//   set {window, control, text|check|select}   changes a control as a user would;
//                                    {row, check} sets one row's check mark
//   click {window, control}          clicks a button
//                                    control, set, click, press, focus and spin find the control
//                                    also by bar (a pane's title) and page (the template id of
//                                    the shown page holding it), where pages repeat ids
//   press {window, control}          clicks a button from the event loop after answering (for
//                                    buttons that open a modal dialog)
//   focus {window, control}          gives the control the keyboard focus as a click would, so
//                                    that char and key type into it
//   spin {window, control, arrow}    presses one arrow ("up" or "down") of an up-down
//   mouse {window, x, y, action, button, delta, modifiers}
//                                    the mouse as a user's: "down", "up", "move", "double" or
//                                    "wheel" at (x, y) of the client area (grab's pixels), with
//                                    "left" or "right", to the widget under the point (the
//                                    pressed one until release), with leave and enter; the
//                                    wheel's delta as Qt's angle delta (120 a notch, positive
//                                    away from the user); modifiers as key writes them
//   grab {window, path, screen}      PNG (PPM when the path ends in ".ppm") of the client area
//                                    with its controls; with screen:true, what the screen shows
//                                    over it (the server's pixels, not the window's rendering)
//                                    with bar:TITLE, of the frame's docked pane or tool bar
//   bars {window}                    the frame's panes and tool bars: title, kind, visible,
//                                    floating, side
//   dock {window, bar, side}         docks a pane at "left", "right", "top" or "bottom", or
//                                    floats it ("float")
//   close {window}                   posts WM_CLOSE

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;
class QJsonObject;

namespace zarn::ui {

// A further operation by name, added by another part of the layer (the docking kit's "bars"
// and "dock"): it answers the whole reply, {"ok":true,...} or {"ok":false,"error":TEXT}, or an
// empty object when the request is not its own (the built-in operation then answers).
using AutomationOperation = std::function<QJsonObject(const QJsonObject& request)>;
void registerAutomationOperation(const QString& op, AutomationOperation operation);

class AutomationServer : public QObject {
    Q_OBJECT
public:
    explicit AutomationServer(QObject* parent = nullptr);
    ~AutomationServer() override;
    // False when the path exists already or cannot be bound.
    bool listen(const QString& path);

private:
    void onConnection();
    void onReadable(QLocalSocket* socket);
    void handle(QLocalSocket* socket, const QJsonObject& request);
    QLocalServer* server_ = nullptr;
    QString path_;
};

} // namespace zarn::ui
