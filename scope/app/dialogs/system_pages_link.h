#pragma once
// What a card tells the pages of its system's bar, delivered to the trigger and depth pages
// (and to a card page the bar may hold): the depth page refreshed after a restore, both pages
// after the bar's refresh, the trigger page's several-engine state when a restored
// configuration uses later triggers. The systems bar installs one per card as `VTCard::Pages`.

#include "scope/app/model/card.h"

namespace velotrace::dialogs {

class VTTriggerDepthPrprtDlg;
class VTTriggerSourcePrprtDlg;

class VTSystemPagesLink : public VTCardPagesLink {
public:
    // Any page may be null; `cardPage` takes the card page's own calls (mode, rate,
    // super-resolution).
    VTSystemPagesLink(VTTriggerSourcePrprtDlg* trigger, VTTriggerDepthPrprtDlg* depth,
                      VTCardPagesLink* cardPage = nullptr)
        : trigger_(trigger), depth_(depth), cardPage_(cardPage) {}

    void ShowExternalRate(int64_t rate) override;
    void ShowMode(uint32_t mode) override;
    void RefreshDepthPage() override;
    void RefreshPropertyBar() override;
    void SetLaterTriggersUsed(bool used) override;
    void SetSuperResolution(bool on, int32_t bits) override;

private:
    VTTriggerSourcePrprtDlg* trigger_;
    VTTriggerDepthPrprtDlg* depth_;
    VTCardPagesLink* cardPage_;
};

} // namespace velotrace::dialogs
