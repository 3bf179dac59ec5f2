// A system's group of the setting tree ("System %02d": the card, its channels, its views and
// four keys), its restore in the order card, channels, views, the reset to defaults, and the
// rebuilds of the views when the card enters or leaves the deep-memory display.
#include "platform/ui/core/common_dialogs.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_setup.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/channel_setup.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/zarn_exception.h"

#include <cstdio>

namespace {

// Writes a system's card, channels and views into a setting group, brings them back from it, and
// switches the system between its plain and its decimated display. Saving and declaring make
// missing groups and values as they go, while restoring takes a missing child as null. A restore
// settles the card, then the channels in two passes joined by nameMap_, then matches the number of
// open views to the stored one before handing out their settings. The display switches empty the
// stages under stageLock_ before they touch channels or views, and rebuild them on the way out.
std::string indexed(const char* format, int32_t index) {
    char text[64];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

constexpr const char* kSystemGroup = "System %02d";
constexpr const char* kChannelGroup = "Channel %02d";
constexpr const char* kDisplayGroup = "Display %02d";
constexpr const char* kFftGroup = "FFT View %02d";
// These counts bound the restore too: at most 64 channel groups are read, and countStored looks at
// view indexes 0 to 15.
constexpr int32_t kDeclaredChannels = 64;
constexpr int32_t kDeclaredViews = 16;

VTBaseSettingValue* child(VTCompositeSettingValue& group, const std::string& name) {
    try {
        return group.GetItem(name);
    } catch (const CZarnException&) {
        return nullptr;
    }
}

VTCompositeSettingValue* childGroup(VTCompositeSettingValue& group, const std::string& name) {
    return dynamic_cast<VTCompositeSettingValue*>(child(group, name));
}

// A loaded key, or null when the tree did not hold it.
VTBaseSettingValue* loadedKey(VTCompositeSettingValue& group, const std::string& name) {
    // A declared key is in the tree whether or not the file had it, so finding it is not enough;
    // IsLoaded tells the two cases apart.
    VTBaseSettingValue* v = child(group, name);
    return v != nullptr && v->IsLoaded() ? v : nullptr;
}

// 1 + the highest index of a stored group of `format` (0 when none).
int32_t countStored(VTCompositeSettingValue& group, const char* format) {
    int32_t count = 0;
    // The scan runs past gaps: with groups 00 and 02 loaded the result is 3, so the restore still
    // reaches index 02.
    for (int32_t i = 0; i < kDeclaredViews; ++i)
        if (VTCompositeSettingValue* g = childGroup(group, indexed(format, i));
            g != nullptr && g->IsLoaded())
            count = i + 1;
    return count;
}

// The group of that name under `parent`, made when missing.
VTCompositeSettingValue* groupOf(VTCompositeSettingValue& parent, const std::string& name) {
    if (VTCompositeSettingValue* g = childGroup(parent, name))
        return g;
    return new VTCompositeSettingValue(&parent, name);
}

// Finds or makes a value of the given type. The args matter only when a node is made; an existing
// value keeps what it holds. A node of another type fails the cast and a new one is built.
template <class Value, class... Args>
Value* valueOf(VTCompositeSettingValue& parent, const std::string& name, Args... args) {
    if (auto* v = dynamic_cast<Value*>(child(parent, name)))
        return v;
    return new Value(&parent, name, args...);
}

// The type alone does not decide: a hardware channel that is a zoom is not the card's and goes
// when the others are removed.
bool isCardChannel(const VTChannel* channel) {
    return channel->Type == kChannelHardware && !channel->IsZoom();
}

// The system as the channel restore sees it.
class SetupSystem : public VTSetupSystem {
public:
    explicit SetupSystem(VTSystem& system) : system_(system) {}
    VTSystemLink* Link() override { return &system_; }
    VTCard* Card() override { return system_.Card(); }
    VTChannel* FindChannel(const std::string& name) override {
        return system_.GetChannelByName(name);
    }
    VTChannel* GetChannelAt(int32_t position) override {
        return position < 0 ? nullptr : system_.GetChannelAt(static_cast<size_t>(position));
    }
    // The interface's flag is ignored and kNoView passed on, because the views are restored after
    // the channels.
    bool AddChannel(VTChannel* channel, bool) override {
        return system_.AddChannel(channel, VTSystem::kNoView, true);
    }

private:
    VTSystem& system_;
};

// The channel name a stored channel group builds ("Ch %02d" of its "Name"), else the group's.
std::string storedChannelName(VTCompositeSettingValue& group) {
    if (VTBaseSettingValue* v = loadedKey(group, "Name")) {
        int16_t n = 0;
        v->GetShort(n);
        return indexed(VTLoadString(IDS_CHANNEL_NAME).c_str(), n);
    }
    return group.GetName();
}

// Clears a flag on every way out.
struct FlagReset {
    bool& flag;
    ~FlagReset() { flag = false; }
};

} // namespace

// One set of hooks is shared by all systems. A hook that is set replaces the VTChannel code for
// its operation; an empty one leaves that code in use.
VTSystem::ChannelSetup& VTSystem::ChannelSetupHooks() {
    static ChannelSetup hooks;
    return hooks;
}

std::function<void(VTCompositeSettingValue&, int32_t)>& VTSystem::FftViewDeclarer() {
    static std::function<void(VTCompositeSettingValue&, int32_t)> declare;
    return declare;
}

void VTSystem::SaveSetup(VTCompositeSettingValue& parent, int32_t index) {
    VTCompositeSettingValue& group = *groupOf(parent, indexed(kSystemGroup, index));
    if (card_ != nullptr)
        VTCardSetup::SaveSetup(&group, *card_);
    ChannelSetup& hooks = ChannelSetupHooks();
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (hooks.Save)
            hooks.Save(*channels_[i], group, static_cast<int32_t>(i));
        else
            channels_[i]->SaveSetup(&group, static_cast<int32_t>(i));
    }
    // Display 00 is kept for the decimated display when there is one, and the other displays count
    // on from 1. A decimated display, two plain ones and one FFT view give Display 00, 01, 02 and
    // FFT View 00. The restore relies on this numbering.
    const bool hasDec = FindDecDisplay() != nullptr;
    int32_t display = hasDec ? 1 : 0;
    int32_t fft = 0;
    for (CView* v : views()) {
        auto* link = dynamic_cast<VTViewLink*>(v);
        if (link == nullptr)
            continue;
        if (link->ViewKind() == VTViewLink::Kind::Decimated)
            link->SaveSettings(group, 0);
        else if (link->IsDisplay())
            link->SaveSettings(group, display++);
        else
            link->SaveSettings(group, fft++);
    }
    valueOf<VTStringSettingValue>(group, "CardName", std::string())->SetString(GetCardName());
    if (card_ != nullptr)
        valueOf<VTBoolSettingValue>(group, "CaptureMode")
            ->SetBool(card_->Control().Direct().IsContinuous());
    valueOf<VTUIntSettingValue>(group, "ChannelCnt")
        ->SetUInt(static_cast<uint32_t>(channels_.size()));
    valueOf<VTBoolSettingValue>(group, "DecDisplay")->SetBool(hasDec);
}

// Builds the tree that a load then fills, with the full number of channel, display and FFT groups
// whatever is open now, so it has to run before the load.
void VTSystem::DeclareSetup(VTCompositeSettingValue& parent, int32_t index) {
    VTCompositeSettingValue& group = *groupOf(parent, indexed(kSystemGroup, index));
    VTCardSetup::DeclareCardSettings(&group);
    ChannelSetup& hooks = ChannelSetupHooks();
    for (int32_t i = 0; i < kDeclaredChannels; ++i) {
        if (hooks.Declare)
            hooks.Declare(group, i);
        else
            VTChannel::DeclareSetup(&group, i);
    }
    // Every view kind declares its own keys; the groups exist so that the loader finds them.
    VTViewLink* display = nullptr;
    VTViewLink* fft = nullptr;
    // One view of each sort is enough, since DeclareSettings takes the index: the first one found
    // declares the keys of all 16 groups.
    for (VTViewLink* link : viewLinks()) {
        if (link->IsDisplay() && display == nullptr)
            display = link;
        else if (!link->IsDisplay() && fft == nullptr)
            fft = link;
    }
    for (int32_t i = 0; i < kDeclaredViews; ++i) {
        groupOf(group, indexed(kDisplayGroup, i));
        if (display != nullptr)
            display->DeclareSettings(group, i);
        groupOf(group, indexed(kFftGroup, i));
        if (fft != nullptr)
            fft->DeclareSettings(group, i);
        else if (FftViewDeclarer())
            FftViewDeclarer()(group, i);
    }
    valueOf<VTStringSettingValue>(group, "CardName", std::string());
    valueOf<VTBoolSettingValue>(group, "CaptureMode");
    valueOf<VTUIntSettingValue>(group, "ChannelCnt");
    valueOf<VTBoolSettingValue>(group, "DecDisplay");
}

// Walks from the back so that a removal does not shift the positions still to come. The repeated
// bound test covers a removal that takes more than one channel off the list.
void VTSystem::removeNonCardChannels() {
    for (size_t i = channels_.size(); i-- > 0;)
        if (i < channels_.size() && !isCardChannel(channels_[i]))
            RemoveChannel(channels_[i]);
}

// Keeps the card's own channels and removes the rest. The stages are not rebuilt here, so the wait
// set is left with just the stop event.
void VTSystem::ClearChannels() {
    status_ = kVTSystemNoCard;
    restored_ = false;
    VTGetRestoreHooks().SetRestoreText("Cleaning existing channels list");
    // The displays let go of their traces before the channels behind them are removed.
    for (VTViewLink* link : viewLinks())
        if (link->IsDisplay())
            link->DropTraces();
    std::lock_guard guard(stageLock_);
    waitSet_.assign(1, &stop_);
    stages_.clear();
    removeNonCardChannels();
}

void VTSystem::RestoreDefaults() {
    restored_ = true;
    captureMode_ = true;
    if (card_ != nullptr)
        VTCardSetup::RestoreAllDefaults(*card_);
    ChannelSetup& hooks = ChannelSetupHooks();
    for (size_t i = 0; i < channels_.size(); ++i) {
        VTChannel* channel = channels_[i];
        if (isCardChannel(channel)) {
            if (hooks.ResetAll)
                hooks.ResetAll(*channel);
            else
                VTChannel::ResetAllSettings(channel);
        } else {
            AfxMessageBox(
                indexed("Cannot restore HW Channel %d", static_cast<int32_t>(i + 1)).c_str());
        }
    }
    for (VTViewLink* link : viewLinks())
        link->RestoreDefaults();
}

// Applies a loaded group to this system. A differing card name stops it before card, channels or
// views are touched; a system window that cannot be activated stops it after the card is loaded.
// Neither stop reaches the closing hint.
void VTSystem::RestoreSetup(VTCompositeSettingValue& group) {
    restoring_ = true;
    // Every way out (the two early stops, a restore stopped by the user) clears the flag.
    FlagReset restoring{restoring_};
    if (VTBaseSettingValue* name = loadedKey(group, "CardName")) {
        std::string text;
        name->GetString(text);
        if (text != GetCardName())
            return; // the group of another system
    }
    if (card_ == nullptr)
        RestoreDefaults();
    else
        VTCardSetup::LoadSetup(*card_, &group);
    // Off unless stored: without a loaded CaptureMode key, ResumeCaptureMode will stop the
    // capture.
    captureMode_ = false;
    if (VTBaseSettingValue* mode = loadedKey(group, "CaptureMode")) {
        bool on = false;
        mode->GetBool(on);
        captureMode_ = on;
    }
    VTSystemLinks& links = VTGetSystemLinks();
    if (links.Frame != nullptr && !links.Frame->ActivateSystemWindow(GetCardName())) {
        VTGetRestoreHooks().ReportRestoreError(
            "System not created - could not find card <" + GetCardName() + ">.", &group);
        return;
    }

    // Channels: a channel whose sources are not restored yet registers its group by name
    // and is restored in the second pass.
    ChannelSetup& hooks = ChannelSetupHooks();
    uint32_t channelCount = 0;
    if (VTBaseSettingValue* count = loadedKey(group, "ChannelCnt"))
        count->GetUInt(channelCount);
    nameMap_.clear();
    std::vector<VTCompositeSettingValue*> groups;
    for (uint32_t i = 0; i < channelCount && i < kDeclaredChannels; ++i)
        groups.push_back(childGroup(group, indexed(kChannelGroup, static_cast<int32_t>(i))));
    SetupSystem setup(*this);
    // A hook's result is returned before the registration below, so a hook that postpones a group
    // has to register the name itself for the second pass to find it.
    auto restore = [&](VTCompositeSettingValue& g, int32_t index, bool firstPass) {
        if (hooks.Restore)
            return hooks.Restore(*this, g, index, firstPass);
        const int32_t result = VTChannel::RestoreSetup(&g, setup, firstPass);
        if (firstPass && result == kRestorePostponed)
            RegisterName(storedChannelName(g), &g);
        return result;
    };
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] != nullptr)
            restore(*groups[i], static_cast<int32_t>(i), true);
    // The second pass ends when a walk restores nothing; what is left is reported, dropped.
    bool progress = true;
    // Each walk ends after one group is settled: the erase makes the iterator unusable, and the
    // channel just restored may be the source another entry waits for. If C needs B and B needs a
    // channel of the first pass, B is settled before C can be.
    while (!nameMap_.empty() && progress) {
        progress = false;
        for (auto it = nameMap_.begin(); it != nameMap_.end(); ++it) {
            const int32_t result = restore(*it->second, -1, false);
            if (result != kRestorePostponed) {
                nameMap_.erase(it);
                progress = true;
                break;
            }
        }
    }
    for (const auto& [name, g] : nameMap_)
        VTGetRestoreHooks().ReportRestoreError("Source channel of " + name + " not found.", g);
    nameMap_.clear();

    // Views: as many displays and FFT views as stored (one display around the decimated one).
    bool decDisplay = false;
    if (VTBaseSettingValue* dec = loadedKey(group, "DecDisplay"))
        dec->GetBool(decDisplay);
    // At least one display is wanted even when none is stored; with a decimated display it is
    // exactly one, whatever other groups exist.
    int32_t wantedDisplays = decDisplay ? 1 : std::max(countStored(group, kDisplayGroup), 1);
    const int32_t wantedFft = countStored(group, kFftGroup);
    // Both become the difference between wanted and open views. Three stored displays with one
    // open give d = 2, so two are opened; one stored with three open gives d = -2, so two are
    // closed.
    int32_t d = wantedDisplays, f = wantedFft;
    for (VTViewLink* link : viewLinks())
        (link->IsDisplay() ? d : f) -= 1;
    CWnd* main = links.Frame != nullptr ? links.Frame->MainWindow() : nullptr;
    // SendMessage returns after the command is handled; a posted command would run only after the
    // settings below were handed out.
    for (; d > 0 && main != nullptr; --d)
        main->SendMessage(WM_COMMAND, ID_VT_NEW_DISPLAY, 0);
    // The displays that go are the last ones, never the decimated display the restore is
    // built around (the zoom displays of a deep record go first).
    for (; d < 0; ++d) {
        // The list is read anew for each close, as the last one changed it. Without a time-domain
        // display left the loop gives up, even with d still negative.
        VTViewLink* last = nullptr;
        for (VTViewLink* link : viewLinks())
            if (link->ViewKind() == VTViewLink::Kind::TimeDomain)
                last = link;
        if (last == nullptr)
            break;
        last->CloseFrame();
    }
    for (; f > 0 && links.Frame != nullptr; --f)
        links.Frame->NewFftView(GetCardName());
    for (; f < 0; ++f)
        for (VTViewLink* link : viewLinks())
            if (!link->IsDisplay()) {
                link->CloseFrame();
                break;
            }
    int32_t display = 0, fft = 0;
    const std::vector<VTViewLink*> restoredViews = viewLinks();
    size_t first = 0;
    // The first view takes Display 00, the number SaveSetup gives the decimated display. With
    // display at 1 and one display wanted, the loop below hands no settings to further displays.
    if (decDisplay && !restoredViews.empty() && restoredViews[0]->IsDisplay()) {
        if (VTCompositeSettingValue* g = childGroup(group, indexed(kDisplayGroup, 0)))
            restoredViews[0]->RestoreSettings(*g, 0);
        display = 1;
        first = 1;
    }
    // A view whose group is missing still uses up its index, so later views keep their own groups.
    for (size_t i = first; i < restoredViews.size(); ++i) {
        VTViewLink* link = restoredViews[i];
        if (link->IsDisplay()) {
            if (display < wantedDisplays) {
                if (VTCompositeSettingValue* g = childGroup(group, indexed(kDisplayGroup, display)))
                    link->RestoreSettings(*g, display);
                ++display;
            }
        } else if (fft < wantedFft) {
            if (VTCompositeSettingValue* g = childGroup(group, indexed(kFftGroup, fft)))
                link->RestoreSettings(*g, fft);
            ++fft;
        }
    }
    sendHint(kHintSetupRestored, nullptr);
    if (links.Frame != nullptr)
        links.Frame->RefreshInfoView();
    restored_ = true;
}

// RestoreSetup just records the mode in captureMode_; capture starts or stops here.
void VTSystem::ResumeCaptureMode() {
    if (card_ == nullptr)
        return;
    if (captureMode_)
        StartContinuous();
    else
        StopCapture();
}

// Leaves captureMode_ as it is, so a later ResumeCaptureMode can bring back the recorded mode.
void VTSystem::AbortAndHold() {
    if (card_ == nullptr)
        return;
    IDirectVelotraceControl& c = card_->Control().Direct();
    c.SetContinuous(false);
    c.RequestAbort();
}

void VTSystem::RegisterName(const std::string& name, VTCompositeSettingValue* group) {
    nameMap_[name] = group;
}

VTCompositeSettingValue* VTSystem::LookupName(const std::string& name) const {
    const auto it = nameMap_.find(name);
    return it == nameMap_.end() ? nullptr : it->second;
}

// ---- Display-mode switch

void VTSystem::EnterDeepMemoryView() {
    // Held until the stages are rebuilt, so code taking the same lock does not meet the emptied
    // list.
    std::lock_guard guard(stageLock_);
    waitSet_.assign(1, &stop_);
    stages_.clear();
    VTSystemLinks& links = VTGetSystemLinks();
    if (card_ != nullptr) {
        if (links.App == nullptr || !links.App->IsStarting()) {
            card_->Control().Direct().Stop();
            // The present sizes are put aside, the saved ones set while the configuration is
            // written, and the present ones put back. Both times the pre-trigger goes before the
            // depth.
            const int64_t pre = card_->GetPreTriggerSamples();
            const int64_t depth = card_->GetDepthSamples();
            // The last configuration keeps the sizes the card had before the switch.
            card_->SetPreTriggerSize(card_->SavedPreTrigger());
            card_->SetDepth(card_->SavedDepth());
            if (links.App != nullptr)
                links.App->SaveLastConfiguration();
            restored_ = false;
            card_->SetPreTriggerSize(pre);
            card_->SetDepth(depth);
        }
        card_->SetDecimation(1);
        if (links.Frame != nullptr)
            links.Frame->SetSuperResFactor(this, 1);
        CDocTemplate* dec = links.App != nullptr ? links.App->DecDisplayTemplate() : nullptr;
        // The frame is made before channels are removed, so a failure here leaves channels and
        // open views as they were.
        CFrameWnd* frame = dec != nullptr ? dec->CreateNewFrame(this, nullptr) : nullptr;
        if (frame == nullptr) {
            rebuildStages();
            return;
        }
        removeNonCardChannels();
        dec->InitialUpdateFrame(frame, this, TRUE);
        CView* view = frame->GetActiveView();
        auto* link = dynamic_cast<VTViewLink*>(view);
        if (link == nullptr || link->ViewKind() != VTViewLink::Kind::Decimated) {
            rebuildStages();
            return;
        }
        status_ = 0;
        for (VTChannel* channel : std::vector<VTChannel*>(channels_))
            if (isCardChannel(channel)) {
                link->AddTrace(channel, true);
                link->ArrangeChannels();
            }
        // Closing a frame changes the view list, so the walk starts over after each close until
        // the new display alone is left.
        for (bool closed = true; closed;) {
            closed = false;
            for (VTViewLink* other : viewLinks())
                if (other != link) {
                    other->CloseFrame();
                    closed = true;
                    break;
                }
        }
        link->RedrawNow();
    }
    rebuildStages();
}

// The flag is declared before the guard and so is cleared after the lock is released, on the early
// returns too.
void VTSystem::LeaveDeepMemoryView() {
    switching_ = true;
    FlagReset switching{switching_};
    std::lock_guard guard(stageLock_);
    waitSet_.assign(1, &stop_);
    stages_.clear();
    // Starts over after each close; it ends only if CloseFrame takes the view off the list.
    auto closeAll = [this](auto&& which) {
        for (bool closed = true; closed;) {
            closed = false;
            for (VTViewLink* link : viewLinks())
                if (which(link)) {
                    link->CloseFrame();
                    closed = true;
                    break;
                }
        }
    };
    closeAll([](VTViewLink* link) { return !link->IsDisplay(); });
    // The decimated display stays open here and is closed further down, once the new display holds
    // the card's traces.
    closeAll([](VTViewLink* link) { return link->ViewKind() == VTViewLink::Kind::TimeDomain; });
    removeNonCardChannels();
    VTSystemLinks& links = VTGetSystemLinks();
    if (card_ != nullptr)
        card_->Control().DeleteZoomStages();
    CDocTemplate* plain = links.App != nullptr ? links.App->DisplayTemplate() : nullptr;
    CFrameWnd* pattern = links.Frame != nullptr ? links.Frame->ActiveChildFrame() : nullptr;
    CFrameWnd* frame = plain != nullptr ? plain->CreateNewFrame(this, pattern) : nullptr;
    if (frame == nullptr) {
        rebuildStages();
        return;
    }
    plain->InitialUpdateFrame(frame, this, TRUE);
    auto* link = dynamic_cast<VTViewLink*>(frame->GetActiveView());
    if (link == nullptr || link->ViewKind() != VTViewLink::Kind::TimeDomain) {
        rebuildStages();
        return;
    }
    status_ = 0;
    for (VTChannel* channel : std::vector<VTChannel*>(channels_))
        if (isCardChannel(channel)) {
            link->AddTrace(channel, true);
            link->ArrangeChannels();
        }
    closeAll([](VTViewLink* l) { return l->ViewKind() == VTViewLink::Kind::Decimated; });
    // The last configuration is applied after the decimated display has gone and before the stages
    // are rebuilt.
    if (links.App != nullptr && links.App->RestoreFromDeep())
        links.App->RestoreLastConfiguration();
    rebuildStages();
}
