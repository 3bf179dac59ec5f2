#pragma once
// "Preferences": the application options of the group "Common" (folders, tabs and tool tips,
// restoring the last configuration, trace alignment, the stop action, the record player's
// speed, the deep-memory buffer size, the decimation method and the display precisions).
// Run modally; Apply writes the options, Cancel leaves them.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/app_options.h"

#include <cstdint>
#include <functional>

namespace velotrace::pages {

// What the dialog edits and whom it tells: the application's options, its restore flag,
// its buffer-size limits and the setters that apply tool tips and buffer size everywhere.
struct VTWinOptionsHost {
    VTAppOptions* Options = nullptr;
    bool* AutoRestore = nullptr;
    int64_t MinBufferSize = 0;
    int64_t MaxBufferSize = 0;
    int64_t BufferSize = 0;
    std::function<void(bool)> SetShowToolTips;
    std::function<void(int64_t)> SetBufferSize;
};

// The buffer size is edited in units of 4 MiB.
inline constexpr int64_t kVTBufferSizeUnit = int64_t(1) << 22;

class VTWinOptionsDlg : public velotrace::dialogs::VTHelpDialog {
public:
    explicit VTWinOptionsDlg(VTWinOptionsHost host, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void ScrollSpeed(UINT code, int thumb);
    void Browse(UINT edit, const char* title);
    void EnableStopAction();
    // A typed number clamped to its up-down's range, given to it and written back.
    void TakeSpinEdit(UINT edit, UINT spin);
    int SpinPos(UINT spin) const;
    void TakeFolder(UINT edit, std::string& folder);

    VTWinOptionsHost host_;
    bool bufferEditable_ = false;
};

} // namespace velotrace::pages
