#pragma once
// The test side of a started QxTest64: its window layer's automation channel and the log of
// the message boxes its scripted prompts answered.

#include "platform/testsupport/test_environment.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zarn::qxtest::test {

// Where the next started program listens for automation and logs its prompts, under the
// test root and named by `tag`; set in the environment the program inherits.
struct AutomationPaths {
    std::filesystem::path socket;
    std::filesystem::path prompts;
};
inline AutomationPaths automateNextProgram(const std::string& tag) {
    AutomationPaths paths{zarn::test::testRoot() / (tag + ".sock"),
                          zarn::test::testRoot() / (tag + "-prompts.log")};
    ::setenv("ZARN_UI_AUTOMATION", paths.socket.c_str(), 1);
    ::setenv("ZARN_UI_PROMPT_LOG", paths.prompts.c_str(), 1);
    return paths;
}

struct Prompt {
    std::string caption;
    std::string text;
};

// The message boxes a run showed, in order.
inline std::vector<Prompt> promptsIn(const std::filesystem::path& log) {
    std::vector<Prompt> prompts;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value("kind").toString() == "message")
            prompts.push_back({o.value("caption").toString().toStdString(),
                               o.value("text").toString().toStdString()});
    }
    return prompts;
}

// One connection to a program's automation channel.
class Automation {
public:
    explicit Automation(const std::filesystem::path& socketPath) {
        // Retried often while the program starts, for up to 20 s.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fd_ < 0 && std::chrono::steady_clock::now() < giveUp) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                fd_ = fd;
                break;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Automation() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    bool connected() const { return fd_ >= 0; }

    QJsonObject op(QJsonObject request) {
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
        if (fd_ < 0 || ::write(fd_, line.data(), size_t(line.size())) != line.size())
            return {};
        std::string answer;
        char c = 0;
        while (::read(fd_, &c, 1) == 1 && c != '\n')
            answer += c;
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    // The id of a visible window whose title contains `title`, or -1.
    int waitFor(const std::string& title, int ms = 20000) {
        const QJsonObject a =
            op({{"op", "wait"}, {"title", QString::fromStdString(title)}, {"ms", ms}});
        return a.value("ok").toBool() ? a.value("id").toInt() : -1;
    }
    QJsonArray windows() { return op({{"op", "windows"}}).value("windows").toArray(); }
    std::string titleOf(int id) {
        for (const QJsonValue w : windows())
            if (w.toObject().value("id").toInt() == id)
                return w.toObject().value("title").toString().toStdString();
        return {};
    }

private:
    int fd_ = -1;
};

} // namespace zarn::qxtest::test
