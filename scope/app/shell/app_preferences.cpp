// The application's side of the dialogs outside the shell: the "Preferences" dialog over the
// application's options, the "New" dialog's command and tree, and the application's help.

#include "platform/ui/core/winapp.h"
#include "scope/app/dialogs/new/new_dialog_commands.h"
#include "scope/app/dialogs/new/vt_dialog_new.h"
#include "scope/app/dialogs/pages/win_options_dlg.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/shell/app_help.h"
#include "scope/app/shell/system_tree.h"
#include "scope/app/shell/vt_application.h"

void VTApplication::RunPreferences() {
    velotrace::pages::VTWinOptionsHost host;
    host.Options = &Options;
    host.AutoRestore = &AutoRestore;
    host.MinBufferSize = Systems.Sizing.Minimum;
    host.MaxBufferSize = Systems.Sizing.Maximum;
    host.BufferSize = Systems.BufferSize();
    host.SetShowToolTips = [this](bool show) { SetShowToolTips(show); };
    host.SetBufferSize = [this](int64_t size) { Systems.SetBufferSize(size); };
    velotrace::pages::VTWinOptionsDlg dialog(std::move(host), m_pMainWnd);
    if (dialog.DoModal() != IDOK)
        return;
    // What the views and the systems read of the options takes the new values.
    VTGetAppSettings().DefaultTraceAlignment = Options.DefaultTraceAlignment;
    VTGetAppSettings().DefaultDecimMethod = Options.DefaultDecimMethod;
    PublishViewSettings();
}

void VTApplication::OnNewChannelDisplay() {
    VTRunNewDialogCommand(ID_VT_NEW_CHANNEL_DISPLAY);
}

void VTApplication::installNewDialogServices() {
    VTSetParameterTreeFiller([this](VTParameterTree& tree) { FillSystemTree(tree, *this); });
    VTInstallHtmlHelp(std::make_shared<VTHtmlHelp>(VTHtmlHelp::InstalledFolder()));
}

void VTApplication::removeNewDialogServices() {
    VTSetParameterTreeFiller(nullptr);
    VTInstallHtmlHelp(nullptr);
}
