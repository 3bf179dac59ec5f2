#pragma once
// The notice shown over the desktop while the main window closes: modeless and top-most.

#include "platform/ui/core/dialog.h"
#include "scope/app/shell/controls/hyperlink.h"
#include "scope/app/shell/controls/label.h"

namespace velotrace::shell {

class CClosingDlg : public CDialog {
public:
    CClosingDlg();
    // Creates the notice, top-most, and shows it.
    BOOL Create(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    CLabel& waitLabel() { return wait_; }
    CLabel& momentsLabel() { return moments_; }

private:
    CLabel wait_, moments_;
};

// The system-requirements notice: the shell libraries are too old for the application.
class CIEDlg : public CDialog {
public:
    CIEDlg();
    void SetUrl(const std::string& url);
    void SetMessage(const std::string& text);
    BOOL OnInitDialog() override;
    CHyperLink& link() { return link_; }

private:
    CLabel text_;
    CHyperLink link_;
    std::string message_;
};

} // namespace velotrace::shell
