#pragma once
// The "Trigger" page of a system's bar: source, slope and level of the card's first trigger
// engine and the external-trigger input.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/model/model_links.h"

class VTCard;
class VTTrigger;

namespace velotrace::dialogs {

class VTTriggerSourcePrprtDlg : public VTPropertyPage, public VTTriggerPage {
public:
    explicit VTTriggerSourcePrprtDlg(CWnd* parent);
    ~VTTriggerSourcePrprtDlg() override;
    BOOL Create(VTTrigger* trigger, CWnd* parent);

    void UpdateControls() override;
    void RefreshSources();
    // The level text in its colour (red below 0, green at 0, blue above).
    void UpdateLevelText() override;
    COLORREF LevelColour() const { return levelColour_; }
    bool IsAdvanced() const { return advanced_; }
    // The several-engine configuration in force or not (a restored setup that uses later
    // triggers); the page shows that state.
    void SetAdvanced(bool on);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}

private:
    VTCard* Card() const;
    void Show(UINT id, bool on);
    void ShowExternalControls(bool on);
    void ShowSlopeAndLevel(bool on);
    void SetupLevelSlider();
    void ShowExternalValues();
    void OnSourceChange();
    void OnLevelScroll(UINT code, int pos);
    void OnAdvanced();
    void EnterAdvancedState();

    VTTrigger* trigger_ = nullptr;
    COLORREF levelColour_ = 0;
    bool advanced_ = false; // the several-engine configuration is in force
};

} // namespace velotrace::dialogs
