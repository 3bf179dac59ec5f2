// What the engine asks of the main window: message boxes through the prompts, repaints of the
// client area or its status strip, the title and the menus.

#include "middle/qxtest/program/program.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/prompts/prompts.h"

#include <QCoreApplication>
#include <QThread>

namespace zarn::qxtest {
namespace {

// Carries the engine's requests to the main window, taking its handle from shell() on each call,
// so WindowHost keeps no state of its own. Boxes go through showMessage, directly on the UI thread
// or by a message sent from a worker. Repaints are invalidated and then painted at once, while
// menu and pump requests pass on to the program's own functions.
constexpr int kStatusStripHeight = 16;

class WindowHost : public EngineHost {
public:
    void message(const std::string& text, const std::string& caption, uint32_t type) override {
        // A worker's box is shown by the UI thread while the worker waits.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            // The box stays on this stack and its address travels in LPARAM. SendMessage returns
            // after the window procedure has handled it, so the strings outlive their use; a
            // posted message would leave a dangling pointer.
            WorkerBox box{text, caption, type};
            SendMessage(shell().mainWindow, kWorkerBoxMessage, 0, reinterpret_cast<LPARAM>(&box));
            return;
        }
        showMessage(shell().mainWindow, text, caption, type);
    }

    void repaint(int mode) override {
        HWND hwnd = shell().mainWindow;
        // With the window gone or minimized the request is dropped, not kept for later.
        if (!IsWindow(hwnd) || IsIconic(hwnd))
            return;
        RECT client{};
        GetClientRect(hwnd, &client);
        if (mode == kRepaintWhole) {
            InvalidateRect(hwnd, nullptr, FALSE);
        } else {
            RECT strip = client;
            // A client area 200 high gives a strip from 184; one 10 high would give -6, so the top
            // is held at 0.
            strip.top = std::max<LONG>(client.top, client.bottom - kStatusStripHeight);
            InvalidateRect(hwnd, &strip, FALSE);
        }
        // Paints now instead of waiting for the message queue to run empty.
        UpdateWindow(hwnd);
    }

    void setTitle(const std::string& title) override {
        SetWindowText(shell().mainWindow, title.c_str());
    }

    void adjustMenus() override { QxTestAdjustMenus(shell().mainWindow); }

    void checkMenuItem(uint32_t id, bool checked) override {
        if (HMENU menu = GetMenu(shell().mainWindow))
            CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }

    bool pumpOne() override { return QxTestPumpOne(); }

    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override {
        zarn::ui::FileDialogOptions options;
        options.title = QString::fromStdString(request.title);
        options.filter = QString::fromStdString(request.filter);
        options.defaultExt = QString::fromStdString(request.defaultExt);
        options.initialName = QString::fromStdString(request.initialName);
        options.flags = request.flags;
        CWnd* wnd = CWnd::FromHandle(shell().mainWindow);
        QWidget* parent = wnd != nullptr ? wnd->widget() : nullptr;
        const std::optional<QString> chosen = zarn::ui::chooseSaveFile(parent, options);
        if (!chosen)
            return std::nullopt;
        return chosen->toStdString();
    }
};

} // namespace

std::unique_ptr<EngineHost> makeWindowHost() {
    return std::make_unique<WindowHost>();
}

int showMessage(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    CWnd* wnd = CWnd::FromHandle(owner);
    // A hidden or missing window is not used as parent; the box then stands alone.
    QWidget* parent = wnd != nullptr && wnd->widget() != nullptr && wnd->widget()->isVisible()
                          ? wnd->widget()
                          : nullptr;
    return zarn::ui::messageBox(parent, QString::fromStdString(text),
                                QString::fromStdString(caption), type);
}

} // namespace zarn::qxtest
