/*
 * Turns F1 into a help topic and hands it to one replaceable handler. Pages and help dialogs catch
 * WM_COMMANDHELP in their window procedures, work out the topic and call VTOpenHelp, which
 * forwards to whatever VTSetHelpHandler stored last.
 */
#include "scope/app/dialogs/property_page.h"

#include "scope/app/dialogs/dialog_ids.h"

#include <QVBoxLayout>
#include <QWidget>

namespace velotrace::dialogs {

namespace {
VTHelpHandler& helpHandler() {
    static VTHelpHandler handler;
    return handler;
}
} // namespace

void VTSetHelpHandler(VTHelpHandler handler) {
    helpHandler() = std::move(handler);
}

void VTOpenHelp(UINT command, UINT context) {
    // An empty std::function throws when called, so help requests are dropped until a handler is
    // installed.
    if (helpHandler())
        helpHandler()(command, context);
}

UINT VTPropertyPage::HelpContext() const {
    return kHelpContextBase + templateId_;
}

LRESULT VTPropertyPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG && widget() != nullptr) {
        // The controls a page hides leave no gaps: its column packs at the top.
        if (auto* column = qobject_cast<QVBoxLayout*>(widget()->layout()))
            column->addStretch(1);
    }
    if (msg == WM_COMMANDHELP) {
        // A nonzero lParam is itself the topic; only zero falls back to the virtual HelpContext().
        VTOpenHelp(kHelpCommand, lParam != 0 ? UINT(lParam) : HelpContext());
        return TRUE;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
}

LRESULT VTHelpDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMANDHELP) {
        VTOpenHelp(kHelpCommand, lParam != 0 ? UINT(lParam) : helpContext_);
        return TRUE;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
}

} // namespace velotrace::dialogs
