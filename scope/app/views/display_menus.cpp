// The display's menus and the commands they and the main frame send: the cursor, channel
// and display context menus with their channel items and Send-To, the channel's settings
// (colour, inversion, coupling, impedance, trace flags), grid and line toggles, the cursor
// status panes and the track mode.

#include "platform/ui/core/menu.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/display_menu_model.h"
#include "scope/app/views/send_to.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QWidget>
#include <cmath>
#include <cstdio>

namespace {
using namespace vtmenu;

// Passes a null trace on as a null channel, so the command handlers can hand over lastHoverTrace_
// unchecked and test only the result.
VTChannel* channelOf(const VTTrace* t) {
    return t != nullptr ? t->Channel() : nullptr;
}

// A cursor's value counts for the status panes when it is shown and reads an available
// channel of a visible trace.
bool readsValue(const VTGraphicCursor& c) {
    // The order of the tests matters: the trace and its channel are proved non-null before the
    // later terms dereference them.
    return c.IsShown() && c.GetShown() != 0 && c.GetTrace() != nullptr &&
           channelOf(c.GetTrace()) != nullptr && c.GetTrace()->Channel()->IsAvailable() &&
           c.GetTrace()->IsVisible();
}

void appendItem(CMenu& menu, UINT id, const char* text) {
    menu.AppendMenu(MF_STRING, id, text);
}
void appendSeparator(CMenu& menu) {
    menu.AppendMenu(MF_SEPARATOR);
}
} // namespace

namespace vtmenu {

// Even bits of the capability word stand for DC and odd bits for AC, while the nibbles under
// 0xF0F0 belong to 50 Ohm and those under 0x0F0F to 1 MOhm. A sub-menu is offered only when both
// of its choices remain at the other setting's present value. With capability 0x0013 at 50 Ohm and
// DC, atImpedance is 0x0010, which has no AC bit, so there is no Coupling menu; atCoupling is
// 0x0011, with a bit in each nibble group, so Impedance is offered.
CouplingMenus CouplingMenusFor(uint32_t capability, uint32_t impedance, uint32_t coupling) {
    CouplingMenus m;
    const uint32_t atImpedance = capability & (impedance == 50 ? 0xF0F0u : 0x0F0Fu);
    m.coupling = (atImpedance & 0xAAAAAAAAu) != 0 && (atImpedance & 0x55555555u) != 0;
    const uint32_t atCoupling = capability & (coupling == 1 ? 0x55555555u : 0xAAAAAAAAu);
    m.impedance = (atCoupling & 0x0F0Fu) != 0 && (atCoupling & 0xF0F0u) != 0;
    return m;
}

// Expects a magnitude, as CursorPaneText passes: a negative value would take the millivolt branch
// whatever its size. The limit of 999.99 keeps the rounded text from reaching "1000.00 mV". So
// 0.25 gives "250.00 mV" and 1.5 gives "1.50 V".
std::string VoltageDifferenceText(double volts) {
    char text[64];
    if (volts * 1000 < 999.99)
        std::snprintf(text, sizeof text, "%.2f mV", volts * 1000);
    else
        std::snprintf(text, sizeof text, "%.2f V", volts);
    return text;
}

} // namespace vtmenu

// Looks the trace up with find, so asking adds no entry; a trace whose flags were never toggled
// reads as having none set.
bool VTDisplay::HasTraceFlag(const VTTrace* trace, uint32_t flag) const {
    const auto it = traceMenuFlags_.find(trace);
    return it != traceMenuFlags_.end() && (it->second & flag) != 0;
}

// The first toggle of a trace creates its entry with a zero word, so it sets the flag, and the
// next one clears it. A null trace is ignored, which lets the handlers pass lastHoverTrace_
// directly.
void VTDisplay::ToggleTraceFlag(VTTrace* trace, uint32_t flag) {
    if (trace != nullptr)
        traceMenuFlags_[trace] ^= flag;
}

// The channels of the document in its order with a trace here whose channel is available
// (and, for the cursor menus, whose trace is visible).
std::vector<VTChannel*> VTDisplay::MenuChannels(bool visibleOnly) const {
    // The index in this list is also the offset of a channel's menu id from kChannelItemFirst.
    // BuildContextMenu and OnChannelItem must therefore call it with the same filter, or a click
    // would reach a different channel. Each channel returned has a trace here, so FindTrace on it
    // gives no null.
    std::vector<VTChannel*> out;
    VTViewDocument* doc = ViewDocument();
    if (doc == nullptr)
        return out;
    for (VTChannel* c : doc->ChannelList()) {
        VTTrace* t = c != nullptr ? FindTrace(c) : nullptr;
        if (t == nullptr || !c->IsAvailable())
            continue;
        if (visibleOnly && !t->IsVisible())
            continue;
        out.push_back(c);
    }
    return out;
}

// Gives a pane's text and writes *enabled on each path, so `enabled` must not be null. The time
// panes return their text even when disabled, while the value panes fall back to "none".
std::string VTDisplay::CursorPaneText(UINT id, bool* enabled) const {
    const VTGraphicCursor& c1 = *cursors_[0];
    const VTGraphicCursor& c2 = *cursors_[1];
    const int precisionH = VTGetViewSettings().CursorHPrecision;
    const auto shown = [](const VTGraphicCursor& c) { return c.IsShown() && c.GetShown() != 0; };
    switch (id) {
    case kPaneCursor1Time:
    case kPaneCursor2Time: {
        const VTGraphicCursor& c = id == kPaneCursor1Time ? c1 : c2;
        *enabled = shown(c);
        return c.FormatTime();
    }
    case kPaneTimeDifference:
        *enabled = shown(c1) && shown(c2);
        // The absolute value makes the result independent of which cursor lies to the left.
        return FormatEngineering(std::fabs(c1.GetTime() - c2.GetTime()), precisionH, "s");
    case kPaneCursor1Value:
    case kPaneCursor2Value: {
        const VTGraphicCursor& c = id == kPaneCursor1Value ? c1 : c2;
        *enabled = readsValue(c);
        return *enabled ? c.FormatValue() : "none";
    }
    case kPaneValueDifference: {
        // Cursor values are in the channels' units: a difference only between equal units.
        *enabled =
            readsValue(c1) && readsValue(c2) &&
            c1.GetTrace()->Channel()->GetEngUnits() == c2.GetTrace()->Channel()->GetEngUnits();
        if (!*enabled)
            return "none";
        return VoltageDifferenceText(std::fabs(c1.GetValue() - c2.GetValue()));
    }
    default:
        *enabled = false;
        return {};
    }
}

// Binds ids or id ranges to handlers that run later, on state the mouse and the menus left behind:
// menuCursor_ and menuChannel_ are set by BuildContextMenu, while the channel commands act on
// lastHoverTrace_, not on the hoverTrace_ the menu was built from. Each handler must cope with
// that state being unset.
void VTDisplay::RegisterMenuCommands() {
    addCommand(kResetPositions, kResetPositions, [this](UINT) {
        for (auto it = traces_.rbegin(); it != traces_.rend(); ++it)
            if ((*it)->IsVisible())
                (*it)->SetVerticalPosition(0);
        // Without a window the positions are still reset; only the repaint is skipped. The other
        // handlers use the same test.
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
        VTGetViewLinks().leftBar->Repaint(this);
    });
    addCommand(kTrackMode, kTrackMode, [this](UINT) { trackMode_ = trackMode_ != 0 ? 0 : 1; });
    addUpdate(kTrackMode, kTrackMode, [this](CCmdUI* ui) {
        // Tracking can be chosen only while both cursors are shown, but the check mark follows the
        // mode itself, so a greyed item may still be checked.
        ui->Enable(cursors_[0]->IsShown() && cursors_[0]->GetShown() != 0 &&
                   cursors_[1]->IsShown() && cursors_[1]->GetShown() != 0);
        ui->SetCheck(trackMode_ != 0);
    });
    addCommand(kCursorHide, kCursorHide, [this](UINT) {
        // BuildContextMenu leaves -1 here for the channel and display menus, and then the command
        // does nothing. The test also guards the index into the two cursors.
        if (menuCursor_ == 0 || menuCursor_ == 1) {
            cursors_[menuCursor_]->SetShown(0);
            if (m_hWnd != nullptr)
                Invalidate(FALSE);
        }
    });
    addCommand(kCursorNone, kCursorNone, [this](UINT) {
        if (menuCursor_ == 0 || menuCursor_ == 1) {
            // The cursor stays shown but no longer reads a trace, so readsValue fails for it and
            // its value pane turns to "none".
            cursors_[menuCursor_]->SetTrace(nullptr);
            if (m_hWnd != nullptr)
                Invalidate(FALSE);
        }
    });
    // The panes only display text, so their command does nothing. The range relies on the six pane
    // ids being consecutive, 33008 to 33013.
    addCommand(kPaneCursor1Time, kPaneValueDifference, [](UINT) {});
    addUpdate(kPaneCursor1Time, kPaneValueDifference, [this](CCmdUI* ui) {
        bool enabled = false;
        // One update handler serves all the panes; the id in `ui` selects the text.
        const std::string text = CursorPaneText(ui->m_nID, &enabled);
        ui->Enable(enabled);
        ui->SetText(text.c_str());
    });
    addCommand(kBackgroundColour, kBackgroundColour, [this](UINT) { ChooseColor(1); });
    addCommand(kGridColour, kGridColour, [this](UINT) { ChooseColor(2); });
    addCommand(kGrid, kGrid, [this](UINT) {
        SetGridVisible(gridVisible_ != 0 ? 0 : 1);
        // The grid toggle redraws the background as well, which the trigger and zero line toggles
        // below do not do.
        DrawBackground(nullptr);
        UpdateSettingsPage();
    });
    addUpdate(kGrid, kGrid, [this](CCmdUI* ui) { ui->SetCheck(gridVisible_ != 0); });
    addCommand(kTriggerLine, kTriggerLine, [this](UINT) {
        SetTriggerLines(triggerLines_ != 0 ? 0 : 1);
        UpdateSettingsPage();
    });
    addUpdate(kTriggerLine, kTriggerLine, [this](CCmdUI* ui) { ui->SetCheck(triggerLines_ != 0); });
    addCommand(kZeroLine, kZeroLine, [this](UINT) {
        SetZeroLines(zeroLines_ != 0 ? 0 : 1);
        UpdateSettingsPage();
    });
    addUpdate(kZeroLine, kZeroLine, [this](CCmdUI* ui) { ui->SetCheck(zeroLines_ != 0); });

    // The channel of the trace under the mouse.
    auto refreshChannel = [](VTChannel* c) {
        // A channel may have no property bar, but the composite page is refreshed in either case.
        if (c->PropertyBar != nullptr)
            c->PropertyBar->RefreshFromActiveDisplay();
        VTGetViewLinks().channelsBar->RefreshCompositePage();
    };
    addCommand(kChannelColour, kChannelColour, [this](UINT) {
        VTChannel* c = channelOf(lastHoverTrace_);
        if (c == nullptr)
            return;
        // An empty result from the dialog leaves the channel's colour as it was.
        if (const auto colour =
                zarn::ui::chooseColour(nullptr, c->GetColor(), CC_RGBINIT | CC_FULLOPEN))
            c->SetColor(*colour, true);
    });
    // refreshChannel is captured by copy because it is a local of this function, and the handler
    // runs after the function has returned.
    addCommand(kInvert, kInvert, [this, refreshChannel](UINT) {
        if (VTChannel* c = channelOf(lastHoverTrace_)) {
            c->SetInvert(!c->Invert());
            refreshChannel(c);
        }
    });
    addCommand(kCouplingAc, kCouplingDc, [this, refreshChannel](UINT id) {
        if (VTChannel* c = channelOf(lastHoverTrace_)) {
            // The codes are 2 for AC and 1 for DC, the same 1 that CouplingMenusFor and the menu's
            // radio mark compare against.
            c->SetCoupling(id == kCouplingAc ? 2 : 1);
            refreshChannel(c);
        }
    });
    addCommand(kImpedance50, kImpedance1M, [this, refreshChannel](UINT id) {
        if (VTChannel* c = channelOf(lastHoverTrace_)) {
            // The impedance is kept in ohms, not as a menu index; CouplingMenusFor and the radio
            // mark test for exactly 50.
            c->SetImpedance(id == kImpedance50 ? 50 : 1000000);
            refreshChannel(c);
        }
    });
    addCommand(kReferenceLines, kReferenceLines, [this](UINT) {
        if (lastHoverTrace_ != nullptr)
            SetReferenceLines(lastHoverTrace_, !HasReferenceLines(lastHoverTrace_));
    });
    addCommand(kCrossPointsCommand, kCrossPointsCommand,
               [this](UINT) { ToggleTraceFlag(lastHoverTrace_, kCrossPoints); });
    addCommand(kRangeShade, kRangeShade, [this, refreshChannel](UINT) {
        if (lastHoverTrace_ == nullptr)
            return;
        // The shade is a field of the trace itself, unlike the cross points and time stamp flags,
        // which this display keeps in traceMenuFlags_.
        lastHoverTrace_->RangeShade = !lastHoverTrace_->RangeShade;
        refreshChannel(lastHoverTrace_->Channel());
    });
    addCommand(kTimeStamp, kTimeStamp, [this](UINT) {
        ToggleTraceFlag(lastHoverTrace_, kTimeStampMarks);
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
    });
    addCommand(kHideChannel, kHideChannel, [this](UINT) {
        if (lastHoverTrace_ == nullptr)
            return;
        // The trace is hidden before the displays bar updates its list, so that the list is
        // rebuilt from the new visibility.
        HideTrace(lastHoverTrace_);
        VTGetViewLinks().displaysBar->UpdateChannelList(this);
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
    });
    addCommand(kSaveChannel, kSaveChannel, [this](UINT) {
        VTViewDocument* doc = ViewDocument();
        if (doc == nullptr)
            return;
        VTChannel* c = channelOf(lastHoverTrace_);
        // With no trace hovered, the first channel of the document is saved instead; an empty
        // document saves nothing.
        if (c == nullptr) {
            const std::vector<VTChannel*> all = doc->ChannelList();
            c = all.empty() ? nullptr : all.front();
        }
        if (c != nullptr)
            doc->SaveChannel(c);
    });
    addCommand(kLoadChannel, kLoadChannel, [this](UINT) {
        // A file channel joins a normal or zoom display, never the deep-memory overview.
        if (ViewKind() == Kind::Decimated) {
            // BuildContextMenu greys this item in such a display, so the message answers a command
            // that arrives by another way than the context menu.
            zarn::ui::messageBox(widget(),
                                 "In order to 'Load Channel', you \nmust be in a DMZ or Normal "
                                 "window.",
                                 "Velotrace", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (VTViewDocument* doc = ViewDocument())
            doc->LoadChannel(this);
    });
    addCommand(kNewMathChannel, kNewMathChannel, [this](UINT) {
        if (VTViewDocument* doc = ViewDocument())
            doc->NewMathChannel();
    });
    // The frame's bars, also from the display's own menu.
    addCommand(kLeftBar, kLeftBar, [this](UINT) {
        VTLeftBarLink* bar = VTGetViewLinks().leftBar;
        // Whether the bar is shown is asked of the link each time; the display keeps no copy that
        // could fall out of step.
        bar->Show(this, !bar->IsShown(this));
    });
    addUpdate(kLeftBar, kLeftBar,
              [this](CCmdUI* ui) { ui->SetCheck(VTGetViewLinks().leftBar->IsShown(this)); });
    addCommand(kStatusBar, kStatusBar, [this](UINT) {
        VTStatusBarLink* bar = VTGetViewLinks().statusBar;
        bar->Show(this, !bar->IsShown(this));
    });
    addUpdate(kStatusBar, kStatusBar,
              [this](CCmdUI* ui) { ui->SetCheck(VTGetViewLinks().statusBar->IsShown(this)); });
    addCommand(kChannelItemFirst, kChannelItemLast, [this](UINT id) { OnChannelItem(id); });
    addCommand(kSendToFirst, kSendToLast, [this](UINT id) { OnSendTo(id); });
}

// Fills `menu` for a point in client coordinates and returns the id of the menu chosen, or 0 with
// nothing built while a mouse action is under way. A cursor under the point wins over a hovered
// trace, and the display menu is the fallback. It also records menuCursor_ and, for a channel
// menu, menuChannel_, which the handlers read later, so it must run before them.
int VTDisplay::BuildContextMenu(POINT client, CMenu& menu) {
    if (mouseState_ != kMouseIdle)
        return 0;
    intptr_t item = 0;
    const int hit = HitTest(client.x, client.y, &item);
    VTViewDocument* doc = ViewDocument();
    menu.CreatePopupMenu();
    int resource = 0;
    if (hit == kHitCursor) {
        resource = kCursorMenu;
        // For a cursor hit, HitTest returns the cursor's index in `item`. The uses below still
        // check for 0 or 1 before indexing cursors_.
        menuCursor_ = static_cast<int>(item);
        appendItem(menu, kCursorNone, "&None");
        appendSeparator(menu);
        appendItem(menu, kCursorHide, "&Hide");
        const VTGraphicCursor* cursor =
            menuCursor_ == 0 || menuCursor_ == 1 ? cursors_[menuCursor_].get() : nullptr;
        // Channels go in after "None" at position 0 and push the separator and "Hide" down. With
        // two channels they take positions 1 and 2 and ids 40000 and 40001.
        UINT position = 1;
        UINT k = 0;
        for (VTChannel* c : MenuChannels(true)) {
            const bool mine = cursor != nullptr && channelOf(cursor->GetTrace()) == c;
            menu.InsertMenu(position++, MF_BYPOSITION | MF_STRING | (mine ? MF_CHECKED : 0),
                            kChannelItemFirst + k++, c->GetName().c_str());
        }
        if (cursor != nullptr && cursor->GetTrace() == nullptr)
            menu.CheckMenuItem(kCursorNone, MF_BYCOMMAND | MF_CHECKED);
    } else if (hoverTrace_ != nullptr) {
        resource = kChannelMenu;
        menuCursor_ = -1;
        VTChannel* channel = hoverTrace_->Channel();
        appendItem(menu, kSaveChannel, "&Save Channel...");
        appendItem(menu, kHideChannel, "&Hide");
        appendSeparator(menu);
        appendItem(menu, kDeleteChannel, "D&elete channel");
        appendSeparator(menu);
        // Five entries stand above this point: Save, Hide, a separator, Delete and another
        // separator. The Send To popup and its separator make it seven. The inserts further down
        // use this position to land ahead of "Range shade", so a change to the items above must
        // change both numbers.
        UINT position = 5;
        const std::vector<VTSendToEntry> targets = VTSendToEntries();
        // Remembered for OnSendTo, which saves this channel even if the mouse has since moved to
        // another trace.
        menuChannel_ = channel;
        if (!targets.empty()) {
            auto* sendTo = new CMenu;
            sendTo->CreatePopupMenu();
            // The id range 5011 to 5043 has room for 33 targets; further ones are left out, so
            // that no id runs past kSendToLast.
            for (size_t i = 0; i < targets.size() && i <= kSendToLast - kSendToFirst; ++i)
                appendItem(*sendTo, kSendToFirst + static_cast<UINT>(i), targets[i].label.c_str());
            menu.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(sendTo->m_hMenu), "Send &To");
            appendSeparator(menu);
            position = 7;
        }
        appendItem(menu, kRangeShade, "Ran&ge shade");
        appendItem(menu, kReferenceLines, "&Reference Lines");
        appendItem(menu, kCrossPointsCommand, "Cross &Points");
        appendItem(menu, kChannelColour, "C&olor...");
        // Only a hardware channel outside a zoom display gets the input settings, and its Delete
        // item is greyed outright. Other cases, including a hardware channel in a zoom display,
        // leave the deletion to the document's CanDeleteChannel.
        if (channel->Type == kChannelHardware && !IsZoomDisplay()) {
            // Without a current range the capability is 0, which rules out both sub-menus.
            const uint32_t capability =
                channel->CurrentRange() != nullptr ? channel->CurrentRange()->Mask : 0;
            const uint32_t impedance = channel->ConfiguredImpedance();
            const uint32_t coupling = channel->ConfiguredCoupling();
            const CouplingMenus sub = CouplingMenusFor(capability, impedance, coupling);
            if (sub.coupling) {
                auto* m = new CMenu;
                m->CreatePopupMenu();
                appendItem(*m, kCouplingAc, "AC");
                appendItem(*m, kCouplingDc, "DC");
                // Any coupling other than 1 is marked as AC, the same split CouplingMenusFor
                // makes.
                m->CheckMenuRadioItem(kCouplingAc, kCouplingDc,
                                      coupling == 1 ? kCouplingDc : kCouplingAc, MF_BYCOMMAND);
                menu.InsertMenu(position++, MF_BYPOSITION | MF_POPUP,
                                reinterpret_cast<uintptr_t>(m->m_hMenu), "&Coupling");
            }
            if (sub.impedance) {
                auto* m = new CMenu;
                m->CreatePopupMenu();
                appendItem(*m, kImpedance50, "50 Ohm");
                appendItem(*m, kImpedance1M, "1 MOhm");
                m->CheckMenuRadioItem(kImpedance50, kImpedance1M,
                                      impedance == 50 ? kImpedance50 : kImpedance1M, MF_BYCOMMAND);
                menu.InsertMenu(position++, MF_BYPOSITION | MF_POPUP,
                                reinterpret_cast<uintptr_t>(m->m_hMenu), "I&mpedance");
            }
            // Closes the group just inserted. With Send To present and both sub-menus offered,
            // Coupling is at 7, Impedance at 8, this separator at 9, Time stamp at 10 with its own
            // separator at 11, and Range shade moves from 7 to 12.
            if (sub.coupling || sub.impedance)
                menu.InsertMenu(position++, MF_BYPOSITION | MF_SEPARATOR);
            menu.EnableMenuItem(kDeleteChannel, MF_BYCOMMAND | MF_GRAYED);
            if (doc != nullptr && doc->RecordsTimeStamps()) {
                menu.InsertMenu(position++,
                                MF_BYPOSITION | MF_STRING |
                                    (HasTraceFlag(hoverTrace_, kTimeStampMarks) ? MF_CHECKED : 0),
                                kTimeStamp, "Time stamp");
                menu.InsertMenu(position++, MF_BYPOSITION | MF_SEPARATOR);
            }
        } else if (doc != nullptr && !doc->CanDeleteChannel(channel)) {
            menu.EnableMenuItem(kDeleteChannel, MF_BYCOMMAND | MF_GRAYED);
        }
        menu.CheckMenuItem(kReferenceLines,
                           MF_BYCOMMAND |
                               (HasReferenceLines(hoverTrace_) ? MF_CHECKED : MF_UNCHECKED));
        menu.CheckMenuItem(kRangeShade,
                           MF_BYCOMMAND | (hoverTrace_->RangeShade ? MF_CHECKED : MF_UNCHECKED));
        menu.CheckMenuItem(
            kCrossPointsCommand,
            MF_BYCOMMAND | (HasTraceFlag(hoverTrace_, kCrossPoints) ? MF_CHECKED : MF_UNCHECKED));
    } else {
        resource = kDisplayMenu;
        menuCursor_ = -1;
        appendItem(menu, kNewMathChannel, "&New math channel...");
        appendItem(menu, kLoadChannel, "&Load Channel...\tCtrl+O");
        appendSeparator(menu);
        appendItem(menu, kArrangeTracesCommand, "&Arrange Traces");
        appendSeparator(menu);
        // New, Load, a separator, Arrange and a separator fill positions 0 to 4. Nothing follows
        // them yet, so each insert here lands at the end, and the items appended afterwards come
        // below the channels.
        UINT position = 5;
        UINT k = 0;
        for (VTChannel* c : MenuChannels(false)) {
            // Hidden traces are listed too, unchecked, since this menu is where they can be shown
            // again.
            const bool visible = FindTrace(c)->IsVisible();
            menu.InsertMenu(position++, MF_BYPOSITION | MF_STRING | (visible ? MF_CHECKED : 0),
                            kChannelItemFirst + k++, c->GetName().c_str());
        }
        // With no channel listed, the separator above already closes the group and a second one
        // would double it; a new math channel is then greyed as well.
        if (k != 0)
            menu.InsertMenu(position++, MF_BYPOSITION | MF_SEPARATOR);
        else
            menu.EnableMenuItem(kNewMathChannel, MF_BYCOMMAND | MF_GRAYED);
        appendItem(menu, kGrid, "&Grid");
        appendItem(menu, kZeroLine, "&Zero Line");
        appendItem(menu, kTriggerLine, "&Trigger Line");
        appendSeparator(menu);
        appendItem(menu, kLeftBar, "L&eft Bar");
        appendItem(menu, kStatusBar, "Status &Bar");
        appendSeparator(menu);
        auto* colour = new CMenu;
        colour->CreatePopupMenu();
        appendItem(*colour, kBackgroundColour, "Background...");
        appendItem(*colour, kGridColour, "Grid...");
        menu.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(colour->m_hMenu), "Color");
        appendSeparator(menu);
        appendItem(menu, kFullScreen, "F&ull Screen");
    }
    // What every menu shows of the frames and the display's flags.
    const auto check = [&menu](UINT id, bool on) {
        // Applied to each of the three menus, though the ids belong to the display menu; in the
        // other two there is no such item to mark.
        menu.CheckMenuItem(id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    };
    check(kFullScreen, VTGetViewLinks().mainFrame->IsFullScreen());
    check(kLeftBar, VTGetViewLinks().leftBar->IsShown(this));
    check(kStatusBar, VTGetViewLinks().statusBar->IsShown(this));
    check(kGrid, gridVisible_ != 0);
    check(kZeroLine, zeroLines_ != 0);
    check(kTriggerLine, triggerLines_ != 0);
    // Runs after the menu is filled because items can be greyed only once they exist.
    if (ViewKind() == Kind::Decimated) {
        menu.EnableMenuItem(kNewMathChannel, MF_BYCOMMAND | MF_GRAYED);
        menu.EnableMenuItem(kLoadChannel, MF_BYCOMMAND | MF_GRAYED);
    }
    return resource;
}

void VTDisplay::OnContextMenu(CWnd*, POINT screen) {
    if (widget() == nullptr)
        return;
    // The hit test needs client coordinates, while TrackPopupMenu below takes the original screen
    // point.
    const QPoint local = widget()->mapFromGlobal(QPoint(screen.x, screen.y));
    CMenu menu;
    if (BuildContextMenu(POINT{local.x(), local.y()}, menu) == 0)
        return;
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Turns the id back into an index and rebuilds the channel list with the filter the menu used:
// visible traces for a cursor menu, all for the display menu. Id 40002 is the third channel. If
// the list has become shorter in the meantime, an index past its end is dropped.
void VTDisplay::OnChannelItem(UINT id) {
    const size_t k = id - kChannelItemFirst;
    const bool cursorMenu = menuCursor_ == 0 || menuCursor_ == 1;
    const std::vector<VTChannel*> channels = MenuChannels(cursorMenu);
    if (k >= channels.size())
        return;
    VTTrace* trace = FindTrace(channels[k]);
    if (cursorMenu) {
        cursors_[menuCursor_]->SetTrace(trace);
        // Ends the cursor menu's hold, so that a later channel item toggles a trace's visibility
        // instead of moving this cursor.
        menuCursor_ = -1;
    } else {
        if (trace->IsVisible())
            HideTrace(trace);
        else
            ShowTrace(trace);
        VTGetViewLinks().displaysBar->UpdateChannelList(this);
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Saves the channel of the last channel menu to a file and hands that file to the chosen target.
// The target list is read again, so its order must match the one the menu was built from: id 5013
// means index 2.
void VTDisplay::OnSendTo(UINT id) {
    if (menuChannel_ == nullptr)
        return;
    const std::vector<VTSendToEntry> targets = VTSendToEntries();
    const size_t index = id - kSendToFirst;
    if (index >= targets.size())
        return;
    const std::string path = VTSendToPath(menuChannel_->GetName());
    // The file must exist before it can be sent, so a failed save ends the command here.
    if (!menuChannel_->SaveToSignalFile(path, true, false, false))
        return;
    std::string error;
    if (!VTSendFileTo(targets[index], path, &error))
        if (!error.empty())
            zarn::ui::messageBox(nullptr, QString::fromStdString(error), "Velotrace",
                                 MB_OK | MB_ICONEXCLAMATION);
}
