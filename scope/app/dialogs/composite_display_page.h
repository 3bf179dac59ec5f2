#pragma once
// The " All " tab's "Trace" page: scale, drawing method, connect dots and record of every
// visible trace of the display at once; a value the traces do not share shows as mixed.

#include "scope/app/dialogs/property_page.h"

#include <string>
#include <vector>

class CView;
class VTDisplay;
class VTTrace;

namespace velotrace::dialogs {

class VTCompositeChannelDisplayPrprtDlg : public VTPropertyPage {
public:
    explicit VTCompositeChannelDisplayPrprtDlg(CWnd* parent);
    BOOL Create(CWnd* parent);

    virtual void RefreshDrawMethod();
    virtual void RefreshDrawMethodFor(VTDisplay* display);
    virtual void RefreshRecordText(bool largest);
    virtual void RefreshRecordTextFor(VTDisplay* display, bool largest);
    virtual void RefreshScaleText(bool pick, bool largest);
    virtual void RefreshScaleTextFor(VTDisplay* display, bool pick, bool largest);
    virtual void RefreshConnectDots();
    virtual void RefreshConnectDotsFor(VTDisplay* display);

    // Reloads from `view` (colours, method, connect dots, largest record, scale).
    void SetView(CView* view);
    // Every trace shows record n (1-based; 0 every record in sequence).
    void SetAllRecords(int n);
    // A step of the record spin as the up-down reports it (up = -1).
    void StepRecords(int delta);

    struct ScaleRange {
        double smallest = 0, largest = 0;
        std::string smallestText, largestText;
    };
    ScaleRange GetScaleRange(VTDisplay* display) const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    VTDisplay* Display() const;
    std::vector<VTTrace*> Traces(VTDisplay* display) const;
    void Reload();
    void SetColours(VTDisplay* display);
    void StepScales(bool up);
    void ApplyConnectDots();
    void ApplyDrawMethod();
    // Smallest and largest shown records (record + 1, every record = 0).
    void RecordRange(VTDisplay* display, int* smallest, int* largest) const;
    void ShowRecordText(const std::string& text);

    CView* view_ = nullptr;
    bool recordPending_ = false;
    bool settingRecord_ = false;
};

} // namespace velotrace::dialogs
