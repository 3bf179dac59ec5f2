/*
 * Shows the converter's messages and questions as boxes whose parent is the owner's widget, or
 * without a parent when the sink has no owner.
 */
#include "util/fileconvert/app/gui_sink.h"

#include "platform/ui/core/wnd.h"
#include "platform/ui/prompts/prompts.h"

namespace zarn::fileconvert {

namespace {
QWidget* parentOf(CWnd* owner) {
    return owner != nullptr ? owner->widget() : nullptr;
}
} // namespace

void GuiSink::messageBox(const std::string& text, const std::string& caption) {
    zarn::ui::messageBox(parentOf(owner_), QString::fromStdString(text),
                         QString::fromStdString(caption), MB_OK);
}

bool GuiSink::askYesNo(const std::string& text, const std::string& caption) {
    // Only Yes counts as consent; any other way of closing the box gives false.
    return zarn::ui::messageBox(parentOf(owner_), QString::fromStdString(text),
                                QString::fromStdString(caption), MB_YESNO) == IDYES;
}

} // namespace zarn::fileconvert
