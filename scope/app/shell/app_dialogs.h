#pragma once
// The dialogs the systems ask the application for: the open dialog for signal files, the
// partial-load dialog of a file larger than the buffer, the colour dialog, the "New" dialog
// and the autosave dialog on the active display.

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
