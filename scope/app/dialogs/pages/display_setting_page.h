#pragma once
// The "Settings" page of a time-domain view's bar: grid, axes and their colours, the
// background colour, trigger and zero lines, and persistence (none, a time in half seconds,
// or infinite).

#include "scope/app/dialogs/property_page.h"

#include <cstdint>

class VTView;

namespace velotrace::pages {

class VTDisplaySettingPrprtDlg : public velotrace::dialogs::VTPropertyPage {
public:
    explicit VTDisplaySettingPrprtDlg(CWnd* parent);

    virtual BOOL Create(VTView* view, CWnd* parent);
    // Reloads every control from the view.
    void UpdateControls();

    VTView* View() const { return view_; }
    uint32_t PersistenceTime() const { return time_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnFlag(UINT id);
    void OnInfinite();
    void OnFinite();
    void StepPersistence(bool longer);
    // The caption of "1 s": the time, or "none" with the box unchecked and the spin hidden.
    void ShowTime();
    void ShowControl(UINT id, bool show);
    void EraseDisplay();
    void Repaint();

    VTView* view_ = nullptr;
    uint32_t time_ = 0;       // ms; 0 = none
    uint32_t remembered_ = 0; // the time "1 s" comes back with
};

} // namespace velotrace::pages
