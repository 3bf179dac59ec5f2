#pragma once
// The window program's messages: message boxes over the sheet (the pages run the conversions
// quiet, so only file and memory failures and questions reach a box).

#include "util/fileconvert/message_sink.h"

class CWnd;

namespace zarn::fileconvert {

class GuiSink final : public MessageSink {
public:
    explicit GuiSink(CWnd* owner = nullptr) : owner_(owner) {}
    void consoleOut(const std::string& text) override { messageBox(text, "Zarn File Converter"); }
    void consoleError(const std::string& text) override { messageBox(text, "Error"); }
    void messageBox(const std::string& text, const std::string& caption) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;

private:
    CWnd* owner_;
};

} // namespace zarn::fileconvert
