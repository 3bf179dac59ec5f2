// The commands of a system: capture control, loading, deleting and colouring channels, the
// new math channel and the autosave setup, with their enabling rules.
#include "platform/ui/core/common_dialogs.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"

#include <QCoreApplication>
#include <filesystem>

namespace {

constexpr const char* kTooManyChannels = "You can't add any more channels  to the system.";
constexpr const char* kCannotLoad = "Cannot load channel.";

// Text without the marker comes back unchanged. The inserted part is not searched again, so a
// channel name that itself contains "%1" is shown as it is.
std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

void VTSystem::focusMainWindow() {
    if (VTFrameLink* frame = VTGetSystemLinks().Frame)
        if (CWnd* main = frame->MainWindow())
            main->SetFocus();
}

// False tells the caller to drop its command. Handlers can run in here and change the system,
// which is why the capture commands look at card_ only after this call. With neither an
// application link nor a Qt application there is nothing to pump, and the command goes on.
bool VTSystem::drainMessages() {
    if (VTAppLink* app = VTGetSystemLinks().App)
        return app->PumpMessage();
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
    return true;
}

void VTSystem::StartContinuous() {
    focusMainWindow();
    if (!drainMessages())
        return;
    if (card_ != nullptr)
        card_->Control().Direct().Continuous();
    // Sent without a card too, unlike in OnOneShot, which leaves before its hint.
    sendHint(kHintCaptureChanged, nullptr);
}

void VTSystem::OnOneShot() {
    focusMainWindow();
    if (!drainMessages())
        return;
    if (card_ == nullptr)
        return;
    card_->Control().Direct().OneShot();
    sendHint(kHintCaptureChanged, nullptr);
}

void VTSystem::OnReloadFromBoard() {
    focusMainWindow();
    if (!drainMessages())
        return;
    if (card_ != nullptr)
        card_->Control().Direct().ReloadFromBoard();
}

// Stopping does not pump messages first, so it cannot be dropped by a false result from there as
// the starting commands can.
void VTSystem::StopCapture() {
    focusMainWindow();
    if (card_ != nullptr)
        card_->Control().Direct().Stop();
    sendHint(kHintCaptureChanged, nullptr);
}

void VTSystem::ForceTrigger() {
    focusMainWindow();
    if (card_ != nullptr)
        card_->Control().Direct().RequestForce();
}

void VTSystem::AbortCapture() {
    focusMainWindow();
    if (card_ == nullptr)
        return;
    // Continuous mode is switched off first, so it is no longer set when the abort is requested.
    card_->Control().Direct().SetContinuous(false);
    card_->Control().Direct().RequestAbort();
}

// ---- Command states

namespace {
// One reading of the card for the enabling rules below. Without a card every flag stays false, so
// the handlers need no null test of their own.
struct CaptureState {
    bool card = false, continuous = false, running = false, transfers = false;
};
CaptureState captureState(VTCard* card) {
    CaptureState s;
    if (card == nullptr)
        return s;
    IDirectVelotraceControl& c = card->Control().Direct();
    s.card = true;
    s.continuous = c.IsContinuous();
    s.running = (c.Status() & kVTStatusRunning) != 0;
    s.transfers = c.TransfersInProgress() > 0;
    return s;
}
} // namespace

// A nonzero BusyWord blocks the two starting commands only; stop, force and abort ignore it. For a
// given state exactly one of continuous, one-shot and stop is checked: continuous wins, a run
// without it is one-shot, and neither is stop, also when there is no card.
void VTSystem::OnUpdateContinuous(CCmdUI* ui) {
    const CaptureState s = captureState(card_);
    ui->Enable(BusyWord == 0 && s.card);
    ui->SetCheck(s.continuous ? 1 : 0);
}

void VTSystem::OnUpdateOneShot(CCmdUI* ui) {
    const CaptureState s = captureState(card_);
    ui->Enable(BusyWord == 0 && s.card);
    ui->SetCheck(s.running && !s.continuous ? 1 : 0);
}

void VTSystem::OnUpdateStop(CCmdUI* ui) {
    const CaptureState s = captureState(card_);
    ui->Enable(s.card);
    ui->SetCheck(!s.running && !s.continuous ? 1 : 0);
}

void VTSystem::OnUpdateForceTrigger(CCmdUI* ui) {
    const CaptureState s = captureState(card_);
    ui->Enable(s.card && (s.continuous || s.running));
}

void VTSystem::OnUpdateAbort(CCmdUI* ui) {
    const CaptureState s = captureState(card_);
    // Transfers count as well, so an abort remains possible after the card has stopped running but
    // is still handing over data.
    ui->Enable(s.card && (s.continuous || s.running || s.transfers));
}

void VTSystem::OnUpdatePrint(CCmdUI* ui) {
    const CaptureState s = captureState(card_);
    // Printing needs an idle card or none at all; transfers still in progress do not block it.
    ui->Enable(!s.card || !(s.running || s.continuous));
}

void VTSystem::OnUpdateNewDisplay(CCmdUI* ui) {
    VTFrameLink* frame = VTGetSystemLinks().Frame;
    // A missing frame does not forbid a display, but a missing card does.
    ui->Enable(CanAddDisplay() && (frame == nullptr || frame->AllowsNewDisplay()) &&
               card_ != nullptr && FindDecDisplay() == nullptr);
}

void VTSystem::OnUpdateNewMathChannel(CCmdUI* ui) {
    // Only the presence of a channel counts here; the upper limit is checked when the command
    // runs.
    ui->Enable(!channels_.empty());
}

void VTSystem::OnUpdateAlways(CCmdUI* ui) {
    ui->Enable(TRUE);
}

// ---- Channels

bool VTSystem::loadOneFile(const std::string& path, CView* target, bool& stop) {
    VTSystemLinks& links = VTGetSystemLinks();
    VTSignalFileInfo info;
    if (links.App != nullptr)
        info = links.App->QuerySignalFile(path);
    // Starts out as the whole file and is narrowed below only when the file does not fit.
    VTPartialLoad part;
    part.FirstRecord = 0;
    part.RecordCount = info.Records;
    part.Pre = info.PreTrigger;
    part.Post = info.PostTrigger;
    if (!info.Fits) {
        // A file without records is reported and skipped. stop stays false, so the caller goes on
        // with the next file, as it does after a cancelled choice or when no dialogs are linked to
        // ask.
        if (info.Records <= 0) {
            AfxMessageBox(("<" + path + "> is not a Velotrace signal file.").c_str());
            return false;
        }
        VTPartialLoadChoice choice;
        if (links.Dialogs == nullptr || !links.Dialogs->ChoosePartialLoad(path, info, choice))
            return false; // cancelled: nothing loaded
        part.FirstRecord = choice.FirstRecord;
        part.RecordCount = choice.RecordCount;
        part.Pre = choice.Pre;
        part.Post = choice.Post;
    }
    auto* channel = new VTChannel(this, path, &part);
    // Until AddChannel succeeds the new channel belongs to this function, which deletes it on
    // failure. An empty channel is not even offered to the system. Either failure sets stop and
    // ends the whole selection.
    if (channel->GetRecordCount() >= 1 && AddChannel(channel, target, true))
        return true;
    delete channel;
    AfxMessageBox(kCannotLoad);
    stop = true;
    return false;
}

void VTSystem::OnLoadChannel(CView* target) {
    if (channels_.size() >= kMaxLoadChannels) {
        AfxMessageBox(kTooManyChannels);
        return;
    }
    std::error_code ec;
    // The error-code form does not throw; on failure the path is empty, and the restore at the end
    // is skipped.
    const std::filesystem::path remembered = std::filesystem::current_path(ec);
    VTSystemLinks& links = VTGetSystemLinks();
    std::string folder = LastLoadFolder;
    if (folder.empty() && links.App != nullptr)
        folder = links.App->DefaultLoadFolder();
    std::vector<std::string> files;
    if (links.Dialogs != nullptr) {
        files = links.Dialogs->ChooseSignalFiles(folder);
    } else {
        // The plain open dialog: one file.
        CFileDialog dialog(TRUE, "sig", nullptr, OFN_FILEMUSTEXIST,
                           "Signal Files (*.sig)|*.sig|All Files (*.*)|*.*||");
        dialog.initialDir = folder;
        if (dialog.DoModal() == IDOK)
            files.push_back(dialog.GetPathName());
    }
    if (files.empty())
        return;
    for (const std::string& path : files) {
        // Tested again for each file, because every successful load brings the count closer to the
        // limit: with two places free, the third of three good files is refused.
        if (channels_.size() >= kMaxLoadChannels) {
            AfxMessageBox(kTooManyChannels);
            return; // the selection stops: folders stay as they were
        }
        bool stop = false;
        loadOneFile(path, target, stop);
        if (stop)
            return;
    }
    // Reached only if no file ended the selection. The first chosen file sets the folder, even if
    // that file was skipped.
    LastLoadFolder = std::filesystem::path(files.front()).parent_path().string();
    // Holds until WaitForStages next completes a wait and writes the status again, from the card
    // if there is one.
    status_ = kVTSystemNoCard;
    if (!remembered.empty())
        std::filesystem::current_path(remembered, ec);
}

void VTSystem::OnDeleteChannel() {
    if (current_ == nullptr)
        return;
    // A zoom of hardware type may be deleted; only the plain hardware channel is refused.
    if (current_->Type == kChannelHardware && !current_->IsZoom()) {
        AfxMessageBox("You can't delete hardware channel.", MB_ICONWARNING);
        return;
    }
    std::vector<VTChannel*> dependents;
    // The list is expected to hold the channel itself, since only its entries are removed below; a
    // count above one therefore means that others depend on it.
    const size_t n = CollectDependents(dependents, current_);
    const std::string name = current_->GetName();
    const std::string question =
        n <= 1 ? replaceFirst("Remove %1  from the System ?", "%1", name)
               : replaceFirst("Some channels use the channel  %1 as the source.\nRemove all "
                              "depended Channels from the System ?",
                              "%1", name);
    if (AfxMessageBox(question.c_str(), MB_ICONWARNING | MB_YESNO) != IDYES)
        return;
    // The acquisition thread waits on the stages' events under this lock, so it cannot be in the
    // middle of a wait while they go. UpdateViewsFromBuffers takes the lock again below, which
    // requires a recursive one.
    std::lock_guard guard(stageLock_);
    // The wait set holds pointers to events obtained from the stages. It is cut back to the stop
    // event in slot 0 before any channel is removed, so that no pointer outlives its stage.
    waitSet_.assign(1, &stop_);
    stages_.clear();
    // Goes backwards through the list, so a channel collected after its source is removed before
    // it.
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it)
        RemoveChannel(*it);
    // Registers the stages of the remaining views under a new key, since the list was emptied
    // above.
    UpdateViewsFromBuffers();
}

void VTSystem::OnNewMathChannel() {
    if (channels_.size() >= kMaxLoadChannels) {
        AfxMessageBox(kTooManyChannels);
        return;
    }
    if (VTDialogsLink* dialogs = VTGetSystemLinks().Dialogs)
        dialogs->RunNewDialog(1, 1);
}

void VTSystem::OnChannelColor() {
    if (current_ == nullptr)
        return;
    // Starts as the present colour, so a dialog that accepts without writing one applies the same
    // colour again.
    uint32_t colour = current_->GetColor();
    VTDialogsLink* dialogs = VTGetSystemLinks().Dialogs;
    if (dialogs != nullptr) {
        // Cancel changes nothing.
        if (!dialogs->ChooseColour(current_->GetColor(), colour))
            return;
    } else {
        CColorDialog dialog(current_->GetColor(), CC_FULLOPEN | CC_RGBINIT);
        if (dialog.DoModal() != IDOK)
            return;
        colour = dialog.GetColor();
    }
    current_->SetColor(colour, true);
}

void VTSystem::OnAutoSaveSetup() {
    // Without linked dialogs the command does nothing, as there is no plain substitute like the
    // one for colours.
    if (VTDialogsLink* dialogs = VTGetSystemLinks().Dialogs)
        dialogs->RunAutoSaveDialog(this);
}
