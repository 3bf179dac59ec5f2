/*
 * Carries a channel save from the command to the written files. It collects the system's channels,
 * lets the modal dialog's rules settle what to write, turns the answer into pairs of file and
 * channel, and saves each pair whole or record by record. The system's last save folder is the
 * state kept between saves. A split save moves the channel through its records, so the record that
 * was current is read beforehand and selected again afterwards.
 */
#include "scope/app/model/save_channel_command.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/docview.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/file_messages.h"
#include "scope/app/model/file_strings.h"
#include "scope/app/model/save_progress.h"
#include "scope/app/model/save_signal_dialog.h"
#include "scope/app/model/split_save_param.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/system_links.h"
#include "scope/app/util/app_paths.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The system's channel list as the combo shows it, "All" first.
class ChannelList : public VTComboTarget {
public:
    void ResetContent() override { items.clear(); }
    int AddString(const std::string& text) override {
        items.push_back({text, 0});
        return int(items.size()) - 1;
    }
    void SetItemData(int index, uintptr_t data) override { items[size_t(index)].second = data; }
    void SetCurSel(int index) override { selected = index; }
    // Text and item data by combo index. The data is a VTChannel pointer, or uintptr_t(-1) for the
    // entry that stands for no single channel.
    std::vector<std::pair<std::string, uintptr_t>> items;
    int selected = 0;
};

// Polls until the stage counts `record` as filled. LastRecordFilled() is compared as a one-based
// number, so record 0 waits for the value 1. Without a stage or available data there is nothing to
// wait for and the answer is true at once. A false answer means the time ran out and ends the
// split save. The calling thread sleeps between polls.
bool waitForRecord(VTChannel& channel, int32_t record) {
    IDirectVelotraceBuffer* stage = channel.GetBuffer();
    if (stage == nullptr || !channel.IsDataAvailable())
        return true;
    for (int i = 0; i < 3000; ++i) { // at most 30 s
        if (stage->LastRecordFilled() == record + 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A save started through a channel (command, Send-To) shows its progress.
bool saveThroughChannel(IDirectVelotraceBuffer& stage, const std::string& path, bool currentOnly,
                        bool wfp, bool onlyWfp) {
    return SaveToFile(stage, path, currentOnly, wfp, onlyWfp, true);
}

} // namespace

void VTInstallSignalFileSaves() {
    VTSetStageFileSave(&saveThroughChannel);
}

// Answers false only for too few free entries or a failed `saveOne`; files written before a
// failure stay on disk.
bool VTSaveRecordFiles(const std::string& chosen, int32_t records, bool firstOnly,
                       const std::function<bool(int32_t record, const std::string& file)>& saveOne,
                       IVTSaveProgress* dialog, const bool* going) {
    const std::string folder = std::filesystem::path(chosen).parent_path().string();
    // A bare name such as "rec.sig" has an empty parent path, so the current folder is counted
    // instead. Checking before the loop keeps a shortage from leaving a partly written set.
    if (GetFreeFileSlots(folder.empty() ? "." : folder) < records) {
        VTFileMessage(VTFileString(IDS_NOT_ENOUGH_FILE_SLOTS));
        return false;
    }
    for (int32_t r = 0; r < records; ++r) {
        if (!saveOne(r, MakeRecordFileName(chosen, r + 1, records)))
            return false;
        if (dialog != nullptr) {
            // The product is taken in 64 bits because a large record number times 100 would
            // overflow int32_t. After r = 2 of 8 records it gives 3 * 100 / 8 = 37.
            dialog->SetPercent(int((int64_t(r) + 1) * 100 / records));
            if (dialog->Cancelled())
                break;
        }
        // Looked at after the save, so one record is written even if `*going` is already false.
        if ((going != nullptr && !*going) || firstOnly)
            break;
    }
    return true;
}

void VTSystem::OnSaveChannel(VTChannel* channel) {
    const VTAppLink* app = VTGetSystemLinks().App;
    VTSaveChannelCommand(*this, channel, app != nullptr ? app->DefaultSaveFolder() : std::string());
}

void VTSaveChannelCommand(VTSystem& system, VTChannel* channel, const std::string& defaultFolder) {
    if (channel == nullptr)
        return;
    VTInstallSignalFileSaves();
    system.SetCurrentChannel(channel);
    // Only the first save takes the default; later ones start in the folder of the last accepted
    // path.
    if (system.LastSaveFolder.empty())
        system.LastSaveFolder = defaultFolder;
    // Taken from the channel the command was called on, not from the one picked in the dialog.
    const bool live = channel->IsDataAvailable() && channel->IsLiveMultiRecord();

    // Saving from a deep-memory zoom display: no "All", and with a decimated display none of the
    // card's channels whose data are there (their records are the card's whole memory).
    bool deepZoom = false;
    if (VTFrameLink* frame = VTGetSystemLinks().Frame)
        if (CFrameWnd* child = frame->ActiveChildFrame())
            if (auto* view = dynamic_cast<VTViewLink*>(child->GetActiveView()))
                deepZoom = view->IsZoomDisplay();
    ChannelList list;
    system.FillChannelCombo(list, channel, !deepZoom, false, false, false);
    // In the filter, the test against uintptr_t(-1) has to stay first, since that value must not
    // be dereferenced as a channel.
    if (deepZoom && system.FindDecDisplay() != nullptr)
        std::erase_if(list.items, [&](const auto& item) {
            auto* c = reinterpret_cast<VTChannel*>(item.second);
            return item.second != uintptr_t(-1) && c->Card() == system.Card() &&
                   c->Type == kChannelHardware && !c->IsZoom() && c->IsDataAvailable();
        });
    std::vector<VTSaveChannelInfo> infos;
    int selected = 0;
    for (size_t i = 0; i < list.items.size(); ++i) {
        const auto& [name, data] = list.items[i];
        VTSaveChannelInfo info;
        info.Name = name;
        if (data != uintptr_t(-1)) {
            auto* c = reinterpret_cast<VTChannel*>(data);
            info.Channel = c;
            info.DataAvailable = c->IsDataAvailable();
            info.LiveMultiRecord = c->IsLiveMultiRecord();
            info.Records = c->GetRecordCount();
            info.Comment = c->GetComment();
        }
        // "All" is put in front wherever the system listed it, because for "All" the dialog's
        // rules take item 1 as their reference channel.
        if (data == uintptr_t(-1))
            infos.insert(infos.begin(), info);
        else
            infos.push_back(info);
    }
    if (infos.empty())
        return; // nothing the dialog could offer
    // Searched only now because the insertion at the front shifts the indexes. A channel that is
    // not listed leaves entry 0 selected.
    for (size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].Channel == channel)
            selected = int(i);
    }
    VTSaveSignalDlg dialog(system.LastSaveFolder, infos, selected, system.Card() != nullptr,
                           channel->IsDataAvailable(), channel->IsLiveMultiRecord());
    dialog.DeepZoomView = deepZoom;
    if (dialog.DoModal() != IDOK)
        return;
    const std::string path = dialog.GetPathName();
    // Reached only after OK, so a cancelled dialog leaves the remembered folder alone.
    system.LastSaveFolder = std::filesystem::path(path).parent_path().string();
    const VTSaveSignalRules& rules = dialog.Rules();

    std::vector<std::pair<std::string, VTChannel*>> targets;
    if (rules.AllChannels()) {
        // Goes through the system's own channels rather than the dialog's list, and gives each its
        // own file name so that they do not overwrite one another.
        for (VTChannel* c : system.Channels()) {
            if (c->IsAvailable() && c->HasData())
                targets.emplace_back(MakeChannelFileName(path, ChannelNumberOfName(c->GetName())),
                                     c);
        }
    } else {
        const VTSaveChannelInfo* s = rules.Selected();
        targets.emplace_back(path, s != nullptr && s->Channel != nullptr
                                       ? static_cast<VTChannel*>(s->Channel)
                                       : channel);
    }
    const bool ascii = rules.Type() == kTypeAscii;
    const uint16_t columns = rules.TimeColumn() ? 2 : 1;
    for (const auto& [file, c] : targets) {
        // An empty text leaves the channel's comment as it is; with several targets the same text
        // goes to each.
        if (!dialog.GetText().empty())
            c->SetComment(dialog.GetText());
        const int32_t records = c->GetRecordCount();
        if (!rules.SplitMultiRecord() || records <= 1) {
            if (!live && ascii)
                c->SaveAsAscii(file, columns, int16_t(rules.Format()));
            else
                c->SaveToSignalFile(file, false, rules.WriteWfp(), rules.SkipSig());
            continue;
        }
        const std::unique_ptr<IVTSaveProgress> wait =
            VTOpenSaveProgress(VTFileString(IDS_WAIT_SPLIT_RECORDS));
        const int32_t current = c->GetCurrentRecord();
        // With the signal files skipped, only record 0 has anything to write, hence SkipSig() as
        // `firstOnly`.
        VTSaveRecordFiles(
            file, records, rules.SkipSig(),
            [&](int32_t r, const std::string& name) {
                // The record is selected first, then waited for, and only then saved; saving
                // earlier could write data that are not filled yet.
                c->SelectRecord(r, 1);
                if (!waitForRecord(*c, r))
                    return false;
                if (ascii)
                    return c->SaveAsAscii(name, uint16_t(0x8000 | columns),
                                          int16_t(rules.Format()));
                // The waveform parameters are written once for the whole split, with record 0.
                return c->SaveToSignalFile(name, true, rules.WriteWfp() && r == 0, rules.SkipSig());
            },
            wait.get(), nullptr);
        // Also reached after a failure or a cancel, so the display returns to the record it showed
        // before.
        c->SelectRecord(current, 1);
        wait->Close();
    }
}
