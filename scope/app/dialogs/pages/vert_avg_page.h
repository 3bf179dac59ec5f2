#pragma once
// The "Averaging" page of an averaged channel's bar: count, start, depth and record of the
// averaging, its method (average or co-add), over records or acquisitions, running, and a
// reset. Every change goes into the stage's settings under its exclusive lock; a change of
// the settings starts the averaging again.

#include "scope/app/dialogs/pages/avg_limits.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/controls/smart_edit.h"

#include <cstdint>

class VTAvgBuffer;
class VTChannel;

namespace velotrace::pages {

class VTVertAvgDlg : public velotrace::dialogs::VTPropertyPage {
public:
    explicit VTVertAvgDlg(CWnd* parent);

    BOOL Create(VTChannel* channel, CWnd* parent);
    // Re-reads the whole settings record from the stage.
    void Refresh();
    // The limits of the four values for the checked options, the values clamped into them.
    void UpdateLimits();
    // Apply: the controls into the stage's settings; a reset when they changed.
    void OnOK() override;

    VTChannel* Channel() const { return channel_; }
    VTAvgBuffer* Stage() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    VTAvgLimitInputs Inputs();
    VTChannel* Source() const;
    int32_t RecordCount() const;
    int64_t Read(UINT id);
    void Show(UINT id, int64_t value);
    void Enable(UINT id, bool on);
    void ShowRecordControls(bool show);
    void OnAverage();
    void OnCoAdd();
    void OnRunning();
    void OnMulRec();
    void Step(UINT edit, bool up);

    VTChannel* channel_ = nullptr;
    velotrace::shell::VTSmartEdit count_, start_, depth_, record_;
};

} // namespace velotrace::pages
