/*
 * Passes cancel and close requests from an embedded page up to its host; without a host both do
 * nothing.
 */
#include "scope/app/dialogs/new/new_kind_page.h"

#include "scope/app/dialogs/new/new_dialog_resources.h"

VTNewKindPage::VTNewKindPage(UINT templateId, CWnd* host) : CDialog(templateId, host), host_(host) {
    setResourceModule(VTNewDialogModule());
}

void VTNewKindPage::OnCancel() {
    // Looks to the host like a Cancel button command.
    if (host_ != nullptr)
        host_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}

void VTNewKindPage::CloseHost() {
    if (host_ != nullptr)
        host_->SendMessage(WM_CLOSE);
}
