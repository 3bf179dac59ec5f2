// zarn_vtmodel: drives the scope application's model headless, for end-to-end tests and
// scripts. Reads JSON requests line by line from standard input and answers each on
// standard output, while the window layer's event loop runs (its automation channel serves
// when $ZARN_UI_AUTOMATION names a socket, and modal dialogs run inside a request).

#include "platform/com/com.h"
#include "platform/ui/core/application.h"
#include "scope/app/model/helper/protocol.h"

#include <QJsonDocument>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Answers every complete line of `pending`, keeping a partial last line.
void answerLines(ModelDriver& driver, std::string& pending) {
    size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        QJsonParseError error{};
        const QJsonDocument request =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        QJsonObject answer;
        if (error.error != QJsonParseError::NoError || !request.isObject())
            answer = {
                {"ok", false}, {"error", "not a JSON object: " + error.errorString()}, {"us", 0}};
        else
            answer = driver.Handle(request.object());
        std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString()
                  << std::endl;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zarn::ui::Application app(argc, argv);
    if (FAILED(CoInitialize(nullptr))) {
        std::fprintf(stderr, "zarn_vtmodel: the component model cannot start\n");
        return 1;
    }
    {
        ModelDriver driver;
        std::string pending;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                input.setEnabled(false);
                pending += '\n';
                answerLines(driver, pending);
                QCoreApplication::quit();
                return;
            }
            pending.append(chunk, static_cast<size_t>(n));
            // A request that runs a modal dialog pumps events: no second request meanwhile.
            input.setEnabled(false);
            answerLines(driver, pending);
            input.setEnabled(true);
        });
        app.exec();
    }
    CoUninitialize();
    return 0;
}
