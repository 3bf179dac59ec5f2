#pragma once
// The dialogs the systems ask the application for: the open dialog for signal files, the
// colour dialog, the autosave dialog on the active display; the partial-load and new-object
// dialogs are not there yet and answer as cancelled.

#include "scope/app/model/system_links.h"

class VTApplication;
class VTChannel;

class VTAppDialogs : public VTDialogsLink {
public:
    explicit VTAppDialogs(VTApplication& app) : app_(app) {}
    std::vector<std::string> ChooseSignalFiles(const std::string& folder) override;
    bool ChoosePartialLoad(const std::string& path, const VTSignalFileInfo& info,
                           VTPartialLoadChoice& choice) override;
    bool ChooseColour(uint32_t initial, uint32_t& chosen) override;
    bool RunNewDialog(uint32_t kind, uint32_t pages) override;
    void RunAutoSaveDialog(VTSystem* system) override;

private:
    VTApplication& app_;
};
