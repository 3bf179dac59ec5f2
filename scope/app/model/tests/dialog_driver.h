#pragma once
// Drives a modal dialog of the model as a user would: an automation server on the UI thread,
// and a user thread that finds the dialog by title, acts on its controls by id and takes a
// screenshot, while the test's own thread runs the dialog.

#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/automation.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace vtfiles::test {

class DialogUser {
public:
    explicit DialogUser(const std::string& name)
        : path_((zarn::test::testRoot() / (name + ".sock")).string()) {
        listening_ = server_.listen(QString::fromStdString(path_));
    }
    bool listening() const { return listening_; }

    QJsonObject ask(QJsonObject request) {
        const std::string line =
            QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
        const std::string answer = zarn::test::askAutomation(path_, line);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    // Waits for the dialog titled `title`; its window id, or 0.
    double find(const QString& title) {
        return ask({{"op", "wait"}, {"title", title}, {"ms", 20000}}).value("id").toDouble();
    }
    QJsonObject control(double window, int id) {
        ask({{"op", "idle"}});
        return ask({{"op", "control"}, {"window", window}, {"control", id}});
    }
    bool click(double window, int id) {
        return ask({{"op", "click"}, {"window", window}, {"control", id}}).value("ok").toBool();
    }
    bool check(double window, int id, bool on) {
        return ask({{"op", "set"}, {"window", window}, {"control", id}, {"check", on}})
            .value("ok")
            .toBool();
    }
    bool type(double window, int id, const QString& text) {
        return ask({{"op", "set"}, {"window", window}, {"control", id}, {"text", text}})
            .value("ok")
            .toBool();
    }
    bool key(double window, const QString& keys) {
        return ask({{"op", "key"}, {"window", window}, {"keys", keys}}).value("ok").toBool();
    }
    bool select(double window, int id, const QString& item) {
        return ask({{"op", "set"}, {"window", window}, {"control", id}, {"select", item}})
            .value("ok")
            .toBool();
    }
    // A screenshot of the dialog in the test's folder; the image (null when none was taken).
    QImage grab(double window, const std::string& name) {
        ask({{"op", "idle"}});
        const std::string shot = (zarn::test::testRoot() / (name + ".png")).string();
        ask({{"op", "grab"}, {"window", window}, {"path", QString::fromStdString(shot)}});
        return QImage(QString::fromStdString(shot));
    }

    // Runs `user` on a thread of its own while `run` (the modal dialog) runs here.
    template <class Run> auto drive(const std::function<void(DialogUser&)>& user, Run run) {
        std::thread t([&] { user(*this); });
        auto result = run();
        t.join();
        return result;
    }

private:
    std::string path_;
    zarn::ui::AutomationServer server_;
    bool listening_ = false;
};

} // namespace vtfiles::test
