#pragma once
// A message sink that keeps what the conversions told, and answers questions as scripted.

#include "util/fileconvert/message_sink.h"

#include <string>
#include <vector>

namespace zarn::fileconvert::test {

class RecordingSink final : public MessageSink {
public:
    void consoleOut(const std::string& text) override { out.push_back(text); }
    void consoleError(const std::string& text) override { errors.push_back(text); }
    void messageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
    }
    bool askYesNo(const std::string& text, const std::string&) override {
        questions.push_back(text);
        return answerYes;
    }
    std::vector<std::string> out, errors, boxes, questions;
    bool answerYes = true;
};

} // namespace zarn::fileconvert::test
