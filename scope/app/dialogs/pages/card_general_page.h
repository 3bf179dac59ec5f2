#pragma once
// The card page of a system's property bar: the acquisition mode (with the inverted clock
// where the board has one), the sample rate of that mode or an external clock with its rate
// and the mode's divider, the reference clock and, on request, the board's power bit. Every
// change goes into the card at once; a typed external rate is taken on Enter.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/model/card.h"
#include "scope/app/shell/controls/smart_edit.h"

#include <cstdint>
#include <functional>

struct _SampleRateEntry;

namespace velotrace::pages {

class VTCardGeneralPrprtDlg : public velotrace::dialogs::VTPropertyPage {
public:
    VTCardGeneralPrprtDlg();
    ~VTCardGeneralPrprtDlg() override;

    BOOL Create(VTCard* card, CWnd* parent);
    // What the card's restore and refresh tell this page, for the system bar to set as the
    // card's `Pages`: the restored external rate, the restored mode as the user's choice,
    // and the bar's refresh. The page takes it off the card when it goes.
    VTCardPagesLink& Link() { return link_; }
    // Reloads the page from the card.
    void UpdateControls();
    // Selects the mode item of `mode` & 0x80F and changes to it as a user would.
    void SelectMode(uint32_t mode);
    void SetExternalRate(int64_t rate);
    void TogglePowerControl();

    int64_t ExternalRate() const { return externalRate_; }
    bool PowerControlShown() const { return powerShown_; }

    // What a rate or mode change asks of the system bar around the page: the depth page
    // applies its values, the channels bar rebuilds its tabs for the active view.
    std::function<void()> ApplyDepthPage;
    std::function<void()> RebuildChannelsBar;
    // Stops the capture of the card's system; by default the system document's command.
    std::function<void()> StopCapture;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnDestroy() override;

private:
    class PageLink : public VTCardPagesLink {
    public:
        explicit PageLink(VTCardGeneralPrprtDlg& page) : page_(page) {}
        void ShowExternalRate(int64_t rate) override { page_.SetExternalRate(rate); }
        void ShowMode(uint32_t mode) override { page_.SelectMode(mode); }
        void RefreshPropertyBar() override { page_.UpdateControls(); }

    private:
        VTCardGeneralPrprtDlg& page_;
    };

    const _SampleRateEntry* CurrentEntry() const;
    const _SampleRateEntry* EntryOf(uint32_t mode, int32_t row) const;
    bool UpdateExternalControls(const _SampleRateEntry* entry);
    bool ApplyExternalRate(const _SampleRateEntry* entry);
    void ShowExternal(bool external);
    void ShowRate(UINT id, double value, const char* unit);
    void FillRates(uint32_t mode);
    void OnRateChange();
    void OnModeChange();
    void OnLeaveExternal();
    void OnPower();
    void AfterChange();
    void TakeDivider();
    void ReleaseCard();
    double Divider() const { return divider_ / 1000.0; }

    VTCard* card_ = nullptr;
    PageLink link_{*this};
    velotrace::shell::VTSmartEdit rateEdit_;
    int64_t externalRate_ = 0;
    uint32_t divider_ = 1000;
    int32_t remembered_[4] = {-1, -1, -1, -1};
    int lastRateSel_ = -1;
    bool powerShown_ = false;
};

// The slot of a mode's remembered rate: octal, quad, dual or single.
int VTModeSlot(uint32_t mode);

} // namespace velotrace::pages
