// The main frame's command table: capture commands passed to the active system, the
// new-object commands, the bar and window commands, SuperRes and the display shortcuts,
// with their enable rules.

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/model/card.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/frame/frame_app.h"
#include "scope/app/shell/frame/frame_bars.h"
#include "scope/app/shell/frame/frame_rules.h"
#include "scope/app/shell/frame/systems_bar.h"
#include "scope/app/shell/frame/vt_main_frame.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/app/shell/vt_application.h"

#include <QComboBox>
#include <algorithm>

using namespace vtframe;

namespace {
// The Win32 scroll codes for WM_HSCROLL; the trailing underscore keeps the names clear of the
// macros.
constexpr WPARAM SB_PAGELEFT_ = 2, SB_PAGERIGHT_ = 3, SB_LEFT_ = 6, SB_RIGHT_ = 7;

// One row describes one new-object command: kind and pages go to the dialog unchanged, and
// needsSystem makes the command do nothing while no system is active.
struct NewObject {
    UINT id;
    uint32_t kind, pages;
    bool needsSystem;
};
// 0x51 for ID_MATH_AVG_SUB is 0x40 + 0x10 + 1, the kinds of the averaged, sub-channel and math
// rows joined. The ids must stay distinct, since onNewObject runs every row that matches.
constexpr NewObject kNewObjects[] = {
    {ID_MATH, 1, 1, true},           {ID_MATH_AVG_SUB, 0x51, 1, true},
    {ID_SUBCHANNEL, 0x10, 1, false}, {ID_AVERAGED, 0x40, 1, false},
    {ID_FFT, 1, 8, false},           {ID_EXT_MATH, 1, 0x10, false},
    {ID_AUTOSAVE_PLAY, 1, 2, false}, {ID_SPLIT_PLAY, 1, 0x40, false}};

// The cast also yields null for a null view, so no active view and a view without the link both
// count as None.
ActiveView viewKindOf(CView* view) {
    auto* link = dynamic_cast<VTViewLink*>(view);
    if (link == nullptr)
        return ActiveView::None;
    switch (link->ViewKind()) {
    case VTViewLink::Kind::TimeDomain:
        return ActiveView::Scope;
    case VTViewLink::Kind::Decimated:
        return ActiveView::Decimated;
    case VTViewLink::Kind::Fft:
        return ActiveView::Fft;
    }
    return ActiveView::None;
}
} // namespace

// Binds command numbers to their handlers and, separately, to the updates that keep their menu
// items and buttons current. A number may get just one of the two here: ID_RELOAD has a handler
// but no update, ID_LOAD_CHANNEL an update but no handler.
void VTMainFrame::registerCommands() {
    for (UINT id : {ID_ONE_SHOT, ID_CONTINUOUS, ID_STOP, ID_FORCE_TRIGGER, ID_ABORT, ID_RELOAD}) {
        addCommand(id, id, [this](UINT c) { onCapture(c); });
        if (id != ID_RELOAD)
            addUpdate(id, id, [this](CCmdUI* ui) { onUpdateCapture(ui); });
    }
    for (const NewObject& n : kNewObjects)
        addCommand(n.id, n.id, [this](UINT c) { onNewObject(c); });
    onCommand(ID_WAVEFORM_PARAMS, &VTMainFrame::onWaveformParameters);
    onCommand(ID_PREFERENCES, &VTMainFrame::onPreferences);
    onCommand(ID_NEW_DISPLAY, &VTMainFrame::onNewDisplay);
    onCommand(ID_DEEP_ZOOM, &VTMainFrame::onDeepZoom);
    onCommandRange(ID_VIEW_SYSTEMS, ID_VIEW_DISPLAYS, &VTMainFrame::onViewBar);
    onCommandRange(ID_VIEW_INFO, ID_VIEW_TOOLBAR, &VTMainFrame::onViewBar);
    onUpdateCommandUIRange(ID_VIEW_SYSTEMS, ID_VIEW_DISPLAYS, &VTMainFrame::onUpdateViewBar);
    onUpdateCommandUIRange(ID_VIEW_INFO, ID_VIEW_TOOLBAR, &VTMainFrame::onUpdateViewBar);
    onCommand(ID_FULL_SCREEN, &VTMainFrame::onFullScreen);
    onCommand(ID_SUPERRES, &VTMainFrame::onSuperRes);
    onCommand(ID_POWER_CONTROL, &VTMainFrame::onPowerControl);
    onCommandRange(ID_TIMEBASE_DOWN, ID_VSCALE_UP, &VTMainFrame::onTimeBase);
    onCommandRange(ID_SCROLL_START, ID_PAGE_RIGHT, &VTMainFrame::onScroll);
    // Each number in this list needs a case in commandRule; without one, onUpdateRuled would
    // return and change nothing.
    for (UINT id :
         {ID_FULL_SCREEN, ID_AUTOSAVE_SETUP, ID_SPLIT_SAVE, ID_MATH, ID_MATH_AVG_SUB, ID_SUBCHANNEL,
          ID_FFT, ID_EXT_MATH, ID_AVERAGED, ID_AUTOSAVE_PLAY, ID_SPLIT_PLAY, ID_WAVEFORM_PARAMS,
          ID_DEEP_ZOOM, ID_SUPERRES, ID_LOAD_CHANNEL, ID_SAVE_CHANNEL})
        addUpdate(id, id, [this](CCmdUI* ui) { onUpdateRuled(ui); });
}

// The active system is looked up at each call, so the command goes to whichever system is active
// at that moment.
void VTMainFrame::onCapture(UINT id) {
    VTSystem* system = GetActiveSystem();
    if (system == nullptr)
        return;
    switch (id) {
    case ID_ONE_SHOT:
        system->OnOneShot();
        break;
    case ID_CONTINUOUS:
        system->StartContinuous();
        break;
    case ID_STOP:
        system->StopCapture();
        break;
    case ID_FORCE_TRIGGER:
        system->ForceTrigger();
        break;
    case ID_ABORT:
        system->AbortCapture();
        break;
    case ID_RELOAD:
        system->OnReloadFromBoard();
        break;
    default:
        break;
    }
}

// The system itself decides how its capture commands look. With no active system, ui is left
// untouched.
void VTMainFrame::onUpdateCapture(CCmdUI* ui) {
    VTSystem* system = GetActiveSystem();
    if (system == nullptr)
        return;
    switch (ui->m_nID) {
    case ID_ONE_SHOT:
        system->OnUpdateOneShot(ui);
        break;
    case ID_CONTINUOUS:
        system->OnUpdateContinuous(ui);
        break;
    case ID_STOP:
        system->OnUpdateStop(ui);
        break;
    case ID_FORCE_TRIGGER:
        system->OnUpdateForceTrigger(ui);
        break;
    case ID_ABORT:
        system->OnUpdateAbort(ui);
        break;
    default:
        break;
    }
}

// A hook, when set, takes the place of the dialogs link and its result is final. The result is
// also false when there is neither.
bool VTMainFrame::RunNewDialog(uint32_t kind, uint32_t pages) {
    // One dialog at a time: a refused construction does nothing.
    if (FrameHooks.RunNewDialog)
        return FrameHooks.RunNewDialog(kind, pages);
    if (VTDialogsLink* dialogs = VTGetSystemLinks().Dialogs)
        return dialogs->RunNewDialog(kind, pages);
    return false;
}

void VTMainFrame::runNewObject(uint32_t kind, uint32_t pages, bool needsSystem) {
    if (needsSystem && GetActiveSystem() == nullptr)
        return;
    RunNewDialog(kind, pages);
}

void VTMainFrame::onNewObject(UINT id) {
    for (const NewObject& n : kNewObjects) {
        if (n.id == id)
            runNewObject(n.kind, n.pages, n.needsSystem);
    }
}

void VTMainFrame::onWaveformParameters() {
    // The info view opens the parameter page.
    if (infoBar_ != nullptr && infoBar_->m_hWnd != nullptr)
        infoBar_->SendMessage(WM_COMMAND, ID_WAVEFORM_PARAMS, 0);
}

// The buffer size is read before the dialog runs, so that a change can be told afterwards. If it
// changed, and the active system has a card and a depth page in the systems bar, the capture is
// stopped and the card's deep view is checked with the old size.
void VTMainFrame::onPreferences() {
    VTApplication* app = vtFrameApp();
    int64_t before = app != nullptr ? app->Systems.BufferSize() : 0;
    if (FrameHooks.RunPreferences)
        FrameHooks.RunPreferences();
    else if (app != nullptr)
        app->RunPreferences();
    // With the size unchanged the handler ends here and leaves the capture alone.
    if (app == nullptr || app->Systems.BufferSize() == before)
        return;
    VTSystem* system = GetActiveSystem();
    if (system == nullptr || system->Card() == nullptr || systemsBar_ == nullptr ||
        systemsBar_->BarOf(system) == nullptr || systemsBar_->BarOf(system)->DepthPage() == nullptr)
        return;
    system->StopCapture();
    system->Card()->DeepViewCheck(0, 0, before);
}

void VTMainFrame::onNewDisplay() {
    VTSystem* system = VTSystem::GetActive();
    if (system != nullptr && system->FindDecDisplay() != nullptr && !system->IsSwitching()) {
        onDeepZoom();
        return;
    }
    // The new window shows the same document as the active child window and is made by the
    // document's own template. Without a document or a template the command ends.
    CMDIChildWnd* child = MDIGetActive();
    CDocument* doc = child != nullptr ? child->GetActiveDocument() : nullptr;
    if (doc == nullptr || doc->GetDocTemplate() == nullptr)
        return;
    // InitialUpdateFrame gives the new frame's views their first update and, through TRUE, shows
    // the frame.
    if (CFrameWnd* frame = doc->GetDocTemplate()->CreateNewFrame(doc, child))
        doc->GetDocTemplate()->InitialUpdateFrame(frame, doc, TRUE);
}

void VTMainFrame::onDeepZoom() {
    // The decimated display runs its deep-memory zoom once it exists.
}

// Toggles one bar and then records in State which bars are visible. The systems, displays,
// channels and info bars must all exist by then, whichever one was picked, while the tool bar may
// be missing.
void VTMainFrame::onViewBar(UINT id) {
    CWnd* bar = nullptr;
    switch (id) {
    case ID_VIEW_SYSTEMS:
        bar = systemsBar_.get();
        break;
    case ID_VIEW_DISPLAYS:
        bar = displaysBar_.get();
        break;
    case ID_VIEW_CHANNELS:
        bar = channelsBar_.get();
        break;
    case ID_VIEW_INFO:
        bar = infoBar_.get();
        break;
    case ID_VIEW_TOOLBAR:
        bar = FindToolBar();
        break;
    default:
        return;
    }
    if (bar == nullptr || bar->widget() == nullptr)
        return;
    // A hidden bar is shown and a shown one hidden. Only the info view asks for the delayed form
    // of the change.
    ShowControlBar(bar, bar->widget()->isHidden() ? TRUE : FALSE, id == ID_VIEW_INFO);
    State.InfoView = infoBar_->IsVisible();
    State.SystemsCtrl = systemsBar_->IsVisible();
    State.DisplaysCtrl = displaysBar_->IsVisible();
    State.ChannelsCtrl = channelsBar_->IsVisible();
    if (SECCustomToolBar* tb = FindToolBar())
        State.Toolbar = !tb->widget()->isHidden();
}

void VTMainFrame::onUpdateViewBar(CCmdUI* ui) {
    CWnd* bar = nullptr;
    switch (ui->m_nID) {
    case ID_VIEW_SYSTEMS:
        bar = systemsBar_.get();
        break;
    case ID_VIEW_DISPLAYS:
        bar = displaysBar_.get();
        break;
    case ID_VIEW_CHANNELS:
        bar = channelsBar_.get();
        break;
    case ID_VIEW_INFO:
        bar = infoBar_.get();
        break;
    case ID_VIEW_TOOLBAR:
        bar = FindToolBar();
        break;
    default:
        break;
    }
    // The check mark comes from the widget itself and not from State, so it also follows a bar
    // hidden in some other way. A missing bar shows as unchecked.
    ui->SetCheck(bar != nullptr && bar->widget() != nullptr && !bar->widget()->isHidden());
}

void VTMainFrame::onFullScreen() {
    ToggleFullScreen();
}

void VTMainFrame::onSuperRes() {
    ToggleSuperRes(GetActiveSystem());
}

void VTMainFrame::onPowerControl() {
    if (VTSystem* system = GetActiveSystem())
        system->TogglePowerControl();
}

void VTMainFrame::onTimeBase(UINT id) {
    // The time-base buttons live on the display's left bar and take their keys once its page
    // exists; the scale keys press the " All " tab's scale buttons.
    if ((id == ID_VSCALE_DOWN || id == ID_VSCALE_UP) && barLinks_ != nullptr)
        barLinks_->PressCompositeScale(id);
}

void VTMainFrame::onScroll(UINT id) {
    CView* display = FindActiveDisplay();
    if (display == nullptr)
        return;
    if (id == ID_SCROLL_START || id == ID_SCROLL_END) {
        // The jumps to the start and the end work only while the display itself has the focus;
        // paging works without it.
        if (CWnd::GetFocus() != display)
            return;
        display->SendMessage(WM_HSCROLL, id == ID_SCROLL_START ? SB_LEFT_ : SB_RIGHT_, 0);
        return;
    }
    display->SendMessage(WM_HSCROLL, id == ID_PAGE_LEFT ? SB_PAGELEFT_ : SB_PAGERIGHT_, 0);
}

// Collects the state of the active system and view, asks commandRule and applies the answer. Math
// and SuperRes get extra steps in between, as they also change a label and the combo.
void VTMainFrame::onUpdateRuled(CCmdUI* ui) {
    CommandContext c;
    VTSystem* system = GetActiveSystem();
    c.system = system != nullptr;
    c.card = system != nullptr && system->Card() != nullptr;
    c.view = viewKindOf(GetActiveView());
    // c.card implies a system, so testing it first is what keeps the calls through system and its
    // card off null pointers.
    c.superRes = c.card && system->Card()->SuperResMode;
    c.deepContinuous = c.card && system->Card()->IsDeepViewActive() && system->CaptureMode();
    c.canAddDisplay = system == nullptr || system->CanAddDisplay();
    c.fullScreen = fullScreen_;
    CommandState s = commandRule(ui->m_nID, c);
    if (!s.ruled)
        return;
    if (ui->m_nID == ID_MATH && c.system)
        ui->SetText(LoadStringResource(IDS_MATH_SHORT).c_str());
    if (ui->m_nID == ID_SUPERRES && superRes_ != nullptr) {
        // This condition repeats the one for ID_SUPERRES in commandRule, and the two must stay in
        // step. With a card and a view that isn't decimated, the combo is enabled exactly when
        // SuperRes is on; with no system it keeps its state.
        if (c.system && (!c.card || c.view == ActiveView::Decimated))
            superRes_->EnableWindow(FALSE);
        else if (c.system)
            superRes_->EnableWindow(c.superRes);
        // The check follows the combo and replaces the rule's value, so with no system a combo
        // left enabled shows the command as checked.
        s.checked = superRes_->IsWindowEnabled() ? 1 : 0;
    }
    ui->Enable(s.enabled);
    // 0 clears the check mark and 1 sets it, while -1 leaves it as it was.
    if (s.checked >= 0)
        ui->SetCheck(s.checked);
}
