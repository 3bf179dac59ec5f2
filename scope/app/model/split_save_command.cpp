/*
 * Connects the split-save dialog to a live system. Each available hardware or zoom channel of the
 * card becomes an entry with the capture's sizes and a Save function, and the dialog runs over
 * that list. Without a card the command returns before any dialog is made.
 */
#include "scope/app/model/split_save_command.h"

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/system_links.h"

#include <algorithm>

std::vector<VTSplitSaveChannel> VTSplitSaveChannels(VTSystem& system) {
    std::vector<VTSplitSaveChannel> out;
    VTCard* card = system.Card();
    if (card == nullptr)
        return out;
    int64_t sampleSize = 1;
    VTCaptureConfig& committed = card->Control().Committed();
    // The lock covers just the read of the sample size, which is then used for each channel.
    committed.Lock();
    sampleSize = std::max<int64_t>(1, committed.Acquisition().SampleSize);
    committed.Unlock();
    for (VTChannel* c : system.Channels()) {
        if (!c->IsAvailable() || c->Card() != card ||
            (c->Type != kChannelHardware && c->Type != kChannelZoom))
            continue;
        VTSplitSaveChannel s;
        s.Name = c->GetName();
        s.Number = ChannelNumberOfName(s.Name);
        s.MultiRecord = card->IsMultipleRecord();
        s.Records = c->GetRecordCount();
        s.RecordLength = card->GetDepthSamples() + card->GetPreTriggerSamples();
        s.SampleSize = sampleSize;
        s.HasData = c->HasData();
        // Holds the raw channel pointer, so the channels must outlive the dialog; `param` is held
        // by reference and must stay alive until the stage callback has run.
        s.Save = [c](const VTSplitFileSaveParam& param) {
            return c->SaveRecordToSignalFile([&param](IDirectVelotraceBuffer& stage) {
                return SaveSplitUndecimated(stage, param);
            });
        };
        out.push_back(std::move(s));
    }
    return out;
}

void VTSplitSaveCommand(VTSystem& system, const std::string& defaultFolder) {
    if (system.Card() == nullptr)
        return;
    VTSplitFileSave dialog(VTSplitSaveChannels(system), defaultFolder);
    dialog.DoModal();
}

void VTSystem::OnSplitFileSave() {
    const VTAppLink* app = VTGetSystemLinks().App;
    // Without an application link the dialog starts with an empty folder text.
    VTSplitSaveCommand(*this, app != nullptr ? app->DefaultSaveFolder() : std::string());
}
