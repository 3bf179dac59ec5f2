/*
 * Fills the about box with memory, free disk space and version, and reports on the driver
 * libraries loaded in this process. The figures are read once, when the dialog opens. The driver
 * text is built anew on each press of its button: paths come from the list of loaded modules,
 * versions from the files at those paths. If there is nothing to report, the button is disabled.
 */
#include "scope/app/shell/dialogs/about_dlg.h"

#include "platform/system/memory_status.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/system_services.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"
#include "scope/app/shell/dialogs/shell_dialog_resources.h"
#include "scope/app/util/app_paths.h"
#include "scope/app/util/format_values.h"
#include "scope/app/util/version_texts.h"

#include <cstdio>
#include <filesystem>
#include <link.h>

namespace velotrace::shell {

std::optional<std::string> LoadedModulePath(const std::string& baseName) {
    struct Search {
        std::string wanted;
        std::optional<std::string> found;
    } search{"lib" + baseName + ".so", std::nullopt};
    // A non-zero return from the callback ends the walk, so the first matching module is the one
    // reported.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The main program is listed with an empty name and cannot be a match.
            if (info->dlpi_name == nullptr || *info->dlpi_name == 0)
                return 0;
            const std::filesystem::path path(info->dlpi_name);
            const std::string name = path.filename().string();
            // The library itself or one of its versioned names (libQxSsm.so.1).
            if (name == s->wanted || name.rfind(s->wanted + ".", 0) == 0) {
                s->found = path.string();
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {
    setResourceModule(ShellDialogModule());
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (zarn::ui::fontFamilyAvailable("VTArial")) {
        QFont f = widget()->font();
        f.setFamily("VTArial");
        widget()->setFont(f);
    }
    link_.SetURL(kProductPage);
    link_.SubclassDlgItem(IDC_ABOUT_LINK, this);

    char memory[64];
    const unsigned long kb =
        static_cast<unsigned long>(zarn::sys::memoryStatus().totalPhysical() / 1024);
    // The resource text is used as the format, so it must hold exactly one conversion, for an
    // unsigned long. A result longer than 63 characters is cut.
    std::snprintf(memory, sizeof memory,
                  LoadStringResource(IDS_MEMORY_KB, ShellDialogModule()).c_str(), kb);
    SetDlgItemText(IDC_ABOUT_MEMORY, memory);
    // -1 means that the free space could not be found out, whereas 0 is shown as a size.
    const int64_t free = GetDiskFreeBytes();
    SetDlgItemText(IDC_ABOUT_DISK,
                   free == -1 ? LoadStringResource(IDS_UNAVAILABLE, ShellDialogModule()).c_str()
                              : FormatByteSize(free).c_str());
    SetDlgItemText(IDC_ABOUT_VERSION, GetFileVersionText(false).c_str());
    return TRUE;
}

BOOL CAboutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_DRIVER_INFORMATION && HIWORD(wParam) == BN_CLICKED) {
        OnDriverInformation();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam); // "System Information" does nothing
}

// Empty when QxZarnEx is not loaded, even if QxSsm is. With QxZarnEx alone the text has just the
// first block.
std::string CAboutDlg::DriverInformationText() {
    const std::optional<std::string> capability = LoadedModulePath("QxZarnEx");
    if (!capability)
        return {};
    const std::string unknown = LoadStringResource(IDS_UNKNOWN, ShellDialogModule());
    // A file whose version cannot be read still gets its line, with the text for unknown.
    auto versionOf = [&unknown](const std::string& path) {
        std::string text;
        return FormatDllVersion(path, text) ? text : unknown;
    };
    char part[1024];
    std::snprintf(part, sizeof part, "QxZarnEx path:\t\t%s\nQxZarnEx version:\t\t%s\n\n",
                  capability->c_str(), versionOf(*capability).c_str());
    std::string text = part;
    if (const std::optional<std::string> api = LoadedModulePath("QxSsm")) {
        std::snprintf(part, sizeof part,
                      "Quadralynx driver path:\t%s\nQuadralynx driver version:\t%s\n\n",
                      api->c_str(), versionOf(*api).c_str());
        text += part;
    }
    return text;
}

void CAboutDlg::OnDriverInformation() {
    const std::string text = DriverInformationText();
    // After the first press that finds nothing, the button stays disabled while this dialog is
    // open, as nothing here enables it again.
    if (text.empty()) {
        if (CWnd* button = GetDlgItem(IDC_DRIVER_INFORMATION))
            button->EnableWindow(FALSE);
        return;
    }
    MessageBox(text.c_str(), "Velotrace", MB_OK);
}

} // namespace velotrace::shell
