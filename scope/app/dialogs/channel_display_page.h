#pragma once
// The "Trace" page of a channel bar: vertical scale and position of the channel's trace in
// the active display, the record it shows and the channel's engineering units.

#include "scope/app/dialogs/property_page.h"

#include <string>

class CView;
class VTChannel;
class VTDisplay;
class VTTrace;

namespace velotrace::dialogs {

class VTChannelDisplayPrprtDlg : public VTPropertyPage {
public:
    explicit VTChannelDisplayPrprtDlg(CWnd* parent);
    virtual BOOL Create(CWnd* parent, VTChannel* channel);

    void RefreshForView(CView* view);
    void RefreshForActiveView();
    // Only the label colours, against the active display.
    void RefreshFromActiveDisplay();
    void ShowRecordControls(bool show);
    void UpdatePositionText();
    // "%d" of n, "All" for 0.
    void SetRecordNumber(int n);
    // One step of the record spin as the up-down reports it (up = -1): record = shown - delta.
    void StepRecord(int delta);
    VTChannel* Channel() const { return channel_; }
    bool IsRecordPending() const { return recordPending_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;

private:
    VTTrace* ActiveTrace(VTDisplay** display) const;
    void SetColours(VTDisplay* display);
    void ShowScaleAndPosition(VTTrace* trace);
    void ApplyRecordText();
    // Shows a record text that is not the user's typing.
    void ShowRecordText(const std::string& text);
    void RunUnitsDialog();
    bool IsLongNameChannel() const;

    VTChannel* channel_ = nullptr;
    bool recordPending_ = false; // the user is typing a record number
    bool settingRecord_ = false;
};

} // namespace velotrace::dialogs
