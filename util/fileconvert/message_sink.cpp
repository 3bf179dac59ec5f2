/*
 * Sends an error to the console or a message box, setting errorSeen first so that a quiet error
 * counts too; a failure is shown regardless of quiet.
 */
#include "util/fileconvert/message_sink.h"

namespace zarn::fileconvert {

void Reporting::error(const std::string& consoleText, const std::string& boxText) const {
    sink.errorSeen = true;
    if (quiet)
        return;
    if (console)
        sink.consoleError(consoleText + "\r\n");
    else
        sink.messageBox(boxText, "Error");
}

void Reporting::failure(const std::string& text) const {
    sink.errorSeen = true;
    if (console)
        sink.consoleError(text + (text.ends_with("\n") ? "" : "\r\n"));
    else
        sink.messageBox(text, "Error");
}

} // namespace zarn::fileconvert
