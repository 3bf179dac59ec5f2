// The FFT view's "FFT View %02d" group of a system setup, with one "FFT Trace %02d" sub-group
// per trace: declared before a setup loads, written from the view, restored key by key, and
// the defaults of a view the setup does not hold.

#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/zarn_exception.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/view_links.h"

#include <QMdiSubWindow>
#include <cfloat>
#include <cstdio>

namespace {

// The width in "%02d" is a minimum: 3 gives "FFT View 03" and 100 gives "FFT View 100". These
// names are the lookup keys, so saving and restoring must build them here.
std::string numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}
std::string viewGroupName(int index) {
    return numbered("FFT View %02d", index);
}
std::string traceGroupName(int index) {
    return numbered("FFT Trace %02d", index);
}

// Turns the exception of a failed lookup into null, and accepts a null group, so that lookups can
// be chained without a try block at each key.
VTBaseSettingValue* child(VTCompositeSettingValue* group, const std::string& key) {
    if (group == nullptr)
        return nullptr;
    try {
        return group->GetItem(key);
    } catch (const CZarnException&) {
        return nullptr;
    }
}
// A key that was declared but not filled by the loaded setup counts as absent. Restoring depends
// on this difference, since declaring creates far more keys than a setup normally holds.
VTBaseSettingValue* present(VTCompositeSettingValue* group, const std::string& key) {
    VTBaseSettingValue* v = child(group, key);
    return v != nullptr && v->IsLoaded() ? v : nullptr;
}
// The cast also gives null when the name exists but is a plain value instead of a group.
VTCompositeSettingValue* presentGroup(VTCompositeSettingValue* group, const std::string& key) {
    return dynamic_cast<VTCompositeSettingValue*>(present(group, key));
}

void tell(const std::string& text) {
    VTGetRestoreHooks().SetRestoreText(text);
}

// Climbs the widget parents up to the enclosing MDI window; null when the view has no widget or
// sits outside such a window, and callers then leave out the geometry.
QMdiSubWindow* subWindowOf(CWnd* view) {
    for (QWidget* w = view != nullptr ? view->widget() : nullptr; w != nullptr;
         w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

// The pointers are dropped on purpose: each value gets its group at construction and is later
// found there by key. SaveSettings writes the same keys, so a key added here has to be added there
// and in RestoreSettings too.
void declareView(VTCompositeSettingValue* g) {
    new VTUIntSettingValue(g, "Persist");
    new VTDoubleSettingValue("Cursor1", DBL_MAX, g);
    new VTDoubleSettingValue("Cursor2", DBL_MAX, g);
    new VTBoolSettingValue(g, "GridLines");
    new VTUIntSettingValue(g, "GridColor");
    new VTUIntSettingValue(g, "BackgroundColor");
    // Takes no key from here; RestoreSettings looks it up as "WindowRect".
    new VTRectSettingValue(g, 0, 0, 0, 0);
    new VTDoubleSettingValue("VerticalMinimum", DBL_MAX, g);
    new VTDoubleSettingValue("VerticalMaximum", DBL_MAX, g);
    new VTDoubleSettingValue("HorizontalSpan", DBL_MAX, g);
    new VTDoubleSettingValue("HorizontalCenter", DBL_MAX, g);
}

// Typed pointers into a trace's group, for SaveSettings to fill in right after declaring.
struct TraceKeys {
    VTStringSettingValue* name;
    VTInt64SettingValue* points;
    VTInt64SettingValue* offset;
    VTUIntSettingValue* fftType;
    VTUIntSettingValue* windowType;
    VTUIntSettingValue* averageCount;
    VTBoolSettingValue* running;
    VTBoolSettingValue* visible;
};
// Serves both the declaration before a load and the saving, so the two can't drift apart in key
// names or types.
TraceKeys declareTrace(VTCompositeSettingValue* parent, int index) {
    auto* g = new VTCompositeSettingValue(parent, traceGroupName(index));
    TraceKeys k;
    k.name = new VTStringSettingValue(g, "ChannelName", "");
    k.points = new VTInt64SettingValue(g, "NumPoint");
    k.offset = new VTInt64SettingValue(g, "Offset");
    new VTUIntSettingValue(g, "StartPos"); // kept in the format, never written or read
    k.fftType = new VTUIntSettingValue(g, "FFT_Type");
    k.windowType = new VTUIntSettingValue(g, "WindowType");
    k.averageCount = new VTUIntSettingValue(g, "FftAverageCount");
    k.running = new VTBoolSettingValue(g, "FftRunningAverage");
    k.visible = new VTBoolSettingValue(g, "Visible");
    return k;
}

} // namespace

void VTAxView::DeclareSettings(VTCompositeSettingValue& parent, int32_t index) {
    DeclareViewSettings(parent, index);
}

void VTAxView::DeclareViewSettings(VTCompositeSettingValue& parent, int32_t index) {
    // The system makes the group before its views declare; the keys go into that one.
    auto* g = dynamic_cast<VTCompositeSettingValue*>(child(&parent, viewGroupName(index)));
    // A second group of the same name is avoided by reusing the one found; a new one is made only
    // when the lookup fails.
    if (g == nullptr)
        g = new VTCompositeSettingValue(&parent, viewGroupName(index));
    declareView(g);
    // The number of traces in a setup isn't known before it loads, so slots 00 to 63 are all
    // declared. Unused ones stay unloaded and are skipped later. RestoreSettings walks the same 64
    // slots, so the two bounds must change together.
    for (int n = 0; n < 64; ++n)
        declareTrace(g, n);
}

// Builds a new group under `parent` and writes the view's present state into it, with one numbered
// sub-group per trace. Scales and colours come through the getters, so without a control their
// defaults are saved.
void VTAxView::SaveSettings(VTCompositeSettingValue& parent, int32_t index) {
    auto* g = new VTCompositeSettingValue(&parent, viewGroupName(index));
    (new VTUIntSettingValue(g, "Persist"))->SetUInt(static_cast<uint32_t>(persistence_));
    // The cursors are kept as unset values: a restore does not bring them back.
    (new VTDoubleSettingValue("Cursor1", DBL_MAX, g))->SetDouble(DBL_MAX);
    (new VTDoubleSettingValue("Cursor2", DBL_MAX, g))->SetDouble(DBL_MAX);
    (new VTBoolSettingValue(g, "GridLines"))->SetBool(GetGridVisible());
    (new VTUIntSettingValue(g, "GridColor"))->SetUInt(GetGridColor());
    (new VTUIntSettingValue(g, "BackgroundColor"))->SetUInt(GetBackgroundColor());
    VTSettingRect rect;
    if (QMdiSubWindow* sub = subWindowOf(this)) {
        const QRect r = sub->geometry();
        // Right and bottom are computed from width and height because QRect::right() is left +
        // width - 1. A window 640 wide is stored with right - left = 640, which the restore uses
        // as the width.
        rect = {r.left() - 2, r.top() - 2, r.left() - 2 + r.width(), r.top() - 2 + r.height()};
    }
    (new VTRectSettingValue(g, 0, 0, 0, 0))->SetRect(rect);
    (new VTDoubleSettingValue("VerticalMinimum", DBL_MAX, g))->SetDouble(GetVerticalMinimum());
    (new VTDoubleSettingValue("VerticalMaximum", DBL_MAX, g))->SetDouble(GetVerticalMaximum());
    (new VTDoubleSettingValue("HorizontalSpan", DBL_MAX, g))->SetDouble(GetHorizontalSpan());
    (new VTDoubleSettingValue("HorizontalCenter", DBL_MAX, g))->SetDouble(GetHorizontalCenter());
    int n = 0;
    for (CAxTrace* t : traces_) {
        // Numbers run without gaps from 00 in the order of `traces_`, which is also the order in
        // which the restore adds them.
        TraceKeys k = declareTrace(g, n++);
        k.name->SetString(t->GetChannelName());
        k.points->SetInt64(t->GetNumPoints());
        k.offset->SetInt64(t->GetOffset());
        k.fftType->SetUInt(t->GetFftType());
        k.windowType->SetUInt(t->GetWindowType());
        k.averageCount->SetUInt(t->GetAverageCount());
        k.running->SetBool(t->GetRunningAverage());
        k.visible->SetBool(t->IsVisible());
    }
}

void VTAxView::RemoveAllTracesForRestore() {
    // The channels are copied first because the hint handler removes traces from the list that
    // would otherwise be walked at the same time.
    std::vector<VTChannel*> channels;
    for (CAxTrace* t : traces_)
        channels.push_back(t->GetChannel());
    for (VTChannel* c : channels) {
        // Stays off for these removals and goes back on after the last one, since a restore
        // empties the view only to fill it again.
        closeWhenEmpty_ = false;
        HandleHint(kHintFftRemoveTrace, c);
    }
    closeWhenEmpty_ = true;
}

// Works in a fixed order: old traces out, saved traces in, then colours and window geometry, and
// the scales last. The scales have to follow the traces because their clamps depend on the
// visible, published spectra.
void VTAxView::RestoreSettings(VTCompositeSettingValue& loaded, int32_t index) {
    // The system hands over the view's own group; a caller may also give the tree above it.
    const std::string name = viewGroupName(index);
    // When `loaded` is the view's own group it is used directly, otherwise the group is searched
    // below it. Either way an unloaded group counts as missing and leads to the defaults.
    VTCompositeSettingValue* g = loaded.GetName() == name ? (loaded.IsLoaded() ? &loaded : nullptr)
                                                          : presentGroup(&loaded, name);
    if (g == nullptr) {
        tell(name + ": Restoring " + "Restoring default values.");
        RestoreAllDefaults(name);
        return;
    }
    RemoveAllTracesForRestore();
    VTViewDocument* doc = VTResolveViewDocument(GetDocument());
    for (int n = 0; n < 64; ++n) {
        VTCompositeSettingValue* tg = presentGroup(g, traceGroupName(n));
        // A missing slot is skipped and does not end the loop, so gaps in the numbering do no
        // harm.
        if (tg == nullptr)
            continue;
        VTBaseSettingValue* channelName = present(tg, "ChannelName");
        if (channelName == nullptr || doc == nullptr)
            continue;
        std::string text;
        channelName->GetString(text);
        VTChannel* channel = doc->FindChannelByName(text);
        // A setup may name a channel the present system lacks, or one without a buffer to
        // transform; that trace is left out and the others still load.
        if (channel == nullptr || channel->GetBuffer() == nullptr)
            continue;
        // These values stand for keys the setup lacks, since each getter runs only when its key is
        // present. A trace with only a channel name gets 1024 points, offset 0 and a running
        // average with count 1.
        int64_t points = 1024, offset = 0;
        uint32_t fftType = 0, windowType = 0, averageCount = 1;
        bool running = true;
        if (VTBaseSettingValue* v = present(tg, "NumPoint"))
            v->GetInt64(points);
        if (VTBaseSettingValue* v = present(tg, "Offset"))
            v->GetInt64(offset);
        if (VTBaseSettingValue* v = present(tg, "FFT_Type"))
            v->GetUInt(fftType);
        if (VTBaseSettingValue* v = present(tg, "WindowType"))
            v->GetUInt(windowType);
        if (VTBaseSettingValue* v = present(tg, "FftAverageCount"))
            v->GetUInt(averageCount);
        if (VTBaseSettingValue* v = present(tg, "FftRunningAverage"))
            v->GetBool(running);
        CAxTrace* trace = AddTrace(channel->GetBuffer(), windowType, fftType, points, offset,
                                   averageCount, running);
        // Without this key the trace keeps the visibility AddTrace gave it.
        if (VTBaseSettingValue* v = present(tg, "Visible"); v != nullptr && trace != nullptr) {
            bool visible = true;
            v->GetBool(visible);
            if (visible)
                ShowTrace(trace);
            else
                HideTrace(trace);
        }
    }
    zarn::ui::beepTone(15000, 400);
    // Saved as unsigned, so the overdraw value -1 is stored as 4294967295 and the cast turns it
    // back into -1. It reaches the control through EraseDisplay, which the scale setters below
    // call.
    if (VTBaseSettingValue* v = present(g, "Persist")) {
        uint32_t u = 0;
        v->GetUInt(u);
        if (u != 0)
            persistence_ = static_cast<int32_t>(u);
    }
    present(g, "Cursor1"); // kept in the format; the cursors are not brought back
    present(g, "Cursor2");
    if (VTBaseSettingValue* v = present(g, "GridLines")) {
        bool on = true;
        v->GetBool(on);
        SetGridVisible(on);
    }
    if (VTBaseSettingValue* v = present(g, "GridColor")) {
        uint32_t u = 0;
        v->GetUInt(u);
        SetGridColor(u);
    }
    if (VTBaseSettingValue* v = present(g, "BackgroundColor")) {
        uint32_t u = 0;
        v->GetUInt(u);
        SetBackgroundColor(u);
    }
    if (VTBaseSettingValue* v = present(g, "WindowRect")) {
        VTSettingRect r;
        v->GetRect(r);
        if (QMdiSubWindow* sub = subWindowOf(this)) {
            // The window leaves its maximised or minimised state first, so that the geometry
            // applies to a normal window.
            sub->showNormal();
            sub->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            sub->update();
        }
    }
    // Passes the saved number to the given setter; a missing key leaves that scale as it is.
    auto applyDouble = [&](const char* key, void (VTAxView::*set)(double)) {
        if (VTBaseSettingValue* v = present(g, key)) {
            double d = 0;
            v->GetDouble(d);
            (this->*set)(d);
        }
    };
    // Both horizontal values go through the setters' clamps, so the restored window can differ
    // from the saved one when the spectra cover another range. The centre comes second and moves
    // the window with the span just set.
    applyDouble("HorizontalSpan", &VTAxView::SetHorizontalSpan);
    applyDouble("HorizontalCenter", &VTAxView::SetHorizontalCenter);
    applyDouble("VerticalMinimum", &VTAxView::SetVerticalMinimum);
    applyDouble("VerticalMaximum", &VTAxView::SetVerticalMaximum);
    if (zarn::com::ComPtr<IZarnGraphics> graphics = Graphics())
        graphics->Revise();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void VTAxView::RestoreDefaults() {
    RestoreAllDefaults("View");
}

// Replaces all traces by a single one on the first channel and resets the display settings.
// `groupName` only appears in the progress texts.
void VTAxView::RestoreAllDefaults(const std::string& groupName) {
    RemoveAllTracesForRestore();
    VTViewDocument* doc = VTResolveViewDocument(GetDocument());
    const std::vector<VTChannel*> channels =
        doc != nullptr ? doc->ChannelList() : std::vector<VTChannel*>{};
    // Without a first channel that has a buffer, the view is left with no traces and the settings
    // below are not reached.
    if (channels.empty() || channels.front()->GetBuffer() == nullptr)
        return;
    // Window type 5, listed as "Exact Blackman" in the printed table, FFT type 0, 1024 points from
    // offset 0, average count 1 and no running average.
    CAxTrace* trace = AddTrace(channels.front()->GetBuffer(), 5, 0, 1024, 0, 1, false);
    if (trace == nullptr)
        return;
    tell(std::string("Trace") + ": Restoring default value for " + "All");
    trace->SetVisible(true, true);
    // Reports progress once before each setting, with the same text every time.
    auto step = [&] { tell(groupName + ": Restoring default value for " + "All"); };
    step();
    persistence_ = 0;
    CAxDispatch d(Control());
    step();
    // Cursor calls go straight to the control, so they need the check here; the grid and colour
    // setters below make it themselves.
    if (d.Valid())
        d.EnableCursor(0, false);
    step();
    if (d.Valid())
        d.EnableCursor(1, false);
    step();
    SetGridVisible(true);
    step();
    // Yellow: in a COLORREF the two low bytes are green and red, both at full strength here.
    SetGridColor(0x00FFFF);
    step();
    SetBackgroundColor(0);
    step();
    if (QMdiSubWindow* sub = subWindowOf(this))
        sub->showNormal();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}
