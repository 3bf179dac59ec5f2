#pragma once
// What every property page does: it is a modeless child dialog of a tab control, ignores Esc,
// applies typed values on Enter (OnOK, which a page overrides) and answers F1 with the
// application's help on the topic of its template.

#include "platform/ui/core/dialog.h"

#include <functional>

namespace velotrace::dialogs {

// The application's help (help command, context); the shell installs the real one.
using VTHelpHandler = std::function<void(UINT command, UINT context)>;
void VTSetHelpHandler(VTHelpHandler handler);
void VTOpenHelp(UINT command, UINT context);

class VTPropertyPage : public CDialog {
public:
    VTPropertyPage(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

    // Enter: the page applies its typed values; never closes.
    void OnOK() override {}
    // Esc does nothing on a page.
    void OnCancel() override {}
    // The help topic of this page: 0x20000 + its template unless the page names another.
    virtual UINT HelpContext() const;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// A modal dialog of the pages, with the same F1 answer.
class VTHelpDialog : public CDialog {
public:
    VTHelpDialog(UINT templateId, CWnd* parent, UINT helpContext)
        : CDialog(templateId, parent), helpContext_(helpContext) {}

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    UINT helpContext_;
};

} // namespace velotrace::dialogs
