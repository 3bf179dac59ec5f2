// zarn_vtmodel: drives the scope application's model headless, for end-to-end tests and
// scripts. Reads JSON requests line by line from standard input and answers each on
// standard output.

#include "platform/com/com.h"
#include "scope/app/model/helper/protocol.h"

#include <QApplication>
#include <QJsonDocument>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (FAILED(CoInitialize(nullptr))) {
        std::fprintf(stderr, "zarn_vtmodel: the component model cannot start\n");
        return 1;
    }
    int status = 0;
    {
        ModelDriver driver;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            QJsonParseError error{};
            const QJsonDocument request =
                QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            QJsonObject answer;
            if (error.error != QJsonParseError::NoError || !request.isObject()) {
                answer = {{"ok", false},
                          {"error", "not a JSON object: " + error.errorString()},
                          {"us", 0}};
            } else {
                answer = driver.Handle(request.object());
            }
            std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString()
                      << std::endl;
        }
    }
    CoUninitialize();
    return status;
}
