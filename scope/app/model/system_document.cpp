/*
 * Builds and tears down the document, keeps its channel list and passes hints to its views. A new
 * document asks the application for a card, takes the card's inputs into channels_ and starts the
 * acquisition thread; further channels come in through AddChannel and leave through RemoveChannel.
 * Ownership is split: card inputs belong to the card, the other listed channels to the document,
 * and isCardChannel decides which rule applies. Once the document is built, stages_, waitSet_ and
 * thread_ are changed here under stageLock_.
 */
#include "scope/app/model/system_document.h"

#include "platform/ui/core/common_dialogs.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/mutex_hold.h"
#include "scope/app/model/setting_values.h"

#include <algorithm>
#include <cstdio>

// The links start as null pointers and may stay so, which is why callers test a link before they
// use it.
VTSystemLinks& VTGetSystemLinks() {
    static VTSystemLinks links;
    return links;
}

// A marker to compare with, not to dereference. It can't be null, because AddChannel reads null as
// "choose a view".
CView* const VTSystem::kNoView = reinterpret_cast<CView*>(uintptr_t{1});

namespace {

std::string channelNumberName(int32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, VTLoadString(IDS_CHANNEL_NAME).c_str(), n);
    return text;
}

// Also the ownership test: a channel that fails it is deleted by the document. A zoom channel
// fails it even when its type is hardware.
bool isCardChannel(const VTChannel* channel) {
    return channel->Type == kChannelHardware && !channel->IsZoom();
}

} // namespace

UINT VTSystem::ClipboardFormat() {
    static const UINT format = RegisterClipboardFormat("Zarn Sig File");
    return format;
}

VTSystem::VTSystem() : alive_(std::make_shared<std::atomic<bool>>(true)) {
    ClipboardFormat();
    char name[128];
    // The object's address in the name keeps the semaphores of two documents in one process apart.
    std::snprintf(name, sizeof name, "VT_System_[0x%p]_%sMtx_m_hHWRelatedUpdateSemaphor",
                  static_cast<void*>(this), "hw");
    // The count starts at 0 because no trace is visible yet; CountVisibleTrace adds and takes the
    // units.
    update_ =
        std::make_unique<zarn::sync::Semaphore>(zarn::sync::Semaphore::named(name, 0, 2147483647));
    if (!update_->valid()) // a name the platform refuses: the semaphore of this process only
        update_ = std::make_unique<zarn::sync::Semaphore>(0, 2147483647);
    // The stop event must stay at index 0: UnregisterBuffer searches from index 1 on and so can't
    // remove it.
    waitSet_.push_back(&stop_);

    onCommand(ID_VT_CONTINUOUS, &VTSystem::StartContinuous);
    onCommand(ID_VT_ONE_SHOT, &VTSystem::OnOneShot);
    onCommand(ID_VT_RELOAD_FROM_BOARD, &VTSystem::OnReloadFromBoard);
    onCommand(ID_VT_STOP, &VTSystem::StopCapture);
    onCommand(ID_VT_FORCE_TRIGGER, &VTSystem::ForceTrigger);
    onCommand(ID_VT_ABORT, &VTSystem::AbortCapture);
    addCommand(ID_VT_LOAD_CHANNEL, ID_VT_LOAD_CHANNEL, [this](UINT) { OnLoadChannel(nullptr); });
    // current_ is read when the command runs, not when it is registered, so the channel that is
    // current at that moment is saved.
    addCommand(ID_VT_SAVE_CHANNEL, ID_VT_SAVE_CHANNEL, [this](UINT) { OnSaveChannel(current_); });
    onCommand(ID_VT_SPLIT_FILE_SAVE, &VTSystem::OnSplitFileSave);
    onCommand(ID_VT_DELETE_CHANNEL, &VTSystem::OnDeleteChannel);
    onCommand(ID_VT_NEW_MATH_CHANNEL, &VTSystem::OnNewMathChannel);
    onCommand(ID_VT_CHANNEL_COLOR, &VTSystem::OnChannelColor);
    onCommand(ID_VT_AUTOSAVE_SETUP, &VTSystem::OnAutoSaveSetup);
    addCommand(ID_VT_NO_ACTION, ID_VT_NO_ACTION, [](UINT) {});
    onUpdateCommandUI(ID_VT_CONTINUOUS, &VTSystem::OnUpdateContinuous);
    onUpdateCommandUI(ID_VT_ONE_SHOT, &VTSystem::OnUpdateOneShot);
    onUpdateCommandUI(ID_VT_STOP, &VTSystem::OnUpdateStop);
    onUpdateCommandUI(ID_VT_FORCE_TRIGGER, &VTSystem::OnUpdateForceTrigger);
    onUpdateCommandUI(ID_VT_ABORT, &VTSystem::OnUpdateAbort);
    onUpdateCommandUI(ID_FILE_PRINT, &VTSystem::OnUpdatePrint);
    onUpdateCommandUI(ID_FILE_PRINT_SETUP, &VTSystem::OnUpdatePrint);
    onUpdateCommandUI(ID_FILE_PRINT_PREVIEW, &VTSystem::OnUpdatePrint);
    onUpdateCommandUI(ID_VT_NEW_DISPLAY, &VTSystem::OnUpdateNewDisplay);
    onUpdateCommandUI(ID_VT_NEW_MATH_CHANNEL, &VTSystem::OnUpdateNewMathChannel);
    onUpdateCommandUI(ID_VT_ALWAYS_ENABLED, &VTSystem::OnUpdateAlways);
}

VTCompositeSettingValue*
VTSystem::SetAutoSaveSetup(std::unique_ptr<VTCompositeSettingValue> group) {
    // A group set earlier is destroyed here, so pointers handed out for it become invalid.
    autoSaveSetup_ = std::move(group);
    return autoSaveSetup_.get();
}

VTSystem::~VTSystem() {
    // The flag is held by a shared pointer, so whoever has a copy can still read it after the
    // document is gone.
    alive_->store(false);
    stop_.set();
    VTSystemLinks& links = VTGetSystemLinks();
    if (card_ != nullptr)
        card_->SetSystem(nullptr);
    if (propertyBar_ && links.Bars != nullptr)
        links.Bars->RemoveSystem(this);
    // The thread asks the UI thread for work only with a time limit and gives up once the
    // stop event is set, so this wait (outside the stage lock) ends.
    std::unique_ptr<std::thread> thread;
    {
        std::lock_guard guard(stageLock_);
        thread = std::move(thread_);
    }
    // After ForgetThread the pointer is empty and there is nothing to join.
    if (thread && thread->joinable())
        thread->join();
    // A pass of its own, so that the workers of all document-owned channels are stopped before the
    // first channel is deleted.
    for (VTChannel* channel : channels_)
        if (!isCardChannel(channel) && channel->GetBuffer() != nullptr)
            channel->GetBuffer()->StopWorker();
    // Goes from the newest channel to the oldest, so a channel added after the one it is computed
    // from is deleted before it.
    for (auto it = channels_.rbegin(); it != channels_.rend(); ++it) {
        VTChannel* channel = *it;
        if (channel->PropertyBar != nullptr && links.Bars != nullptr) {
            links.Bars->RemoveChannelBar(channel->PropertyBar);
            channel->PropertyBar = nullptr;
        }
        if (!isCardChannel(channel))
            delete channel;
        else
            channel->SetSystem(nullptr);
    }
    channels_.clear();
}

// ---- Lifecycle

BOOL VTSystem::OnNewDocument() {
    if (!CDocument::OnNewDocument())
        return FALSE;
    VTSystemLinks& links = VTGetSystemLinks();
    // Without an application or a free card the system still opens, just with no card bound.
    VTCard* card = links.App != nullptr ? links.App->GetNextCard() : nullptr;
    StartAcquisitionThread(card);
    if (card_ != nullptr)
        card_->Control().Direct().StartCaptureThread();
    // Having no property bars counts as success. The result is kept because the destructor calls
    // RemoveSystem only after a successful AddSystem.
    propertyBar_ = links.Bars == nullptr || links.Bars->AddSystem(this);
    return propertyBar_ ? TRUE : FALSE;
}

bool VTSystem::StartAcquisitionThread(VTCard* card) {
    card_ = card;
    // Can be called again: inputs already in the list are not added twice, and the thread is
    // created only if there is none. Inputs that would take the list past kMaxChannels are left
    // out.
    if (card_ != nullptr) {
        card_->SetSystem(this);
        SetTitle(card_->GetName().c_str());
        // The card's inputs are the system's first channels.
        for (auto& channel : card_->Channels)
            if (channels_.size() < kMaxChannels &&
                std::find(channels_.begin(), channels_.end(), channel.get()) == channels_.end())
                channels_.push_back(channel.get());
    }
    std::lock_guard guard(stageLock_);
    if (!thread_)
        thread_ = std::make_unique<std::thread>([this] { threadMain(); });
    return true;
}

BOOL VTSystem::OnOpenDocument(const char* path) {
    if (!OnNewDocument())
        return FALSE;
    VTSystemLinks& links = VTGetSystemLinks();
    if (links.App == nullptr || path == nullptr)
        return TRUE;
    const VTSignalFileInfo info = links.App->QuerySignalFile(path);
    if (!info.Fits)
        return TRUE; // too big or no signal file: the system stays open without a channel
    // The part spans the whole file: every record from 0 on, with all samples before and after the
    // trigger.
    VTPartialLoad part;
    part.FirstRecord = 0;
    part.RecordCount = info.Records;
    part.Pre = info.PreTrigger;
    part.Post = info.PostTrigger;
    auto* channel = new VTChannel(this, path, &part);
    // A file without records never reaches AddChannel. In both failures the document has not kept
    // the channel, so it is deleted here.
    if (channel->GetRecordCount() < 1 || !AddChannel(channel, kNoView, true)) {
        delete channel;
        AfxMessageBox("Cannot load channel.");
        return FALSE;
    }
    return TRUE;
}

void VTSystem::SignalThreadStop() {
    // Only sets the event and returns; waiting for the thread to end is left to the caller.
    stop_.set();
}

void VTSystem::ForgetThread() {
    std::lock_guard guard(stageLock_);
    // Destroying a std::thread that is still joinable ends the program, so it is detached before
    // the reset.
    if (thread_ && thread_->joinable())
        thread_->detach(); // the frame has waited for it
    thread_.reset();
}

// ---- Channels

bool VTSystem::AddChannel(VTChannel* channel, CView* view, bool show) {
    // False means the channel was not taken and still belongs to the caller. A channel already in
    // the list gives true and changes nothing.
    if (channel == nullptr)
        return false;
    if (std::find(channels_.begin(), channels_.end(), channel) != channels_.end())
        return true;
    if (channels_.size() >= kMaxChannels)
        return false;
    channels_.push_back(channel);
    channel->SetSystem(this);
    VTViewLink* target = nullptr;
    // The search stops at the first linked view that is not the decimated one, even if that is an
    // FFT view. With an FFT view ahead of a display, target stays null and the channel is added
    // without a trace.
    if (view == nullptr) {
        for (CView* v : views()) {
            auto* link = dynamic_cast<VTViewLink*>(v);
            if (link != nullptr && link->ViewKind() != VTViewLink::Kind::Decimated) {
                if (link->IsDisplay()) {
                    view = v;
                    target = link;
                }
                break;
            }
        }
    } else if (view != kNoView) {
        target = dynamic_cast<VTViewLink*>(view);
    }
    VTSystemLinks& links = VTGetSystemLinks();
    if (links.Bars != nullptr) {
        VTChannelPage* page = links.Bars->CreateChannelBar(channel);
        if (page == nullptr) {
            // Not added after all: the caller may delete the channel.
            channels_.pop_back();
            return false;
        }
        channel->PropertyBar = page;
    }
    // The target view gets the trace directly; the other views get the hint instead, and only
    // while no decimated display is open.
    if (target != nullptr && show) {
        target->AddTrace(channel, true);
        if (FindDecDisplay() == nullptr)
            for (CView* v : views())
                if (v != view) {
                    if (auto* link = dynamic_cast<VTViewLink*>(v))
                        link->OnSystemUpdate(kHintChannelAdded, channel);
                }
        if (links.Frame != nullptr)
            links.Frame->OnViewActivated(view);
        if (links.Bars != nullptr)
            links.Bars->ShowView(view);
    }
    return true;
}

void VTSystem::RemoveChannel(VTChannel* channel) {
    VTMutexHold guard(channelLock_);
    // The pointer is only compared until it is found, so null or a channel of another system is
    // ignored without being dereferenced.
    const auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it == channels_.end())
        return;
    // Sent while the channel still exists and is still listed, so that views can let go of it
    // before it is deleted.
    sendHint(kHintChannelRemoving, channel);
    VTSystemLinks& links = VTGetSystemLinks();
    if (links.Bars != nullptr) {
        if (channel->PropertyBar != nullptr)
            links.Bars->RemoveChannelBar(channel->PropertyBar);
        links.Bars->RemoveWatch(channel);
    }
    channel->PropertyBar = nullptr;
    channels_.erase(it);
    // Otherwise the save command would be handed a deleted channel.
    if (current_ == channel)
        current_ = nullptr;
    if (isCardChannel(channel))
        return; // the card owns it
    // Must come before the delete: the stage and its done event would otherwise stay in the lists
    // as dangling pointers. A channel without a buffer is fine, as null is ignored.
    UnregisterBuffer(channel->GetBuffer());
    delete channel;
    if (links.Bars != nullptr)
        links.Bars->UpdatePages(this);
}

size_t VTSystem::CollectDependents(std::vector<VTChannel*>& out, VTChannel* channel) const {
    // The channel itself is included, and out is not cleared first. The result is the full size of
    // out: one entry before and two found gives 3.
    for (VTChannel* c : channels_)
        if (c == channel || c->DependsOn(channel))
            out.push_back(c);
    return out.size();
}

VTChannel* VTSystem::GetChannelByName(const std::string& name) const {
    // If two channels share a name, the one added first is found.
    for (VTChannel* c : channels_)
        if (c->GetName() == name)
            return c;
    return nullptr;
}

VTChannel* VTSystem::FindChannelByName(const std::string& name) const {
    // Finds nothing while the document has no views, even if a channel has that name.
    return views().empty() ? nullptr : GetChannelByName(name);
}

VTChannel* VTSystem::FindZoomChannel(int32_t cardChannel, int32_t zoomNumber) const {
    for (VTChannel* c : channels_)
        if (c->IsZoom() && c->CardChannel() == cardChannel && c->ZoomNumber() == zoomNumber)
            return c;
    return nullptr;
}

VTChannel* VTSystem::GetChannelAt(size_t position) const {
    return position < channels_.size() ? channels_[position] : nullptr;
}

bool VTSystem::IsChannelNumberUsed(int32_t n) const {
    // A number counts as used only through the name built from it, so renaming the channel "Ch 05"
    // makes 5 free again.
    return GetChannelByName(channelNumberName(n)) != nullptr;
}

void VTSystem::FillFreeChannelNumbers(VTComboTarget& combo) const {
    combo.ResetContent();
    for (int32_t n = 2; n <= 63; ++n)
        if (!IsChannelNumberUsed(n)) {
            // The number is attached at the index AddString returns, since the combo decides where
            // the item goes.
            const int index = combo.AddString(channelNumberName(n));
            combo.SetItemData(index, static_cast<uintptr_t>(n));
        }
    combo.SetCurSel(0);
}

void VTSystem::FillChannelCombo(VTComboTarget& combo, VTChannel* selected, bool addAll,
                                bool onlyActive, bool skipDecimated, bool onlyCard) const {
    VTChannel* keep = selected != nullptr ? selected : current_;
    combo.ResetContent();
    const bool hasDec = FindDecDisplay() != nullptr;
    bool decimatedCard = false, others = false;
    int keepIndex = -1;
    int count = 0;
    for (VTChannel* c : channels_) {
        if (!c->IsAvailable())
            continue;
        // Tests only channels of this system's card; loaded or computed channels pass even with
        // onlyActive set.
        if (onlyActive && card_ != nullptr && c->Card() == card_ && !card_->IsChannelAvailable(c))
            continue;
        const bool card = isCardChannel(c);
        if (onlyCard && !card)
            continue;
        const bool decimated = card && c->GetBuffer() != nullptr && c->GetBuffer()->IsDecimated();
        // Decimated card channels are skipped only while a decimated display is open.
        if (skipDecimated && hasDec && decimated)
            continue;
        (decimated ? decimatedCard : others) = true;
        const int index = combo.AddString(c->GetName());
        combo.SetItemData(index, reinterpret_cast<uintptr_t>(c));
        if (c == keep)
            keepIndex = index;
        ++count;
    }
    // "All" is left out when the list mixes decimated card channels with others. Its item data of
    // -1 stands apart from the channel pointers of the other items.
    if (addAll && !(decimatedCard && others)) {
        const int index = combo.AddString("All");
        combo.SetItemData(index, static_cast<uintptr_t>(-1));
        // An "All" placed at or before the kept item pushes that item down by one: kept at 2,
        // "All" at 0, new index 3.
        if (keepIndex >= 0 && index <= keepIndex)
            ++keepIndex;
        ++count;
    }
    combo.SetCurSel(keepIndex >= 0 ? keepIndex : 0);
    (void)count;
}

bool VTSystem::CanDeleteChannel(VTChannel* channel) const {
    // The order of the tests matters. Without a card anything may go; with one, nothing may go
    // while no trace is visible or capture is continuous. After that an unavailable channel may
    // always go and an available card input never.
    if (card_ == nullptr)
        return true;
    if (visible_.load() == 0 || card_->Control().Direct().IsContinuous())
        return false;
    if (!channel->IsAvailable())
        return true;
    if (isCardChannel(channel))
        return false;
    // Some other available channel must remain visible in a display. Channels that depend on this
    // one don't count: if only it and a channel computed from it are shown, the answer is no.
    for (VTChannel* other : channels_) {
        if (other == channel || !other->IsAvailable() || other->DependsOn(channel))
            continue;
        for (VTViewLink* link : viewLinks())
            if (link->IsDisplay() && link->ShowsChannel(other))
                return true;
    }
    return false;
}

// ---- Views and status

std::vector<VTViewLink*> VTSystem::viewLinks() const {
    std::vector<VTViewLink*> links;
    for (CView* v : views())
        if (auto* link = dynamic_cast<VTViewLink*>(v))
            links.push_back(link);
    return links;
}

VTSystem* VTSystem::GetActive() {
    VTFrameLink* frame = VTGetSystemLinks().Frame;
    // The cast gives null both when there is no active document and when it is of another class.
    return frame != nullptr ? dynamic_cast<VTSystem*>(frame->ActiveDocument()) : nullptr;
}

CView* VTSystem::FindDecDisplay() const {
    for (CView* v : views())
        if (auto* link = dynamic_cast<VTViewLink*>(v);
            link != nullptr && link->ViewKind() == VTViewLink::Kind::Decimated)
            return v;
    return nullptr;
}

uint32_t VTSystem::GetStatusFlags() const {
    if (card_ == nullptr)
        return kVTSystemNoCard;
    // Only bits 0x02, 0x08 and 0x10 of status_ are merged into the card's live status. The start
    // value kVTSystemNoCard is masked out: 4 & 0x1A is 0.
    return card_->Control().Direct().Status() | (status_.load() & 0x1A);
}

int32_t VTSystem::GetImageIndex() const {
    return card_ != nullptr ? card_->ImageIndex : 8;
}

std::string VTSystem::GetCardName() const {
    return card_ != nullptr ? card_->GetName() : "NoCard";
}

void VTSystem::CountVisibleTrace(bool visible) {
    if (visible) {
        // The count goes up before the unit is released, so a thread that obtains the unit already
        // sees the trace counted.
        visible_.fetch_add(1);
        update_->release(1);
        return;
    }
    // Hiding takes back one unit without waiting. If none is left, as when a hide has no matching
    // show, the count stays as it is.
    if (zarn::sync::waitOne(*update_, 0).status == zarn::sync::WaitStatus::Signaled) {
        uint32_t n = visible_.load();
        // A failed exchange reloads n, so the loop retries with the current count. The test for 0
        // keeps the unsigned count from wrapping to 4294967295.
        while (n > 0 && !visible_.compare_exchange_weak(n, n - 1)) {
        }
    }
}

void VTSystem::UnregisterBuffer(IDirectZarnBuffer* stage) {
    if (stage == nullptr)
        return;
    std::lock_guard guard(stageLock_);
    const auto it = std::find(stages_.begin(), stages_.end(), stage);
    if (it != stages_.end())
        stages_.erase(it);
    // Asks the stage for its event, so the stage must still be alive here. The event is taken out
    // of the wait set even if the stage was not in stages_.
    zarn::sync::Waitable* done = &stage->DoneEvent();
    waitSet_.erase(std::remove(waitSet_.begin() + 1, waitSet_.end(), done), waitSet_.end());
}

void VTSystem::OnFftViewDestroyed(CView* view) {
    auto* link = dynamic_cast<VTViewLink*>(view);
    if (link == nullptr)
        return;
    // Collected into a local list first, then taken out one by one, each under its own hold of the
    // stage lock.
    std::vector<IDirectZarnBuffer*> stages;
    link->CollectFftStages(stages);
    for (IDirectZarnBuffer* stage : stages)
        UnregisterBuffer(stage);
}

void VTSystem::RefreshPropertyBar() {
    if (VTGetSystemLinks().Bars != nullptr)
        VTGetSystemLinks().Bars->UpdatePages(this);
}

void VTSystem::TogglePowerControl() {
    if (VTGetSystemLinks().Bars != nullptr)
        VTGetSystemLinks().Bars->TogglePowerControl(this);
}

void VTSystem::NotifyChannelRenamed(VTChannel* channel) {
    sendHint(kHintChannelRenamed, channel);
}

void VTSystem::UpdateAllViews(int32_t hint, VTObject* object) {
    sendHint(hint, object);
}

void VTSystem::sendHint(LPARAM hint, VTObject* object) {
    // Views of the system hear the object with the hint; other views only the hint.
    const std::vector<CView*> all = views();
    for (CView* v : all) {
        if (auto* link = dynamic_cast<VTViewLink*>(v))
            link->OnSystemUpdate(static_cast<int32_t>(hint), object);
        else
            v->OnUpdate(nullptr, hint, nullptr);
    }
}

size_t VTSystem::RegisteredStageCount() const {
    // The acquisition thread shares this list, so even reading its size needs the lock; the number
    // may be out of date once the lock is released.
    std::lock_guard guard(stageLock_);
    return stages_.size();
}

size_t VTSystem::WaitHandleCount() const {
    std::lock_guard guard(stageLock_);
    return waitSet_.size();
}
