#pragma once
// What the page tests of the manager share: one offscreen application per test program (or
// one on the X server, see desktop_test_support.h), and prompts answered from a script.

#include "platform/ui/core/application.h"
#include "platform/ui/core/tests/desktop_test_support.h"
#include "platform/ui/prompts/prompts.h"

#include <QString>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace pagetest {

// One application for the whole test program, whichever test asks first.
inline zarn::ui::Application& app(const char* programName = "manager_page_tests") {
    static zarn::ui::Application* instance = [programName] {
        setenv("QT_QPA_PLATFORM", zarn::ui::test::testPlatform(), 1);
        static int argc = 1;
        static std::string name = programName;
        static char* argv[] = {name.data(), nullptr};
        return new zarn::ui::Application(argc, argv);
    }();
    return *instance;
}

// Answers message boxes from a queue ("Yes", "No", ...; "No" when it runs dry) and every
// shutdown request with `shutdownAnswer`; records what was asked.
class ScriptedPrompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        if (request.kind == zarn::ui::PromptKind::Shutdown) {
            shutdowns.push_back(request.caption.toStdString() + " " +
                                request.arguments.join(' ').toStdString());
            return shutdownAnswer;
        }
        messages.push_back(request.text.toStdString());
        if (answers.empty())
            return "No";
        QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<QString> answers;
    QString shutdownAnswer = "OK";
    std::vector<std::string> messages;
    std::vector<std::string> shutdowns;
};

// Answers every prompt from a queue, `whenEmpty` once it runs dry, and records each one as
// "KIND CAPTION: TEXT".
class RecordingPrompts : public zarn::ui::PromptHandler {
public:
    explicit RecordingPrompts(QString whenEmpty) : whenEmpty_(std::move(whenEmpty)) {}
    QString ask(zarn::ui::PromptRequest& request) override {
        asked.push_back(zarn::ui::promptKindName(request.kind).toStdString() + " " +
                        request.caption.toStdString() + ": " + request.text.toStdString());
        if (answers.empty())
            return whenEmpty_;
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> asked;
    std::deque<QString> answers;

private:
    QString whenEmpty_;
};

} // namespace pagetest
