// The decimated display's zoom windows with the system: a zoom display that closes frees its
// window, the capture control's condition and the zoom channels with what was derived from
// them; a setup keeps each window ("Zoom %02d") and a restore opens its zoom display again.

#include "platform/ui/core/docview.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/system_links.h"
#include "scope/app/model/trace.h"
#include "scope/app/model/zarn_exception.h"
#include "scope/app/views/decimated_display.h"
#include "scope/app/views/view_links.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kNoCapture =
    "Derivative windows cannot be restored as no capture has occurred.";

// Saving and restoring both build their keys here, so they have to use the same formats: "Zoom
// %02d" with 3 gives "Zoom 03". The result is cut after 31 characters.
std::string numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Turns the CZarnException of a failed lookup into null, so callers can probe for keys; other
// exceptions pass through.
VTBaseSettingValue* child(VTCompositeSettingValue* group, const std::string& key) {
    if (group == nullptr)
        return nullptr;
    try {
        return group->GetItem(key);
    } catch (const CZarnException&) {
        return nullptr;
    }
}

// An entry that exists but was not loaded counts as absent. The restore uses this test, while
// SaveSettings uses child, because it wants the group just built, loaded or not.
VTBaseSettingValue* present(VTCompositeSettingValue* group, const std::string& key) {
    VTBaseSettingValue* v = child(group, key);
    return v != nullptr && v->IsLoaded() ? v : nullptr;
}

// A null group or an entry of another type gives null, so lookups can be nested without a check
// between them.
VTCompositeSettingValue* presentGroup(VTCompositeSettingValue* group, const std::string& key) {
    return dynamic_cast<VTCompositeSettingValue*>(present(group, key));
}

// The capture control of a system whose card shows a deep record, else null.
IDirectVelotraceControl* deepControl(VTSystem* system) {
    if (system == nullptr || system->Card() == nullptr)
        return nullptr;
    IDirectVelotraceControl& c = system->Card()->Control().Direct();
    return c.IsDeep() ? &c : nullptr;
}

// Compares pointers without following them, so it may be asked about a channel that has already
// been removed.
bool stillThere(const VTSystem& system, const VTChannel* channel) {
    const std::vector<VTChannel*>& all = system.Channels();
    return std::find(all.begin(), all.end(), channel) != all.end();
}

// The window a "Zoom %02d" group holds, when it holds all six keys (each read only when the
// one before it was there).
struct StoredZoom {
    VTZoomCondition condition;
    int32_t channels = 0;
};

// Fills out only after all six keys were found. A group with a missing key returns false and
// leaves out as it was, so no half-read window reaches the restore.
bool readZoom(VTCompositeSettingValue* group, StoredZoom& out) {
    if (group == nullptr)
        return false;
    int64_t length = 0, start = 0, trigger = 0;
    int32_t records = 0, firstRecord = 0, mask = 0;
    VTBaseSettingValue* v = present(group, "ZoomBufferLength");
    if (v == nullptr)
        return false;
    v->GetInt64(length);
    if ((v = present(group, "ZoomNumberOfRecords")) == nullptr)
        return false;
    v->GetInt(records);
    if ((v = present(group, "ZoomStartAddress")) == nullptr)
        return false;
    v->GetInt64(start);
    if ((v = present(group, "ZoomStartRecord")) == nullptr)
        return false;
    v->GetInt(firstRecord);
    if ((v = present(group, "ZoomTriggerSample")) == nullptr)
        return false;
    v->GetInt64(trigger);
    if ((v = present(group, "ZoomChannels")) == nullptr)
        return false;
    v->GetInt(mask);
    out.condition.Length = length;
    out.condition.RecordCount = records;
    out.condition.Start = start;
    out.condition.FirstRecord = firstRecord;
    out.condition.TriggerPosition = trigger;
    out.channels = mask;
    return true;
}

} // namespace

// The closing display must still have its document and traces, as OnZoomDisplayClosed reads both.
void VTTellDecimatedDisplayClosing(VTDisplay* closing) {
    CDocument* doc = closing != nullptr ? closing->GetDocument() : nullptr;
    if (doc == nullptr)
        return;
    for (CView* v : doc->views())
        if (auto* dec = dynamic_cast<VTDecDisplay*>(v); dec != nullptr && dec != closing) {
            // Returning right after the call keeps the loop from going on over the view list after
            // the channels have been removed and the views updated.
            dec->OnZoomDisplayClosed(closing);
            return;
        }
}

void VTDecDisplay::OnZoomDisplayClosed(VTDisplay* zoomDisplay) {
    // Null is not searched for, because it would match the free slots, whose zoomDisplay is null
    // too.
    int index = -1;
    for (int i = 0; i < 4 && zoomDisplay != nullptr; ++i)
        if (items_[size_t(i)].zoomDisplay == zoomDisplay)
            index = i;
    // A display that shows no zoom window is left alone; only then its traces are read.
    if (index < 0)
        return;
    // The slot is cleared before any channel is removed. A repaint caused by the removal would
    // otherwise ask the closing display for its title through LabelOf.
    items_[size_t(index)] = VTZoomItem{};
    // A placement or an open dialog still relies on the selection, so it is left alone then.
    if (selected_ == index && !placing_ && !dialogOpen_)
        selected_ = -1;

    auto* system = dynamic_cast<VTSystem*>(GetDocument());
    if (system != nullptr && system->Card() != nullptr)
        if (VTZoomCondition* c = system->Card()->Control().Direct().FindZoomCondition(index)) {
            // The condition has the same index as the slot. Its length of 0 is what SaveSettings
            // takes as "no window here".
            c->Start = 0;
            c->Length = 0;
            c->TriggerPosition = 0;
            c->RecordCount = 1;
            c->FirstRecord = 0;
        }

    if (system != nullptr) {
        // The mutex is shared by all decimated displays and is recursive, so a removal that leads
        // back here on the same thread does not block itself.
        static std::recursive_mutex removing;
        std::lock_guard<std::recursive_mutex> hold(removing);
        // Removing a channel takes its trace off the closing display: walk a copy.
        std::vector<VTChannel*> shown;
        for (const auto& t : zoomDisplay->Traces())
            if (t->Channel() != nullptr)
                shown.push_back(t->Channel());
        bool removed = false;
        for (VTChannel* channel : shown) {
            if (!stillThere(*system, channel))
                continue; // went with an earlier one
            // Only zoom channels and channels with a file name are taken away with the display;
            // others it showed stay in the system.
            if (!channel->IsZoom() && channel->GetFileName().empty())
                continue;
            std::vector<VTChannel*> dependants;
            system->CollectDependents(dependants, channel);
            // The dependants go last to first, and each is looked up again, because removing one
            // may already have taken others along.
            for (size_t n = dependants.size(); n-- > 0;)
                if (stillThere(*system, dependants[n])) {
                    system->RemoveChannel(dependants[n]);
                    removed = true;
                }
        }
        // The views are updated once after all removals, and not at all if nothing went.
        if (removed)
            system->UpdateViewsFromBuffers();
    }
    VTGetViewLinks().channelsBar->ShowView(this);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// The zoom groups hang below the "Display %02d" group, which is looked up after the base class has
// saved its part. Without that group or a deep record no zoom groups are written.
void VTDecDisplay::SaveSettings(int index, VTCompositeSettingValue* parent) {
    VTDisplay::SaveSettings(index, parent);
    IDirectVelotraceControl* control = deepControl(dynamic_cast<VTSystem*>(GetDocument()));
    auto* g =
        dynamic_cast<VTCompositeSettingValue*>(child(parent, numbered("Display %02d", index)));
    if (control == nullptr || g == nullptr)
        return;
    for (int i = 0; i < 4; ++i) {
        const VTZoomCondition* c = control->FindZoomCondition(i);
        // A slot counts only with both parts present: in use here, and a condition of non-zero
        // length in the capture control.
        if (!InUse(i) || c == nullptr || c->Length == 0)
            continue;
        int32_t mask = 0;
        if (const VTDisplay* zoom = items_[size_t(i)].zoomDisplay) {
            // Each trace of the zoom display has its own bit, and a hidden one still uses up its
            // place. Three traces with the second hidden give binary 101, or 5. Stopping at bit 31
            // keeps the shift out of the sign bit.
            int bit = 0;
            for (const auto& t : zoom->Traces()) {
                if (bit < 31 && t->IsVisible())
                    mask |= int32_t(1) << bit;
                ++bit;
            }
        }
        // Each value is given its group in the constructor and is not kept or deleted here. The
        // names and integer widths have to match what readZoom asks for.
        auto* z = new VTCompositeSettingValue(g, numbered("Zoom %02d", i));
        (new VTInt64SettingValue(z, "ZoomBufferLength"))->SetInt64(c->Length);
        (new VTIntSettingValue(z, "ZoomNumberOfRecords"))->SetInt(c->RecordCount);
        (new VTInt64SettingValue(z, "ZoomStartAddress"))->SetInt64(c->Start);
        (new VTIntSettingValue(z, "ZoomStartRecord"))->SetInt(c->FirstRecord);
        (new VTInt64SettingValue(z, "ZoomTriggerSample"))->SetInt64(c->TriggerPosition);
        (new VTIntSettingValue(z, "ZoomChannels"))->SetInt(mask);
    }
}

// After the base class, reads the stored windows, opens a zoom display for each, fills it with the
// zoom channels and what depends on them, and finally marks the slot. It needs a card and an
// active MDI child.
void VTDecDisplay::RestoreSettings(int index, VTCompositeSettingValue* tree) {
    VTDisplay::RestoreSettings(index, tree);
    auto* system = dynamic_cast<VTSystem*>(GetDocument());
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (system == nullptr || system->Card() == nullptr || main == nullptr ||
        main->MDIGetActive() == nullptr)
        return;
    VTCompositeSettingValue* g = presentGroup(tree, numbered("Display %02d", index));
    // All four groups are read before anything is opened, so the message about a missing capture
    // appears only if there is a window to restore.
    std::array<StoredZoom, 4> stored{};
    std::array<bool, 4> found{};
    bool any = false;
    for (int l = 0; l < 4; ++l) {
        found[size_t(l)] = readZoom(presentGroup(g, numbered("Zoom %02d", l)), stored[size_t(l)]);
        any = any || found[size_t(l)];
    }
    if (!any)
        return;

    // Zoom windows of a record that is not there yet would show nothing; the views derived
    // from them go as well.
    for (const auto& t : Traces())
        if (t->Channel() != nullptr && !t->Channel()->HasData()) {
            zarn::ui::messageBox(nullptr, kNoCapture, "Velotrace", MB_OK | MB_ICONEXCLAMATION);
            // The list is copied because closing a frame can take views out of the document while
            // the loop runs.
            const std::vector<CView*> views = system->views();
            for (CView* v : views) {
                auto* link = dynamic_cast<VTViewLink*>(v);
                if (link != nullptr && link->ViewKind() == VTViewLink::Kind::Fft)
                    if (CFrameWnd* frame = v->GetParentFrame())
                        frame->SendMessage(WM_CLOSE);
            }
            return;
        }

    IDirectVelotraceControl& control = system->Card()->Control().Direct();
    VTAppLink* app = VTGetSystemLinks().App;
    CDocTemplate* displays = app != nullptr ? app->DisplayTemplate() : nullptr;
    if (displays == nullptr)
        return;
    // The sample period is in nanoseconds, so this factor turns sample numbers into seconds: a
    // period of 10 ns gives 1e-8 s per sample.
    const double toSeconds = control.GetSamplePeriod() * 1e-9;
    for (int l = 0; l < 4; ++l) {
        if (!found[size_t(l)])
            continue;
        const StoredZoom& zoom = stored[size_t(l)];
        // CreateNewFrame returns the frame, not the view. The new display is therefore recognised
        // as the view that was not in this earlier copy of the list.
        const std::vector<CView*> before = system->views();
        CFrameWnd* frame = displays->CreateNewFrame(system, nullptr);
        if (frame == nullptr)
            continue;
        displays->InitialUpdateFrame(frame, system);
        VTDisplay* zoomDisplay = nullptr;
        for (CView* v : system->views())
            if (std::find(before.begin(), before.end(), v) == before.end())
                if ((zoomDisplay = dynamic_cast<VTDisplay*>(v)) != nullptr)
                    break;
        // A frame that brought no display is closed again, and the slot stays untouched.
        if (zoomDisplay == nullptr) {
            frame->SendMessage(WM_CLOSE);
            continue;
        }
        zoomDisplay->SetZoomDisplay(true);
        // The mask holds a bit per zoom channel in the zoom display's order, which follows
        // the order of the traces here.
        int32_t mask = zoom.channels;
        std::vector<VTChannel*> zoomed;
        for (const auto& t : Traces()) {
            VTChannel* input = t->Channel();
            VTChannel* zc =
                input != nullptr ? system->FindZoomChannel(input->CardChannel(), l) : nullptr;
            if (zc == nullptr)
                continue;
            // The condition is set before RequestRefresh, so the refresh of the zoom channel
            // already finds the restored window. Every channel of slot l gets the same condition.
            control.SetZoomCondition(l, zoom.condition);
            // A trace that is already there is kept as it is. Only a new one takes its visibility
            // from the mask.
            if (zoomDisplay->FindTrace(zc) == nullptr)
                zoomDisplay->AddTrace(zc, (mask & 1) != 0);
            zc->RequestRefresh();
            zoomed.push_back(zc);
            // The mask moves on only for traces that have a zoom channel; those skipped above use
            // no bit. A mask of 5 thus shows the first and third zoom channel and hides the
            // second.
            mask >>= 1;
        }
        // Channels without a card that depend on one of the restored zoom channels are shown as
        // well. The break handles each once, even if it depends on several.
        for (VTChannel* c : system->Channels()) {
            if (c->Card() != nullptr)
                continue;
            for (VTChannel* zc : zoomed)
                if (c->DependsOn(zc)) {
                    if (VTTrace* t = zoomDisplay->FindTrace(c))
                        zoomDisplay->ShowTrace(t);
                    else
                        zoomDisplay->AddTrace(c, true);
                    break;
                }
        }
        zoomDisplay->OnArrangeChannels();
        VTZoomItem& item = items_[size_t(l)];
        // The end is the last sample, hence the - 1: at 10 ns per sample, start 1000 and length
        // 501 give 10 us to 15 us.
        item.start = double(zoom.condition.Start) * toSeconds;
        item.end = double(zoom.condition.Start + zoom.condition.Length - 1) * toSeconds;
        item.trigger = double(zoom.condition.TriggerPosition) * toSeconds;
        // This is what puts the slot in use, since it is not selected. From now on it is drawn
        // with the zoom display's title and freed by OnZoomDisplayClosed.
        item.zoomDisplay = zoomDisplay;
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}
