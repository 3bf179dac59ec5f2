/*
 * Stands in for the user in tests: each prompt is recorded and answered at once with a preset
 * text. A test sets the answers, drives the dialog and then reads the record through of() or
 * clears it.
 */
#pragma once
// Prompts that answer as told and remember what was asked, for the shell's dialog tests.
#include "platform/ui/prompts/prompts.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace velotrace::shell::test {

class RecordingPrompts : public zarn::ui::PromptHandler {
public:
    struct Asked {
        zarn::ui::PromptKind kind;
        QString caption, text;
        QStringList arguments;
    };
    QString ask(zarn::ui::PromptRequest& r) override {
        // Stored by value and before answering, so the record keeps the order of the prompts and
        // does not depend on the request afterwards.
        asked.push_back({r.kind, r.caption, r.text, r.arguments});
        switch (r.kind) {
        case zarn::ui::PromptKind::Shell:
            return shellAnswer;
        case zarn::ui::PromptKind::Colour:
            return colourAnswer;
        case zarn::ui::PromptKind::Open:
        case zarn::ui::PromptKind::Save:
        case zarn::ui::PromptKind::Folder:
            return fileAnswer;
        default:
            return "OK";
        }
    }
    std::vector<Asked> of(zarn::ui::PromptKind kind) const {
        std::vector<Asked> found;
        for (const Asked& a : asked)
            if (a.kind == kind)
                found.push_back(a);
        return found;
    }
    std::vector<Asked> asked;
    // By default launches succeed while colour and file choices are cancelled.
    QString shellAnswer = "OK";
    QString colourAnswer = "Cancel";
    QString fileAnswer = "Cancel";
};

} // namespace velotrace::shell::test
