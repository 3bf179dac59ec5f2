#pragma once
// Scripted prompts that also let a test look at the screen when a given question comes: the
// progress dialog asks its power-off question only once its run has ended.

#include "manager/testsupport/page_test_support.h"

#include <functional>
#include <string>

namespace fwpagetest {

class HookedPrompts : public pagetest::ScriptedPrompts {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        if (request.kind == zarn::ui::PromptKind::Message && onMessage)
            onMessage(request.text.toStdString());
        return ScriptedPrompts::ask(request);
    }
    std::function<void(const std::string&)> onMessage;
};

} // namespace fwpagetest
