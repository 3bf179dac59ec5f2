#pragma once
// Makes the shell's wait dialog the progress of the model's long saves. Inline so that this
// library needs no link to the model: the caller (the application, which links both) installs it.

#include "scope/app/model/save_progress.h"
#include "scope/app/shell/dialogs/wait_dialogs.h"

#include <memory>

namespace velotrace::shell {

// `mainWindow` (the application's main window when null) is disabled while a save runs.
inline void InstallShellSaveProgress(CWnd* mainWindow = nullptr) {
    VTSetSaveProgressFactory([mainWindow](const std::string& title, const std::string& message) {
        return std::make_unique<VTKeldorWaitDialog>(nullptr, title, message, mainWindow);
    });
}

} // namespace velotrace::shell
