#pragma once
// The "One Channel" page of the parameter tab: the measurements of the trace chosen in the
// host's tree, checked as the trace's range for its display has them, with the range's
// reference levels and method. Changes go to the objects at once; Cancel undoes the check
// marks the user changed one by one.

#include "platform/com/com_ptr.h"
#include "platform/ui/core/dialog.h"
#include "scope/stdzarn/stdzarn.h"

#include <cstdint>
#include <utility>
#include <vector>

struct IZarnParameter;
struct IZarnParameters;

class VTDialogNewParameter1 : public CDialog {
public:
    explicit VTDialogNewParameter1(CWnd* host);
    ~VTDialogNewParameter1() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;

    // The host's tree selection: the trace's waveform object (null: no trace) and the cookie
    // of its display.
    void OnParameterSource(IZarnBuffer* buffer, int32_t display);
    // A level edit left with its text (high, middle or low edit id).
    void OnLevelKillFocus(UINT edit);
    // A level spin: +1 up, -1 down.
    void StepLevel(UINT edit, int delta);
    bool ShowsNotices() const;

private:
    zarn::com::ComPtr<IRange> range() const;
    zarn::com::ComPtr<IZarnParameters> parameters() const;
    void fillList();
    void showLevels();
    void showNotices(bool on);
    void onRowCheck(int row, bool checked);
    int storedLevel(UINT edit) const;
    void writeLevel(UINT edit, int percent);

    CWnd* host_;
    zarn::com::ComPtr<IZarnBuffer> buffer_;
    int32_t display_ = 0;
    std::vector<std::pair<zarn::com::ComPtr<IZarnParameter>, LONG>> undo_;
    bool cancelDone_ = false;
    bool filling_ = false;
};
