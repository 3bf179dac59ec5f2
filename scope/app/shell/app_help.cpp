/*
 * Turns a help request, made of a command and a topic, into a page of the help folder and opens it
 * with the desktop's handler. Page chooses the file and Open launches it or tells the user. The
 * installed handlers each share ownership of the help object, so it lives at least as long as one
 * of them.
 */
#include "scope/app/shell/app_help.h"

#include "platform/system/process.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/views/progress_dialogs.h"

#include <QString>
#include <cstdio>

namespace fs = std::filesystem;

fs::path VTHtmlHelp::InstalledFolder() {
    // The first parent_path drops the program's name and the second its folder: /usr/bin/app gives
    // /usr/share/velotrace/help.
    return zarn::sys::currentExecutablePath().parent_path().parent_path() / "share" / "velotrace" /
           "help";
}

fs::path VTHtmlHelp::Page(uint32_t command, uint32_t topic) const {
    // With an error code is_regular_file does not throw, so a folder that cannot be read counts as
    // having no page.
    std::error_code ec;
    if ((command == kHelpContext || command == kOldHelpContext) && topic != 0) {
        char name[32];
        std::snprintf(name, sizeof name, "%X.html", unsigned(topic));
        const fs::path page = folder_ / name;
        if (fs::is_regular_file(page, ec))
            return page;
    }
    const fs::path contents = folder_ / "index.html";
    return fs::is_regular_file(contents, ec) ? contents : fs::path();
}

bool VTHtmlHelp::Open(uint32_t command, uint32_t topic) const {
    const fs::path page = Page(command, topic);
    CWnd* main = AfxGetMainWnd();
    QWidget* owner = main != nullptr && main->widget() != nullptr ? main->widget() : nullptr;
    if (page.empty() || !zarn::ui::shellOpen(owner, QString::fromStdString(page.string()))) {
        AfxMessageBox("Failed to launch help.");
        return false;
    }
    return true;
}

void VTInstallHtmlHelp(std::shared_ptr<const VTHtmlHelp> help) {
    if (help == nullptr) {
        velotrace::dialogs::VTSetHelpHandler(nullptr);
        VTSetHelpHandler(nullptr);
        VTSetNewDialogHelp(nullptr);
        return;
    }
    velotrace::dialogs::VTSetHelpHandler(
        [help](UINT command, UINT context) { help->Open(command, context); });
    // This handler takes the topic first, unlike the other two. Both arguments are plain integers,
    // so the compiler would not notice a swap.
    VTSetHelpHandler([help](uint32_t topic, uint32_t command) { help->Open(command, topic); });
    VTSetNewDialogHelp([help](uint32_t command, uint32_t topic) { help->Open(command, topic); });
}
