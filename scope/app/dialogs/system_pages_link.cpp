/*
 * Forwards a card's notifications to whichever of its pages exist. The card page is reached
 * through its own link, while the trigger and depth pages are updated directly.
 */
#include "scope/app/dialogs/system_pages_link.h"

#include "scope/app/dialogs/trigger_depth_page.h"
#include "scope/app/dialogs/trigger_source_page.h"

namespace velotrace::dialogs {

void VTSystemPagesLink::ShowExternalRate(int64_t rate) {
    if (cardPage_ != nullptr)
        cardPage_->ShowExternalRate(rate);
}

void VTSystemPagesLink::ShowMode(uint32_t mode) {
    if (cardPage_ != nullptr)
        cardPage_->ShowMode(mode);
}

void VTSystemPagesLink::RefreshDepthPage() {
    // A page object can exist without its window, and its controls are refreshed only once it has
    // one.
    if (depth_ != nullptr && depth_->m_hWnd != nullptr)
        depth_->UpdateControls();
}

void VTSystemPagesLink::RefreshPropertyBar() {
    if (cardPage_ != nullptr)
        cardPage_->RefreshPropertyBar();
    if (trigger_ != nullptr && trigger_->m_hWnd != nullptr)
        trigger_->UpdateControls();
    RefreshDepthPage();
}

void VTSystemPagesLink::SetLaterTriggersUsed(bool used) {
    if (trigger_ != nullptr)
        trigger_->SetAdvanced(used);
    if (cardPage_ != nullptr)
        cardPage_->SetLaterTriggersUsed(used);
}

void VTSystemPagesLink::SetSuperResolution(bool on, int32_t bits) {
    if (cardPage_ != nullptr)
        cardPage_->SetSuperResolution(on, bits);
    // The depth page is refreshed last, after the card page has been told the new setting.
    RefreshDepthPage();
}

} // namespace velotrace::dialogs
