/*
 * Keeps two replaceable callbacks, the source of the active system and the help viewer, in
 * function-local statics that are built on first use.
 */
#include "scope/app/dialogs/new/new_dialog_services.h"

#include "scope/app/model/system_document.h"

namespace {
std::function<VTSystem*()>& systemSource() {
    static std::function<VTSystem*()> source;
    return source;
}
VTHelpViewer& helpViewer() {
    static VTHelpViewer viewer;
    return viewer;
}
} // namespace

VTSystem* VTNewDialogActiveSystem() {
    // An empty source falls back to the active system; a set source that returns null is not
    // overridden.
    return systemSource() ? systemSource()() : VTSystem::GetActive();
}

void VTSetNewDialogSystemSource(std::function<VTSystem*()> source) {
    systemSource() = std::move(source);
}

void VTSetNewDialogHelp(VTHelpViewer viewer) {
    helpViewer() = std::move(viewer);
}

void VTShowNewDialogHelp(uint32_t command, uint32_t topic) {
    if (helpViewer())
        helpViewer()(command, topic);
}
