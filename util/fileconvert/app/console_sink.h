#pragma once
// The console mode's messages: results and notices on standard output, errors on standard
// error, with the platform's line ends. It never opens a window.

#include "util/fileconvert/message_sink.h"

namespace zarn::fileconvert {

class ConsoleSink final : public MessageSink {
public:
    void consoleOut(const std::string& text) override;
    void consoleError(const std::string& text) override;
    // There is no window: a box's text goes to standard error.
    void messageBox(const std::string& text, const std::string& caption) override;
    // Never asked here: the console mode goes on with its notice.
    bool askYesNo(const std::string& text, const std::string& caption) override;
};

} // namespace zarn::fileconvert
