/*
 * Lets another process drive the user interface through a local socket, with one JSON object per
 * line as request and one as answer. Each line goes to handle, which tries registered extra
 * operations first, then those that need no window, then those on a window, and last those on a
 * control in it. Mouse and key requests become Qt events sent straight to widgets, while commands
 * and closes are posted to the window's queue. The simulated pointer is shared state that lasts
 * from one request to the next, so a press, its moves and its release can come as separate
 * requests.
 */
#include "platform/ui/core/automation.h"

#include "platform/ui/core/application.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarn::ui {
namespace {

// Built on first use, so an operation registered during another file's static initialisation still
// finds the map ready.
std::map<QString, AutomationOperation>& extraOperations() {
    static std::map<QString, AutomationOperation> operations;
    return operations;
}

QJsonObject failure(const QString& error) {
    return {{"ok", false}, {"error", error}};
}
QJsonObject success() {
    return {{"ok", true}};
}

// The docked bars (dock widgets and tool bars) of a frame window, by title.
QList<QWidget*> barsOf(CWnd* window) {
    QList<QWidget*> bars;
    // A window that is not a main window has no bars and yields an empty list.
    if (auto* main = qobject_cast<QMainWindow*>(window->widget())) {
        for (QDockWidget* d : main->findChildren<QDockWidget*>())
            bars.append(d);
        for (QToolBar* t : main->findChildren<QToolBar*>())
            bars.append(t);
    }
    return bars;
}

// Panes are listed before tool bars, so a pane wins when both have the same title. Null when no
// title matches exactly.
QWidget* barOf(CWnd* window, const QString& title) {
    for (QWidget* bar : barsOf(window))
        if (bar->windowTitle() == title)
            return bar;
    return nullptr;
}

QString areaName(Qt::DockWidgetArea area) {
    switch (area) {
    case Qt::LeftDockWidgetArea:
        return "left";
    case Qt::RightDockWidgetArea:
        return "right";
    case Qt::TopDockWidgetArea:
        return "top";
    case Qt::BottomDockWidgetArea:
        return "bottom";
    default:
        return "none";
    }
}

// What the screen shows over `widget`, read back from the window system (on X, GetImage of
// the root). `xwd -root` is no substitute: our windows have a colormap of their own, which
// sends it down a path that leaves black any top-level window lying wholly inside another.
QImage screenPixels(QWidget* widget) {
    QScreen* screen = widget->screen();
    if (screen == nullptr)
        return {};
    // grabWindow counts from the screen's own corner: a widget at global (2000, 100) on a screen
    // that starts at (1920, 0) is grabbed at (80, 100).
    const QPoint at = widget->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
    return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// Handles travel as JSON numbers, which are doubles; values up to 2^53 survive the trip through
// idOf and back unchanged.
HWND handleOf(const QJsonValue& v) {
    return reinterpret_cast<HWND>(uintptr_t(v.toDouble()));
}
double idOf(HWND h) {
    return double(reinterpret_cast<uintptr_t>(h));
}

// A number is taken as a handle and a string as an exact title, where the first top-level window
// with that title wins. Anything else gives null.
CWnd* windowOf(const QJsonObject& request) {
    QJsonValue v = request.value("window");
    if (v.isDouble())
        return CWnd::FromHandle(handleOf(v));
    if (v.isString()) {
        for (HWND h : TopLevelWindows()) {
            CWnd* w = CWnd::FromHandle(h);
            if (w != nullptr && QString::fromStdString(w->GetWindowText()) == v.toString())
                return w;
        }
    }
    return nullptr;
}

// The control of an id in the window, or, where pages repeat ids (the pages of property
// bars), in the frame's bar of a title and/or in the shown page made from a template id.
CControl* controlOf(CWnd* window, const QJsonObject& request) {
    QJsonValue v = request.value("control");
    if (window == nullptr || !v.isDouble())
        return nullptr;
    const bool byBar = request.contains("bar"), byPage = request.contains("page");
    // Without a bar or page the window's own id lookup is enough.
    if (!byBar && !byPage)
        return dynamic_cast<CControl*>(window->GetDlgItem(v.toInt()));
    QWidget* scope = byBar ? barOf(window, request.value("bar").toString()) : window->widget();
    if (scope != nullptr && byPage) {
        const UINT page = UINT(request.value("page").toInt());
        QWidget* shown = nullptr;
        for (QWidget* w : scope->findChildren<QWidget*>()) {
            auto* dialog = dynamic_cast<CDialog*>(CWnd::FromWidget(w));
            // Pages made from the same template may exist several times, so only a visible one
            // counts. Comparing the widgets makes sure w is the dialog's own widget and not one
            // that merely leads to it.
            if (dialog != nullptr && dialog->widget() == w && dialog->templateId() == page &&
                w->isVisible()) {
                shown = w;
                break;
            }
        }
        // Null when no such page is shown, which ends the search without a control.
        scope = shown;
    }
    if (scope == nullptr)
        return nullptr;
    // A shown control before a hidden one of the same id.
    CControl* hidden = nullptr;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        auto* c = dynamic_cast<CControl*>(CWnd::FromWidget(w));
        // The id must match on the control's own widget, so its inner widgets are passed over.
        if (c == nullptr || c->widget() != w || c->GetDlgCtrlID() != v.toInt())
            continue;
        if (w->isVisible())
            return c;
        if (hidden == nullptr)
            hidden = c;
    }
    return hidden;
}

bool isModal(CWnd* w) {
    QWidget* widget = w->widget();
    return widget != nullptr && widget->isModal();
}

// The pointer as a user moves it: the widget it is over, the buttons it holds and the widget
// that took the last press (it receives the moves and the release, as Qt's mouse grab gives).
struct Pointer {
    // Guarded pointers, since a handler may destroy either widget between two requests; they then
    // read as null.
    QPointer<QWidget> over;
    QPointer<QWidget> grabber;
    Qt::MouseButtons held;
};
// One pointer for all windows and connections, as a user has one mouse.
Pointer& pointer() {
    static Pointer p;
    return p;
}

// "Shift", "Ctrl+Shift", "Alt", "Meta", as keys are written; empty for none.
bool modifiersOf(const QString& text, Qt::KeyboardModifiers& mods) {
    // Reset first, so the caller's variable is set even for empty text. Case and spaces do not
    // matter: "ctrl + Shift" gives Control and Shift. One unknown name rejects the whole text.
    mods = Qt::NoModifier;
    if (text.isEmpty())
        return true;
    for (const QString& part : text.split('+', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (name == "shift")
            mods |= Qt::ShiftModifier;
        else if (name == "ctrl" || name == "control")
            mods |= Qt::ControlModifier;
        else if (name == "alt")
            mods |= Qt::AltModifier;
        else if (name == "meta")
            mods |= Qt::MetaModifier;
        else
            return false;
    }
    return true;
}

// Moves the pointer over `target`, with the leave and enter events a real move gives.
void hover(QWidget* target, const QPoint& global) {
    Pointer& p = pointer();
    // Moves within the same widget give no enter or leave.
    if (p.over == target)
        return;
    // The old widget hears of the leave before the new one hears of the enter; nothing is sent if
    // the old one has been destroyed.
    if (p.over) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(p.over, &leave);
    }
    p.over = target;
    if (target) {
        const QPointF local = target->mapFromGlobal(QPointF(global));
        QEnterEvent enter(local, local, QPointF(global));
        QCoreApplication::sendEvent(target, &enter);
    }
}

// A mouse request in the client coordinates of `window`: delivered to the widget under the
// point (or the one holding the mouse after a press) as Qt delivers a user's mouse.
QJsonObject deliverMouse(CWnd* window, const QJsonObject& request) {
    QWidget* client = window->clientWidget();
    if (client == nullptr)
        return failure("no client area");
    const QString action = request.value("action").toString("move");
    const QString buttonName = request.value("button").toString("left");
    Qt::MouseButton button = Qt::LeftButton;
    if (buttonName == "right")
        button = Qt::RightButton;
    else if (buttonName != "left")
        return failure("unknown button " + buttonName);
    Qt::KeyboardModifiers mods;
    if (!modifiersOf(request.value("modifiers").toString(), mods))
        return failure("unknown modifiers");
    const QPoint at(request.value("x").toInt(), request.value("y").toInt());
    const QPoint global = client->mapToGlobal(at);
    // childAt finds nothing where no child covers the point, and the client area itself then takes
    // the event.
    QWidget* under = client->childAt(at);
    if (under == nullptr)
        under = client;
    Pointer& p = pointer();
    // While a button is held, events go to the widget that took the press, even when the point is
    // over another one, and hover stays put until the release.
    QPointer<QWidget> target = p.grabber ? p.grabber.data() : under;
    if (!p.grabber)
        hover(under, global);
    // The target is checked before each event because an earlier one, such as the first press of a
    // double click, may have destroyed it.
    auto send = [&](QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons buttons) {
        if (!target)
            return;
        // The position is mapped into the target's own coordinates, which for a grabber may be
        // negative or beyond its size.
        const QPointF local = target->mapFromGlobal(QPointF(global));
        QMouseEvent e(type, local, local, QPointF(global), b, buttons, mods);
        QCoreApplication::sendEvent(target, &e);
    };
    if (action == "move") {
        send(QEvent::MouseMove, Qt::NoButton, p.held);
    } else if (action == "down") {
        // Updated before sending, because Qt's press event lists the new button among those held.
        // With a second button, target is already the grabber, so the grab does not move.
        p.held |= button;
        p.grabber = target;
        send(QEvent::MouseButtonPress, button, p.held);
    } else if (action == "up") {
        // Removed before sending, because a release event no longer lists its button.
        p.held &= ~button;
        send(QEvent::MouseButtonRelease, button, p.held);
        // With two buttons down, the grab lasts until both are up; only then does the widget under
        // the point get its enter event.
        if (!p.held) {
            p.grabber = nullptr;
            hover(under, global);
        }
    } else if (action == "double") {
        // The sequence Qt delivers for a real double click: the second press arrives as the double
        // click event. The stored buttons and grabber stay as they were.
        send(QEvent::MouseButtonPress, button, p.held | button);
        send(QEvent::MouseButtonRelease, button, p.held);
        send(QEvent::MouseButtonDblClick, button, p.held | button);
        send(QEvent::MouseButtonRelease, button, p.held);
    } else if (action == "wheel") {
        if (target) {
            const QPointF local = target->mapFromGlobal(QPointF(global));
            // The delta is Qt's vertical angle in eighths of a degree, so 120 is one notch of a
            // common wheel; without a delta it is 0.
            QWheelEvent e(local, QPointF(global), QPoint(),
                          QPoint(0, request.value("delta").toInt()), p.held, mods,
                          Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &e);
        }
    } else {
        return failure("unknown action " + action);
    }
    return success();
}

// The window's focus widget is remembered even while the window is inactive, so keys find their
// target without activation. The client area takes them when nothing has the focus.
QWidget* keyTarget(CWnd* window) {
    QWidget* top = window->widget();
    QWidget* focus = top ? top->focusWidget() : nullptr;
    return focus != nullptr ? focus : window->clientWidget();
}

// sendEvent passes through Application::notify, so a press that matches an accelerator becomes a
// posted WM_COMMAND instead of reaching the target.
void sendKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

// Qt numbers letter keys by their capitals, so "c" gives Key_A + 2, which is Key_C. Other
// characters use their own code: "5" is 0x35, the value of Key_5.
int qtKeyForChar(QChar c) {
    if (c.isLetter())
        return Qt::Key_A + (c.toUpper().unicode() - 'A');
    return c.unicode();
}

QJsonObject describeControl(CControl* c) {
    QJsonObject out = success();
    out["text"] = c->controlText();
    int checked = c->checkedState();
    // Null marks a control without a check state. A third, undetermined state reads as false.
    out["checked"] = checked < 0 ? QJsonValue() : QJsonValue(checked == BST_CHECKED);
    out["enabled"] = c->IsWindowEnabled() != FALSE;
    // isHidden asks only whether the control itself was hidden, so one on a window not yet shown
    // still counts as visible.
    out["visible"] = c->widget() != nullptr && !c->widget()->isHidden();
    out["items"] = QJsonArray::fromStringList(c->items());
    out["selected"] = c->selectedIndex();
    // The "checks" entry is left out when the control reports no row checks.
    if (const std::vector<bool> checks = c->rowChecks(); !checks.empty()) {
        QJsonArray marks;
        for (bool mark : checks)
            marks.append(mark);
        out["checks"] = marks;
    }
    return out;
}

} // namespace

AutomationServer::AutomationServer(QObject* parent) : QObject(parent) {}

AutomationServer::~AutomationServer() {
    // listen leaves server_ set only when it succeeded, so the socket file removed here is the one
    // this server made.
    if (server_ != nullptr) {
        server_->close();
        ::unlink(path_.toLocal8Bit().constData());
    }
}

bool AutomationServer::listen(const QString& path) {
    QByteArray p = path.toLocal8Bit();
    sockaddr_un address{};
    // The name must leave room for the closing zero byte: with Linux's 108 byte field, 107 bytes
    // is the longest path.
    if (p.isEmpty() || size_t(p.size()) >= sizeof address.sun_path)
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
    // Bound with the owner's rights only; bind never replaces an existing file.
    mode_t old = ::umask(0177);
    // The mask 0177 leaves mode 0600. It holds for the whole process, so it is put back straight
    // after bind, whatever the outcome.
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    // Qt takes over a socket that is already bound and listening, which is why the path and its
    // rights are settled above.
    server_ = new QLocalServer(this);
    if (!server_->listen(qintptr(fd))) {
        ::close(fd);
        ::unlink(p.constData());
        // Back to null, so the destructor does not treat the failed server as its own.
        delete server_;
        server_ = nullptr;
        return false;
    }
    path_ = path;
    connect(server_, &QLocalServer::newConnection, this, &AutomationServer::onConnection);
    return true;
}

void AutomationServer::onConnection() {
    // One signal may stand for several waiting connections, so they are all taken.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // A socket frees itself once its client has gone.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void AutomationServer::onReadable(QLocalSocket* socket) {
    // Handles complete lines only; a partial one stays in the socket's buffer until the rest
    // arrives.
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Broken JSON gives an empty document, so it is refused here like an array. The connection
        // stays open and the next line is read.
        if (!doc.isObject()) {
            socket->write(
                QJsonDocument(failure("not a JSON object")).toJson(QJsonDocument::Compact) + "\n");
            socket->flush();
            continue;
        }
        handle(socket, doc.object());
    }
}

void AutomationServer::handle(QLocalSocket* socket, const QJsonObject& request) {
    // Delayed answers may outlive the connection; the guarded pointer then reads null and the
    // answer is dropped.
    QPointer<QLocalSocket> peer = socket;
    // Written out at once: the request may end the modal loop or the program (a click on OK),
    // and no later turn of an event loop would send a buffered answer.
    auto reply = [peer](const QJsonObject& answer) {
        if (!peer)
            return;
        peer->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n");
        peer->flush();
    };
    const QString op = request.value("op").toString();
    // Looked up before the built-in names and before any window is sought, so an extra operation
    // can take over a built-in one and needs no window.
    if (auto it = extraOperations().find(op); it != extraOperations().end()) {
        // An empty answer leaves the request to the built-in operation of that name.
        if (QJsonObject answer = it->second(request); !answer.isEmpty()) {
            reply(answer);
            return;
        }
    }

    if (op == "windows") {
        QJsonArray list;
        for (HWND h : TopLevelWindows()) {
            CWnd* w = CWnd::FromHandle(h);
            if (w == nullptr)
                continue;
            // A client rectangle starts at (0, 0), so its right and bottom are the width and
            // height.
            RECT r;
            w->GetClientRect(&r);
            list.append(QJsonObject{{"id", idOf(h)},
                                    {"title", QString::fromStdString(w->GetWindowText())},
                                    {"class", QString::fromStdString(w->className())},
                                    {"visible", w->IsWindowVisible() != FALSE},
                                    {"modal", isModal(w)},
                                    {"width", r.right},
                                    {"height", r.bottom}});
        }
        QJsonObject answer = success();
        answer["windows"] = list;
        reply(answer);
        return;
    }
    if (op == "wait") {
        QString title = request.value("title").toString();
        int ms = request.value("ms").toInt(5000);
        // Matches part of a title, unlike the exact match in windowOf, and only visible windows;
        // an empty title matches the first visible one.
        auto find = [title]() -> HWND {
            for (HWND h : TopLevelWindows()) {
                CWnd* w = CWnd::FromHandle(h);
                if (w != nullptr && w->IsWindowVisible() &&
                    QString::fromStdString(w->GetWindowText()).contains(title))
                    return h;
            }
            return nullptr;
        };
        // Polls from a timer so that the event loop keeps running and can create the awaited
        // window. The first look comes after 10 ms, even when ms is 0.
        auto* timer = new QTimer(this);
        auto started = std::make_shared<qint64>(0);
        timer->start(10);
        connect(timer, &QTimer::timeout, timer, [timer, find, reply, ms, started] {
            *started += 10;
            // Looks before it checks the limit, so a window that appears by the last tick is still
            // found. Time is counted in ticks: with ms = 25 the third tick, at 30, gives up. A
            // busy loop therefore stretches the wait.
            if (HWND h = find()) {
                QJsonObject answer = success();
                answer["id"] = idOf(h);
                reply(answer);
                // Deleted later because the timer is still delivering its own signal.
                timer->deleteLater();
            } else if (*started >= ms) {
                reply(failure("no such window"));
                timer->deleteLater();
            }
        });
        return;
    }
    if (op == "idle") {
        // Answered from the loop once what is waiting has been handled.
        QTimer::singleShot(0, this, [reply] {
            ProcessPendingMessages();
            reply(success());
        });
        return;
    }

    // The operations from here on need a window.
    CWnd* window = windowOf(request);
    if (window == nullptr) {
        reply(failure("no such window"));
        return;
    }
    // Kept apart from the object, so that "char" can ask whether the window still exists after a
    // key has closed it.
    HWND hwnd = window->m_hWnd;
    if (op == "command") {
        UINT id = UINT(request.value("id").toInt());
        // Success means the command was queued, not that it was handled; an "idle" request can
        // follow to let it run. The high word is 0, where accelerators send 1.
        reply(PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0) ? success()
                                                                  : failure("not posted"));
        return;
    }
    if (op == "close") {
        // Posted, so the answer does not wait for a prompt that closing may bring up.
        reply(PostMessage(hwnd, WM_CLOSE, 0, 0) ? success() : failure("not posted"));
        return;
    }
    if (op == "key") {
        QKeySequence sequence(request.value("keys").toString());
        if (sequence.isEmpty()) {
            reply(failure("unknown keys"));
            return;
        }
        // Only the first combination is sent: "Ctrl+K, Ctrl+C" gives just Ctrl+K.
        QKeyCombination combination = sequence[0];
        int key = combination.key();
        Qt::KeyboardModifiers mods = combination.keyboardModifiers();
        QString text;
        // Only printable ASCII keys without Ctrl or Alt carry text: "A" types "a" and "Shift+A"
        // types "A".
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier)) && key >= 0x20 && key < 0x7F)
            text = (mods & Qt::ShiftModifier) ? QString(QChar(key)) : QString(QChar(key)).toLower();
        sendKey(keyTarget(window), key, mods, text);
        reply(success());
        return;
    }
    if (op == "char") {
        const QString text = request.value("text").toString();
        for (QChar c : text) {
            // A key may close the window, and the rest of the text is then dropped; the answer is
            // still a success.
            if (!IsWindow(hwnd))
                break;
            // The target is looked up for each character, so typing follows a focus that moves on
            // the way.
            sendKey(keyTarget(window), qtKeyForChar(c),
                    c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
        }
        reply(success());
        return;
    }
    if (op == "mouse") {
        reply(deliverMouse(window, request));
        return;
    }
    if (op == "bars") {
        QJsonArray list;
        auto* main = qobject_cast<QMainWindow*>(window->widget());
        for (QWidget* bar : barsOf(window)) {
            auto* dock = qobject_cast<QDockWidget*>(bar);
            const bool floating = dock != nullptr && dock->isFloating();
            // Only a docked pane has a side; floating panes and tool bars report "none".
            list.append(QJsonObject{{"title", bar->windowTitle()},
                                    {"kind", dock != nullptr ? "pane" : "toolbar"},
                                    {"visible", bar->isVisible()},
                                    {"floating", floating},
                                    {"side", dock != nullptr && main != nullptr && !floating
                                                 ? areaName(main->dockWidgetArea(dock))
                                                 : QString("none")}});
        }
        QJsonObject answer = success();
        answer["bars"] = list;
        reply(answer);
        return;
    }
    if (op == "dock") {
        // Docks a pane at a side ("left", "right", "top", "bottom") or floats it ("float").
        auto* main = qobject_cast<QMainWindow*>(window->widget());
        // The cast drops tool bars, so naming one is answered like an unknown bar.
        auto* dock = qobject_cast<QDockWidget*>(barOf(window, request.value("bar").toString()));
        const QString side = request.value("side").toString();
        const std::pair<const char*, Qt::DockWidgetArea> areas[] = {
            {"left", Qt::LeftDockWidgetArea},
            {"right", Qt::RightDockWidgetArea},
            {"top", Qt::TopDockWidgetArea},
            {"bottom", Qt::BottomDockWidgetArea}};
        if (main == nullptr || dock == nullptr) {
            reply(failure("no such bar"));
            return;
        }
        if (side == "float") {
            dock->setFloating(true);
            reply(success());
            return;
        }
        for (const auto& [name, area] : areas) {
            if (side == name) {
                // Brought out of its floating state first, then moved to the new side. The show
                // makes a hidden pane appear as well; floating one leaves its visibility alone.
                dock->setFloating(false);
                main->addDockWidget(area, dock);
                dock->show();
                reply(success());
                return;
            }
        }
        reply(failure("unknown side " + side));
        return;
    }
    if (op == "grab") {
        QString path = request.value("path").toString();
        QWidget* client = window->clientWidget();
        if (request.contains("bar")) {
            // A bar's contents: a pane's widget, or a tool bar as a whole.
            QWidget* bar = barOf(window, request.value("bar").toString());
            auto* dock = qobject_cast<QDockWidget*>(bar);
            // A title that matches no bar gives null here and is answered with "nothing to grab".
            client = dock != nullptr ? dock->widget() : bar;
        }
        if (client == nullptr || path.isEmpty()) {
            reply(failure("nothing to grab"));
            return;
        }
        // Waiting messages are handled first, so the picture shows their effects.
        ProcessPendingMessages();
        // With "screen" the picture has whatever the display shows there, including windows on
        // top; otherwise the widget draws itself, even when covered.
        QImage image =
            request.value("screen").toBool() ? screenPixels(client) : client->grab().toImage();
        // Any ending other than .ppm is written as PNG.
        const char* format = path.endsWith(".ppm", Qt::CaseInsensitive) ? "PPM" : "PNG";
        reply(image.save(path, format) ? success() : failure("cannot write " + path));
        return;
    }

    // The operations from here on need a control, so an unknown op gets its own message only when
    // the request also names an existing one.
    CControl* control = controlOf(window, request);
    if (control == nullptr) {
        reply(failure("no such control"));
        return;
    }
    if (op == "control") {
        reply(describeControl(control));
        return;
    }
    if (op == "click") {
        // Answers after the click has been handled. If it opens a modal dialog, that is not before
        // the dialog ends, and "press" is the operation for such buttons.
        reply(control->userClick() ? success() : failure("not clickable"));
        return;
    }
    if (op == "focus") {
        // As a click would: the control takes the keyboard, the previous one loses it.
        if (control->widget() == nullptr || !control->IsWindowEnabled() ||
            control->widget()->isHidden()) {
            reply(failure("not focusable"));
            return;
        }
        control->SetFocus();
        reply(success());
        return;
    }
    if (op == "spin") {
        const QString arrow = request.value("arrow").toString();
        if (arrow != "up" && arrow != "down") {
            reply(failure("unknown arrow " + arrow));
            return;
        }
        reply(control->userSpin(arrow == "up") ? success() : failure("not an up-down"));
        return;
    }
    if (op == "press") {
        // Answered first: the button may open a modal dialog, whose loop the click then runs.
        QPointer<QWidget> widget = control->widget();
        if (widget == nullptr || !widget->isEnabled()) {
            reply(failure("not clickable"));
            return;
        }
        reply(success());
        // With the widget as context, the call is dropped if the widget is destroyed first. The
        // control is looked up again because only the widget is guarded.
        QTimer::singleShot(0, widget, [widget] {
            if (auto* c = dynamic_cast<CControl*>(CWnd::FromWidget(widget)))
                c->userClick();
        });
        return;
    }
    if (op == "set") {
        bool done = false;
        if (request.contains("text")) {
            // The first matching key decides, and a row check is tested before a plain check
            // because both requests contain "check".
            done = control->userSetText(request.value("text").toString());
        } else if (request.contains("check") && request.contains("row")) {
            done = control->userSetRowCheck(request.value("row").toInt(),
                                            request.value("check").toBool());
        } else if (request.contains("check")) {
            done = control->userSetCheck(request.value("check").toBool());
        } else if (request.contains("select")) {
            QJsonValue v = request.value("select");
            // A string selects the item with exactly that text; one that is not in the list
            // becomes index -1.
            int index = v.isDouble() ? v.toInt() : int(control->items().indexOf(v.toString()));
            done = control->userSelect(index);
        }
        reply(done ? success() : failure("not changed"));
        return;
    }
    reply(failure("unknown op " + op));
}

// Registering a name again replaces the earlier operation.
void registerAutomationOperation(const QString& op, AutomationOperation operation) {
    extraOperations()[op] = std::move(operation);
}

} // namespace zarn::ui
