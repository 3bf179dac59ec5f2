#pragma once
// The About box: version, physical memory, free disk space, the product's web page, and the
// paths and versions of the loaded board capability library and acquisition API.

#include "platform/ui/core/dialog.h"
#include "scope/app/shell/controls/hyperlink.h"

#include <optional>
#include <string>

namespace velotrace::shell {

// The file of a module loaded into this process, by its base name ("QxZarnEx" is
// libQxZarnEx.so); none when it is not loaded.
std::optional<std::string> LoadedModulePath(const std::string& baseName);

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDriverInformation();
    // The text "Driver information" shows; empty when the capability library is not loaded.
    static std::string DriverInformationText();

private:
    CHyperLink link_;
};

} // namespace velotrace::shell
