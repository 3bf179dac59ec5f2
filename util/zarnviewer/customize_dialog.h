#pragma once
// The tool-bar customisation dialog: a check box per command of the tool bars says whether
// the bars show it, and "New Toolbar" adds a user-defined tool bar (at most 10) holding the
// commands checked at that moment.

#include "platform/ui/core/dialog.h"

#include <set>
#include <vector>

namespace zarn::zarnviewer {

// The commands a tool bar may show, in tool-bar order, and their names.
struct ToolCommand {
    UINT id;
    const char* text;
};
extern const std::vector<ToolCommand> kToolCommands;
constexpr int kMaxUserToolBars = 10;

void registerCustomizeDialog(HINSTANCE module);

} // namespace zarn::zarnviewer

class CCustomizeDlg : public CDialog {
public:
    // `hidden`: the commands the bars leave out; `userBars`: how many user bars exist.
    CCustomizeDlg(std::set<UINT> hidden, int userBars, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;

    const std::set<UINT>& hidden() const { return hidden_; }
    // The commands of each user bar made in this run of the dialog.
    const std::vector<std::vector<UINT>>& newBars() const { return newBars_; }

private:
    void OnNewToolBar();
    void readChecks();
    void showCount();

    std::set<UINT> hidden_;
    int userBars_;
    std::vector<std::vector<UINT>> newBars_;
};
