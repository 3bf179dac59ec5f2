#pragma once
// Where the conversions' messages go. The console program writes them to its standard
// streams; the window program shows them in message boxes. A conversion is given the sink
// and the two flags of its caller:
//   quiet    errors it detects are not shown, only returned as its result text;
//   console  an error that is shown goes to the sink's console (else to a message box).
// File and memory failures are shown whatever quiet says.

#include <string>

namespace zarn::fileconvert {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A result or notice line of the console.
    virtual void consoleOut(const std::string& text) = 0;
    // An error line of the console.
    virtual void consoleError(const std::string& text) = 0;
    virtual void messageBox(const std::string& text, const std::string& caption) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;

    // Whether an error was shown or returned since the sink was made.
    bool errorSeen = false;
};

struct Reporting {
    MessageSink& sink;
    bool quiet = false;
    bool console = false;

    // An error the operation detected: shown unless quiet (console: `consoleText` and CR LF,
    // else a message box "Error" with `boxText`).
    void error(const std::string& consoleText, const std::string& boxText) const;
    void error(const std::string& text) const { error(text, text); }
    // A file or memory failure: always shown.
    void failure(const std::string& text) const;
};

// What a conversion answers: its result text and whether it ended with an error.
struct ConversionResult {
    std::string text;
    bool failed = false;
};

} // namespace zarn::fileconvert
