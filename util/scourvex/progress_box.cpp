/*
 * Shows a small notice for as long as a ProgressBox object lives. The dialog template has to be
 * registered before the first box is created, because the box finds it by its identifier.
 */
#include "util/scourvex/progress_box.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"

namespace zarn::scourvex {

void registerScourvexResources(HINSTANCE module) {
    zarn::ui::ResourceTable::of(module).addDialog(
        IDD_PROGRESS,
        DialogTemplate{"",
                       WS_POPUP | WS_BORDER,
                       {ControlTemplate::label(0xFFFF, "Completing Zarn drivers cleanup. "),
                        ControlTemplate::label(0xFFFF, "This may take a few minutes.")},
                       260,
                       60});
}

ProgressBox::ProgressBox() : dialog_(std::make_unique<CDialog>()) {
    // Without a dialog the object stays valid but empty, and the destructor then does nothing.
    if (!dialog_->Create(IDD_PROGRESS)) {
        dialog_.reset();
        return;
    }
    dialog_->ShowWindow(SW_SHOW);
    // Handles the waiting messages once so that the box can appear before the caller goes on with
    // its work.
    zarn::ui::ProcessPendingMessages();
}

ProgressBox::~ProgressBox() {
    if (!dialog_)
        return;
    dialog_->ShowWindow(SW_HIDE);
    dialog_->DestroyWindow();
    zarn::ui::ProcessPendingMessages();
}

} // namespace zarn::scourvex
