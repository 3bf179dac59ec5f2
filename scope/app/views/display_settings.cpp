// The display's group of a system setup, "Display %02d": declared with the "not set" value
// of each key, written from the display, restored key by key with the default of every key
// the setup does not hold, and the progress of each step told to the restore dialog.

#include "scope/app/model/channel.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/trace.h"
#include "scope/app/model/zarn_exception.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QMdiSubWindow>
#include <QWidget>
#include <cfloat>
#include <cstdio>

namespace {

// Says which part RestoreDefault and RestoreKey act on. kCursor1 and kCursor2 must stay
// neighbours, because RestoreKey uses id - kCursor1 as the cursor index. Each also serves two
// keys, the cursor's time and its trace. kAll is no setting but selects them all.
enum SettingId {
    kTimeBase = 0,
    kPersist = 1,
    kCursor1 = 2,
    kCursor2 = 3,
    kTriggerPosition = 4,
    kTriggerLinesId = 5,
    kZeroLinesId = 6,
    kXAxis = 7,
    kYAxis = 8,
    kGridLines = 9,
    kGridColor = 10,
    kBackgroundColor = 11,
    kXAxisColor = 12,
    kYAxisColor = 13,
    kWindowRect = 14,
    kAll = 15,
};

constexpr COLORREF kDefaultGrey = RGB(160, 160, 160);
constexpr COLORREF kDefaultBackground = RGB(0, 0, 70);

// snprintf cuts the text to the 32 bytes and still terminates it, so the formats must stay short.
std::string numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Declaring, saving, counting and restoring all find the group through this name; index 3 gives
// "Display 03".
std::string displayGroupName(int index) {
    return numbered("Display %02d", index);
}

// GetItem reports an unknown key by throwing. Here that becomes null, as does a null group, so
// lookups can be chained without a test at each level.
VTBaseSettingValue* child(VTCompositeSettingValue* group, const std::string& key) {
    if (group == nullptr)
        return nullptr;
    try {
        return group->GetItem(key);
    } catch (const CZarnException&) {
        return nullptr;
    }
}

// A value the loaded setup held, or null.
VTBaseSettingValue* present(VTCompositeSettingValue* group, const std::string& key) {
    VTBaseSettingValue* v = child(group, key);
    // Declared keys exist even if the setup did not mention them; only IsLoaded tells the two
    // apart. Such a key counts as absent and gets its default.
    return v != nullptr && v->IsLoaded() ? v : nullptr;
}

void tell(const std::string& text) {
    VTGetRestoreHooks().SetRestoreText(text);
}

// The sub-window that holds the display's child frame in the main frame's client area.
QMdiSubWindow* subWindowOf(CWnd* view) {
    // Climbs from the view's own widget through its parents and gives null when there is no view,
    // no widget or no enclosing sub-window.
    for (QWidget* w = view != nullptr ? view->widget() : nullptr; w != nullptr;
         w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

} // namespace

// The other overload looks the group up by name in its parent, so it needs the tree above the
// group. Without a parent the given value is itself taken as the tree.
void VTDisplay::RestoreSettings(VTCompositeSettingValue& loaded, int32_t index) {
    RestoreSettings(index, loaded.GetParent() != nullptr ? loaded.GetParent() : &loaded);
}

// Creates the keys before a setup is loaded. The new values are not kept here; each gets its group
// in the constructor, and the restore reaches them through that group by key.
void VTDisplay::DeclareSettings(VTCompositeSettingValue* parent, int index) {
    // The system may have made the group already; its keys go into that one.
    auto* g = dynamic_cast<VTCompositeSettingValue*>(child(parent, displayGroupName(index)));
    if (g == nullptr)
        g = new VTCompositeSettingValue(parent, displayGroupName(index));
    new VTDoubleSettingValue("TimeBase", DBL_MAX, g);
    new VTUIntSettingValue(g, "Persist");
    new VTDoubleSettingValue("Cursor1", DBL_MAX, g);
    new VTDoubleSettingValue("Cursor2", DBL_MAX, g);
    new VTStringSettingValue(g, "Cursor1Trace", "");
    new VTStringSettingValue(g, "Cursor2Trace", "");
    new VTDoubleSettingValue("TriggerPosition", DBL_MAX, g);
    new VTBoolSettingValue(g, "TriggerLines");
    new VTBoolSettingValue(g, "ZeroLines");
    new VTBoolSettingValue(g, "XAxis");
    new VTBoolSettingValue(g, "YAxis");
    new VTBoolSettingValue(g, "GridLines");
    new VTUIntSettingValue(g, "GridColor");
    new VTUIntSettingValue(g, "BackgroundColor");
    new VTUIntSettingValue(g, "XAxisColor");
    new VTUIntSettingValue(g, "YAxisColor");
    // No key is passed here; the restore asks for this value as "WindowRect".
    new VTRectSettingValue(g, 0, 0, 0, 0);
    for (int n = 0; n < 64; ++n)
        VTTrace::DeclareSetup(g, n);
    for (int z = 0; z < 4; ++z) {
        auto* zoom = new VTCompositeSettingValue(g, numbered("Zoom %02d", z));
        new VTInt64SettingValue(zoom, "ZoomBufferLength");
        new VTIntSettingValue(zoom, "ZoomNumberOfRecords");
        new VTInt64SettingValue(zoom, "ZoomStartAddress");
        new VTIntSettingValue(zoom, "ZoomStartRecord");
        new VTInt64SettingValue(zoom, "ZoomTriggerSample");
        new VTIntSettingValue(zoom, "ZoomChannels");
    }
}

// Unlike DeclareSettings this makes a new group without looking for an existing one, so the parent
// should not hold one of the same name.
void VTDisplay::SaveSettings(int index, VTCompositeSettingValue* parent) {
    auto* g = new VTCompositeSettingValue(parent, displayGroupName(index));
    (new VTDoubleSettingValue("TimeBase", DBL_MAX, g))
        ->SetDouble(static_cast<double>(timeBase_->GetValue()));
    (new VTUIntSettingValue(g, "Persist"))->SetUInt(static_cast<uint32_t>(persistence_));
    // Only cursors that are switched on are written. For a missing key the restore falls back to
    // the default, which hides the cursor, so being hidden needs no flag of its own.
    for (int i = 0; i < 2; ++i)
        if (cursors_[i]->GetShown() != 0)
            (new VTDoubleSettingValue(i == 0 ? "Cursor1" : "Cursor2", DBL_MAX, g))
                ->SetDouble(cursors_[i]->GetTime());
    for (int i = 0; i < 2; ++i) {
        if (cursors_[i]->GetShown() == 0)
            continue;
        // A cursor without a trace is stored as "None". On restore no trace's channel is expected
        // to match that, which leaves the cursor without a trace again.
        VTTrace* t = cursors_[i]->GetTrace();
        (new VTStringSettingValue(g, i == 0 ? "Cursor1Trace" : "Cursor2Trace", ""))
            ->SetString(t != nullptr ? t->Channel()->GetName() : "None");
    }
    (new VTDoubleSettingValue("TriggerPosition", DBL_MAX, g))->SetDouble(windowStart_);
    (new VTBoolSettingValue(g, "TriggerLines"))->SetBool(triggerLines_ != 0);
    (new VTBoolSettingValue(g, "ZeroLines"))->SetBool(zeroLines_ != 0);
    (new VTBoolSettingValue(g, "XAxis"))->SetBool(xAxisVisible_ != 0);
    (new VTBoolSettingValue(g, "YAxis"))->SetBool(yAxisVisible_ != 0);
    (new VTBoolSettingValue(g, "GridLines"))->SetBool(gridVisible_ != 0);
    (new VTUIntSettingValue(g, "GridColor"))->SetUInt(gridColor_);
    (new VTUIntSettingValue(g, "BackgroundColor"))->SetUInt(backgroundColor_);
    (new VTUIntSettingValue(g, "XAxisColor"))->SetUInt(xAxisColor_);
    (new VTUIntSettingValue(g, "YAxisColor"))->SetUInt(yAxisColor_);
    VTSettingRect rect;
    if (QMdiSubWindow* sub = subWindowOf(this)) {
        const QRect r = sub->geometry();
        // The right and bottom edges come from the width and height, because QRect::right() and
        // bottom() are one less. All four edges shift alike, so the size survives: left 10 and
        // width 300 are stored as 8 and 308.
        rect = {r.left() - 2, r.top() - 2, r.left() + r.width() - 2, r.top() + r.height() - 2};
    }
    (new VTRectSettingValue(g, 0, 0, 0, 0))->SetRect(rect);
    for (const auto& t : traces_)
        t->SaveSetup(g);
}

// Gives the highest loaded index plus one, not the number of groups: with only displays 0 and 3
// stored the result is 4. RestoreSettings answers the gaps between them with defaults.
int VTDisplay::CountStoredDisplays(VTCompositeSettingValue* tree) {
    int count = 0;
    for (int n = 0; n < 16; ++n) {
        VTBaseSettingValue* g = child(tree, displayGroupName(n));
        if (g != nullptr && g->IsLoaded())
            count = n + 1;
    }
    return count;
}

void VTDisplay::RestoreDefaults() {
    RestoreDefault("Display", "All", kAll);
}

// Resets one setting, or all of them for kAll. Group and key serve only the progress text; the id
// alone decides what changes.
void VTDisplay::RestoreDefault(const std::string& group, const std::string& key, int id) {
    auto applies = [&](int item) {
        // Nothing is told for items that are passed over, so a single reset produces a single
        // progress line.
        if (id != kAll && id != item)
            return false;
        tell(group + ": Restoring default value for " + key);
        return true;
    };
    if (applies(kTimeBase)) {
        SetTimeBase(5e-6f);
        ApplyTimeBase(false, false, 0);
    }
    if (applies(kPersist)) {
        persistence_ = 1;
        ToggleOverdraw();
    }
    if (applies(kCursor1))
        cursors_[0]->SetShown(0);
    if (applies(kCursor2))
        cursors_[1]->SetShown(0);
    // The default is a place, not a number: the trigger is centred. A stored setup instead brings
    // the exact window start.
    if (applies(kTriggerPosition))
        AlignTrigger(vtcmd::kTriggerCenter);
    if (applies(kTriggerLinesId))
        SetTriggerLines(1);
    if (applies(kZeroLinesId))
        SetZeroLines(1);
    if (applies(kXAxis))
        SetXAxisVisible(1);
    if (applies(kYAxis))
        SetYAxisVisible(1);
    if (applies(kGridLines))
        SetGridVisible(1);
    if (applies(kGridColor))
        SetGridColor(kDefaultGrey, true);
    if (applies(kBackgroundColor))
        SetBackgroundColor(kDefaultBackground, true);
    if (applies(kXAxisColor))
        SetXAxisColor(kDefaultGrey, true);
    if (applies(kYAxisColor))
        SetYAxisColor(kDefaultGrey, true);
    // The default for the window is maximised, so the restore of a stored rectangle has to undo
    // that first.
    if (applies(kWindowRect))
        if (QMdiSubWindow* sub = subWindowOf(this))
            sub->showMaximized();
    // Only a full reset touches the traces. Each channel of the document ends up with a visible
    // trace, an existing one being shown again and a missing one created, and then they are
    // arranged.
    if (id == kAll) {
        if (VTViewDocument* doc = ViewDocument()) {
            for (VTChannel* c : doc->ChannelList()) {
                if (VTTrace* t = FindTrace(c))
                    ShowTrace(t);
                else
                    CreateTrace(c, true);
            }
        }
        OnArrangeChannels();
    }
    VTGetViewLinks().displaysBar->RefreshPages(this);
}

// One key of step 2 or 4 of a restore: its stored value, or its default.
void VTDisplay::RestoreKey(VTCompositeSettingValue* g, const std::string& name,
                           const std::string& key, int id) {
    tell(name + ": Restoring " + key);
    // Null both for a key the setup lacks and for one that was only declared.
    VTBaseSettingValue* v = present(g, key);
    if (v == nullptr) {
        // The trace keys carry the cursor's id, so they are told apart by name. With no stored
        // trace the cursor is hidden, even if its time was restored earlier.
        if (key == "Cursor1Trace" || key == "Cursor2Trace")
            cursors_[key == "Cursor1Trace" ? 0 : 1]->SetShown(0);
        else
            RestoreDefault(name, key, id);
        return;
    }
    double d = 0;
    uint32_t u = 0;
    bool b = false;
    std::string s;
    switch (id) {
    case kTimeBase:
        v->GetDouble(d);
        // The setup holds a double, but the time base is a float, so the value is narrowed here.
        SetTimeBase(static_cast<float>(d));
        ApplyTimeBase(false, false, 0);
        UpdateVerticalScroll();
        break;
    case kPersist:
        v->GetUInt(u);
        // A stored 0 is treated like a missing value and leads to the default.
        if (u == 0) {
            RestoreDefault(name, key, id);
            break;
        }
        ToggleOverdraw();
        // Written after the toggle, so the stored number replaces whatever ToggleOverdraw left
        // there.
        persistence_ = static_cast<int>(u);
        break;
    case kCursor1:
    case kCursor2:
        // The same id arrives twice in a restore, first with the time and later with the trace.
        // The key tells which of the two this call is about.
        if (key == "Cursor1" || key == "Cursor2") {
            v->GetDouble(d);
            cursors_[id - kCursor1]->SetTime(d);
            cursors_[id - kCursor1]->SetShown(1);
        } else {
            v->GetString(s);
            VTTrace* found = nullptr;
            // Traces are matched by channel name and the first match wins. With no match the
            // cursor gets a null trace, not an error.
            for (const auto& t : traces_)
                if (t->Channel()->GetName() == s) {
                    found = t.get();
                    break;
                }
            cursors_[id - kCursor1]->SetTrace(found);
        }
        break;
    case kTriggerPosition:
        v->GetDouble(d);
        SetWindowStart(d);
        break;
    case kTriggerLinesId:
        v->GetBool(b);
        SetTriggerLines(b ? 1 : 0);
        break;
    case kZeroLinesId:
        v->GetBool(b);
        SetZeroLines(b ? 1 : 0);
        break;
    case kXAxis:
        v->GetBool(b);
        SetXAxisVisible(b ? 1 : 0);
        break;
    case kYAxis:
        v->GetBool(b);
        SetYAxisVisible(b ? 1 : 0);
        break;
    case kGridLines:
        v->GetBool(b);
        SetGridVisible(b ? 1 : 0);
        break;
    case kGridColor:
        v->GetUInt(u);
        SetGridColor(u, true);
        break;
    case kBackgroundColor:
        v->GetUInt(u);
        SetBackgroundColor(u, true);
        break;
    case kXAxisColor:
        v->GetUInt(u);
        SetXAxisColor(u, true);
        break;
    case kYAxisColor:
        v->GetUInt(u);
        SetYAxisColor(u, true);
        break;
    case kWindowRect: {
        VTSettingRect r;
        v->GetRect(r);
        if (QMdiSubWindow* sub = subWindowOf(this)) {
            // A maximised sub-window has to return to its normal state first, or the geometry
            // would not take effect as its size.
            sub->showNormal();
            // The setup holds edges while Qt wants a size: left 8 and right 308 give a width of
            // 300, as SaveSettings had it.
            sub->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            sub->update();
        }
        break;
    }
    default:
        break;
    }
}

// Restores in a fixed order: settings that need no trace, then the traces, then the keys that
// depend on them. Each missing key falls back to its own default, so a partial setup still gives a
// complete display.
void VTDisplay::RestoreSettings(int index, VTCompositeSettingValue* tree) {
    const std::string name = displayGroupName(index);
    auto* g = dynamic_cast<VTCompositeSettingValue*>(child(tree, name));
    // A group that was declared but not loaded is treated like a missing one: the whole display
    // goes to its defaults.
    if (g == nullptr || !g->IsLoaded()) {
        tell(name + ": Restoring " + "Restoring default values.");
        RestoreDefault(name, "All", kAll);
        return;
    }
    struct Key {
        const char* key;
        int id;
    };
    // The cursors get their times here, but not their traces, which may not exist yet.
    static constexpr Key kFirst[] = {{"TimeBase", kTimeBase},
                                     {"Cursor1", kCursor1},
                                     {"Cursor2", kCursor2},
                                     {"WindowRect", kWindowRect},
                                     {"TriggerLines", kTriggerLinesId},
                                     {"ZeroLines", kZeroLinesId},
                                     {"XAxis", kXAxis},
                                     {"YAxis", kYAxis},
                                     {"GridLines", kGridLines},
                                     {"GridColor", kGridColor},
                                     {"BackgroundColor", kBackgroundColor},
                                     {"XAxisColor", kXAxisColor},
                                     {"YAxisColor", kYAxisColor}};
    for (const Key& k : kFirst)
        RestoreKey(g, name, k.key, k.id);
    UpdateSettingsPage();

    VTViewDocument* doc = ViewDocument();
    const int32_t highest = VTTrace::CountStoredTraces(g);
    // Trace groups are looked up from "Trace 01" on. The numbers may have gaps, so each group is
    // tested and skipped on its own.
    for (int32_t n = 1; n <= highest; ++n) {
        auto* tg = dynamic_cast<VTCompositeSettingValue*>(child(g, numbered("Trace %02d", n)));
        VTBaseSettingValue* channelName = present(tg, "ChannelName");
        if (tg == nullptr || !tg->IsLoaded() || channelName == nullptr || doc == nullptr)
            continue;
        std::string text;
        channelName->GetString(text);
        VTChannel* channel = doc->FindChannelByName(text);
        if (channel == nullptr)
            continue; // a channel this system does not have
        // An existing trace is reused, so restoring into a display that already shows the channel
        // does not add a second one.
        VTTrace* trace = FindTrace(channel);
        if (trace == nullptr)
            trace = CreateTrace(channel, true);
        // The trace is handed the display's group, not its own, the same level that SaveSetup is
        // given when saving.
        if (trace != nullptr)
            trace->RestoreSetup(g);
    }

    // These must come after the loop above: the cursor trace keys search traces_ by channel name
    // and would miss traces not yet created. The trigger position also follows the time base, so
    // the stored window start is what remains.
    static constexpr Key kLast[] = {{"TriggerPosition", kTriggerPosition},
                                    {"Persist", kPersist},
                                    {"Cursor1Trace", kCursor1},
                                    {"Cursor2Trace", kCursor2}};
    for (const Key& k : kLast)
        RestoreKey(g, name, k.key, k.id);
    VTGetViewLinks().displaysBar->UpdateChannelList(this);
    // The settings can be restored before the window exists; then there is nothing to repaint.
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}
