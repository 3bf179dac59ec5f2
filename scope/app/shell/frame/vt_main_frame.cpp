/*
 * Runs the application's main window, from building its bars to ending the program. OnCreate
 * brings up the menu, tool bars, status bar and four side bars, then publishes a bars link in the
 * global system links, through which the systems' code reaches this frame's bars. Activation,
 * titles, fft windows, dropped files and the SuperRes combo all start from the active MDI child
 * and the document behind its view. The program can end in two ways: OnClose stops each
 * acquisition thread with a limited wait and retries through a posted WM_CLOSE, while EndSession
 * saves the state through the session messages and then skips that work.
 */
#include "scope/app/shell/frame/vt_main_frame.h"

#include "platform/registry/registry.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/preview_view.h"
#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/pages/card_general_page.h"
#include "scope/app/dialogs/pages/fft_trace_page.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/frame/frame_app.h"
#include "scope/app/shell/frame/frame_bars.h"
#include "scope/app/shell/frame/frame_resources.h"
#include "scope/app/shell/frame/frame_rules.h"
#include "scope/app/shell/frame/session_end.h"
#include "scope/app/shell/frame/systems_bar.h"
#include "scope/app/shell/frame/tab_controls.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/util/signal_file_query.h"
#include "scope/app/util/version_texts.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>

using namespace vtframe;

namespace {
// SaveBarState and LoadBarState share this key; the layout is a single binary value named "Layout"
// below it.
constexpr const char* kBarStateKey = "Software\\Zarn\\Velotrace\\Bar State";

// The bars as the systems see them.
class VTFrameBars : public VTBarsLink {
public:
    // The frame is borrowed, not owned. Its bars come and go at different times during creation
    // and destruction, so each call checks that the bar it needs is there.
    explicit VTFrameBars(VTMainFrame* frame) : frame_(frame) {}
    // Returns true only when the systems bar really made a bar for the system; the channel bars
    // and the combo are served only after that.
    bool AddSystem(VTSystem* system) override {
        bool added =
            frame_->SystemsBar() != nullptr && frame_->SystemsBar()->AddSystem(system) != nullptr;
        if (added && frame_->BarLinks() != nullptr)
            frame_->BarLinks()->GiveChannelBars(system);
        // The combo was filled before any card was there; the first card fills it.
        if (added && frame_->SuperResCombo() != nullptr && frame_->SuperResCombo()->GetCount() == 0)
            frame_->FillSuperResCombo();
        return added;
    }
    void RemoveSystem(VTSystem* system) override {
        if (frame_->SystemsBar() != nullptr)
            frame_->SystemsBar()->RemoveSystem(system);
    }
    // A system without a bar is passed over, so this may be called before AddSystem or after
    // RemoveSystem.
    void UpdatePages(VTSystem* system) override {
        if (VTSystemPrprtBar* bar =
                frame_->SystemsBar() != nullptr ? frame_->SystemsBar()->BarOf(system) : nullptr)
            bar->UpdatePages();
    }
    // The frame's power command (Ctrl+Alt+P) shows or hides the power control of the card
    // page in the system's bar.
    void TogglePowerControl(VTSystem* system) override {
        // A missing systems bar, a missing system bar and a card page of another type all end as a
        // null page here, and the command then does nothing.
        VTSystemPrprtBar* bar =
            frame_->SystemsBar() != nullptr ? frame_->SystemsBar()->BarOf(system) : nullptr;
        if (auto* page = bar != nullptr ? dynamic_cast<velotrace::pages::VTCardGeneralPrprtDlg*>(
                                              bar->CardPage())
                                        : nullptr)
            page->TogglePowerControl();
    }
    VTChannelPage* CreateChannelBar(VTChannel* channel) override {
        return frame_->BarLinks() != nullptr ? frame_->BarLinks()->CreateChannelBar(channel)
                                             : nullptr;
    }
    // Without the bar links there is nobody to hand the page to, so it is deleted here. The caller
    // must treat the pointer as gone after this call.
    void RemoveChannelBar(VTChannelPage* page) override {
        if (frame_->BarLinks() != nullptr)
            frame_->BarLinks()->RemoveChannelBar(page);
        else
            delete page;
    }
    void ShowView(CView* view) override {
        if (frame_->BarLinks() != nullptr)
            frame_->BarLinks()->ShowView(view);
    }
    void RemoveWatch(VTChannel* channel) override {
        if (frame_->InfoViewBar() != nullptr)
            frame_->InfoViewBar()->RemoveChannel(channel);
    }

private:
    VTMainFrame* frame_;
};

// One link object per frame, held by pointer so that its address stays the same while
// VTGetSystemLinks().Bars refers to it. The frame's destructor clears that reference before it
// erases the entry.
std::map<const VTMainFrame*, std::unique_ptr<VTFrameBars>>& barsLinks() {
    static std::map<const VTMainFrame*, std::unique_ptr<VTFrameBars>> links;
    return links;
}

// Joins a system's acquisition thread on a helper, so the frame can wait for it with a
// limit and try again later.
struct ThreadJoin {
    // Shared, because the helper thread keeps its own reference and sets the event after the
    // acquisition thread has ended.
    std::shared_ptr<zarn::sync::Event> done = std::make_shared<zarn::sync::Event>(true, false);
    // Joinable means that an earlier close attempt has already started waiting. It must be joined
    // before the entry is erased, as destroying a joinable std::thread terminates the program.
    std::thread helper;
};
// Entries live across calls of OnClose: one whose wait ran out stays here, and the next attempt
// picks up the same helper.
std::map<VTSystem*, ThreadJoin>& joins() {
    static std::map<VTSystem*, ThreadJoin> j;
    return j;
}

// The logo: the maker's word in a small box, and its mask.
QImage logoImage(bool mask) {
    QImage image(44, 14, QImage::Format_RGB32);
    image.fill(mask ? Qt::black : QColor(0, 0, 128));
    QPainter p(&image);
    QFont f("Sans");
    // A pixel size rather than a point size, so the word keeps to the fixed 14-pixel height of the
    // image.
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(mask ? Qt::black : QColor(255, 255, 255));
    p.drawText(image.rect(), Qt::AlignCenter, "Zarn");
    return image;
}

// Calls `changed` after each size or state change of the watched window.
class SizeWatch : public QObject {
public:
    // The watched window becomes the parent, so Qt deletes the watch with the window unless the
    // frame's destructor has done so before.
    SizeWatch(QWidget* window, std::function<void()> changed)
        : QObject(window), changed_(std::move(changed)) {
        window->installEventFilter(this);
    }
    // Returning false lets the event go on to the window; the watch only listens.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::WindowStateChange)
            changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

// A null view gives false as well, since the cast of a null pointer is null, so callers need no
// check of their own.
bool isDisplay(CView* v) {
    auto* link = dynamic_cast<VTViewLink*>(v);
    return link != nullptr && link->ViewKind() == VTViewLink::Kind::TimeDomain;
}
} // namespace

// Only the menu bar, info bar and tool bar manager exist from here on. The systems, displays and
// channels bars stay null until OnCreate, which is why so many methods test for them.
VTMainFrame::VTMainFrame()
    : menuBar_(std::make_unique<VTMenuBar>()), infoBar_(std::make_unique<VTWatchControlBar>()),
      toolBars_(std::make_unique<SECToolBarManager>(this)) {
    registerFrameResources();
    onMessage(WM_INFOVIEW_FORWARD, &VTMainFrame::onInfoViewForward);
    onMessage(WM_DEEP_MEMORY_MODE, &VTMainFrame::onDeepMemoryMode);
    onMessage(WM_DEEP_MEMORY_FIT, &VTMainFrame::onDeepMemoryFit);
    onMessage(WM_CAPTURE_DONE, &VTMainFrame::onCaptureDone);
    onControl(CBN_SELCHANGE, IDC_SUPERRES_COMBO, &VTMainFrame::onSuperResSelChange);
    registerCommands();
}

// The global links are cleared only where they still point to this frame or its own bars link, so
// another frame that has registered itself keeps its entry.
VTMainFrame::~VTMainFrame() {
    VTSystemLinks& links = VTGetSystemLinks();
    if (links.Frame == this)
        links.Frame = nullptr;
    auto own = barsLinks().find(this);
    if (own != barsLinks().end()) {
        if (links.Bars == own->second.get())
            links.Bars = nullptr;
        barsLinks().erase(own);
    }
    // The window's widget may outlive the frame until Qt deletes it.
    delete sizeWatch_.data();
    // The bar links were built over the channels and displays bars, so they go before both.
    barLinks_.reset();
    channelsBar_.reset();
    systemsBar_.reset();
    displaysBar_.reset();
    menuBar_.reset();
    toolBars_.reset();
    infoBar_.reset();
    // Waits left over from an unfinished close are completed here. This blocks until those
    // acquisition threads have ended.
    for (auto& [system, join] : joins()) {
        if (join.helper.joinable())
            join.helper.join();
    }
    joins().clear();
}

// Returning -1 makes the window's creation fail, so each bar that can't be created ends the whole
// start. The order matters: bars are created first, then linked, docked and published, and the
// saved layout comes last.
int VTMainFrame::OnCreate(CREATESTRUCT* cs) {
    if (SECMDIFrameWnd::OnCreate(cs) == -1)
        return -1;
    EnableDocking(CBRS_ALIGN_ANY);
    if (!menuBar_->LoadMenu(this, IDR_MAINFRAME))
        return -1;
    menuBar_->SetBarStyle(menuBar_->barStyle() | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);

    toolBars_->EnableCoolLook(TRUE, 0x300);
    toolBars_->SetButtonMap({{ID_SUPERRES_BUTTON, IDC_SUPERRES_COMBO, CBS_DROPDOWNLIST, 70, 800}});
    toolBars_->DefineDefaultToolBar(AFX_IDW_TOOLBAR_ID, "MAINFRAME",
                                    {kToolBarButtons.begin(), kToolBarButtons.end()},
                                    CBRS_ALIGN_ANY, AFX_IDW_DOCKBAR_TOP);
    if (!toolBars_->LoadToolBarResource())
        return -1;
    // The first tool bar that holds the combo wins. The pointer is borrowed from that tool bar,
    // and stays null if none has the combo.
    for (const auto& bar : toolBars_->toolBars()) {
        if (auto* combo = dynamic_cast<CComboBox*>(bar->mappedControl(IDC_SUPERRES_COMBO))) {
            superRes_ = combo;
            break;
        }
    }
    FillSuperResCombo();
    // The combo stays disabled until ToggleSuperRes switches the mode on for the active system.
    if (superRes_ != nullptr)
        superRes_->EnableWindow(FALSE);

    const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                               ID_INDICATOR_SCRL};
    if (!statusBar_.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP,
                           IDW_STATUS_BAR) ||
        !statusBar_.SetIndicators(indicators, 4))
        return -1;

    systemsBar_ = std::make_unique<VTSystemsPrprtBar>();
    if (!systemsBar_->Create(this))
        return -1;
    // Must be set before the title is updated, because CaptionText falls back to a plain name
    // while it is empty.
    FrameTitle = GetFileVersionText(true);
    OnUpdateFrameTitle();
    displaysBar_ = std::make_unique<velotrace::dialogs::VTDisplaysPrprtBar>();
    if (!displaysBar_->Create(this))
        return -1;
    channelsBar_ = std::make_unique<velotrace::dialogs::VTChannelsPrprtBar>();
    if (!channelsBar_->Create(this))
        return -1;
    // Takes both bars by reference, so they have to exist by now and must not be replaced while
    // the links live.
    barLinks_ = std::make_unique<VTFrameBarLinks>(*channelsBar_, *displaysBar_);
    barLinks_->RouteViewActivation(*this);
    for (SECControlBar* bar : {static_cast<SECControlBar*>(systemsBar_.get()),
                               static_cast<SECControlBar*>(displaysBar_.get()),
                               static_cast<SECControlBar*>(channelsBar_.get())})
        bar->EnableDocking(CBRS_ALIGN_ANY);

    if (!infoBar_->Create(this, "Info View",
                          WS_VISIBLE | CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT | CBRS_TOOLTIPS |
                              CBRS_SIZE_DYNAMIC,
                          0xF11, IDW_INFO_VIEW))
        return -1;
    infoBar_->EnableDocking(CBRS_ALIGN_ANY);

    // Counts from 0 to 3, so the bars get consecutive places on the left dock bar in the order of
    // the list.
    int position = 0;
    for (SECControlBar* bar : {static_cast<SECControlBar*>(systemsBar_.get()),
                               static_cast<SECControlBar*>(displaysBar_.get()),
                               static_cast<SECControlBar*>(channelsBar_.get()),
                               static_cast<SECControlBar*>(infoBar_.get())})
        DockControlBarEx(bar, AFX_IDW_DOCKBAR_LEFT, 0, position++, 1.0f, 150);

    // Published only now that the bars exist, since systems may call through this link as soon as
    // it is set.
    auto& link = barsLinks()[this];
    link = std::make_unique<VTFrameBars>(this);
    VTGetSystemLinks().Bars = link.get();
    buildLogo();
    // Applied over the default docking above. When no layout has been saved it returns false and
    // the defaults simply stay.
    LoadBarState();
    // Created last, so that a session end finds a complete frame to work on.
    sessionEnd_ = std::make_unique<VTSessionEnd>([this] { EndSession(); });
    return 0;
}

// ---- Finding things

VTSystem* VTMainFrame::GetActiveSystem() const {
    // Null when there is no child window, when the child has no view, or when the view's document
    // is not a system.
    CMDIChildWnd* child = MDIGetActive();
    CView* view = child != nullptr ? child->GetActiveView() : nullptr;
    return view != nullptr ? dynamic_cast<VTSystem*>(view->GetDocument()) : nullptr;
}

CView* VTMainFrame::FindActiveDisplay() const {
    // The active view wins if it is a display. Otherwise, say with an fft view active, the first
    // display among the views of the active system is taken.
    CView* active = GetActiveView();
    if (isDisplay(active))
        return active;
    if (VTSystem* system = GetActiveSystem()) {
        for (CView* v : system->views()) {
            if (isDisplay(v))
                return v;
        }
    }
    return nullptr;
}

SECCustomToolBar* VTMainFrame::FindToolBar() const {
    return toolBars_ != nullptr && !toolBars_->toolBars().empty()
               ? toolBars_->toolBars().front().get()
               : nullptr;
}

bool VTMainFrame::ActivateSystemWindow(const std::string& cardName) {
    CMDIChildWnd* child = systemWindow(cardName);
    if (child == nullptr)
        return false;
    MDIActivate(child);
    return true;
}

// The next display window of the system from the active one on, or null.
CMDIChildWnd* VTMainFrame::systemWindow(const std::string& cardName) const {
    CMDIChildWnd* start = MDIGetActive();
    if (start == nullptr || cardName.empty())
        return nullptr;
    std::vector<CMDIChildWnd*> all = children();
    auto at = std::find(all.begin(), all.end(), start);
    // The search starts at the active window and wraps round: with four children and the active
    // one at index 2, the order is 2, 3, 0, 1. An active window that already shows the card is
    // therefore found first.
    size_t first = at == all.end() ? 0 : size_t(at - all.begin());
    for (size_t i = 0; i < all.size(); ++i) {
        CMDIChildWnd* child = all[(first + i) % all.size()];
        CView* view = child->GetActiveView();
        auto* system = view != nullptr ? dynamic_cast<VTSystem*>(view->GetDocument()) : nullptr;
        if (isDisplay(view) && system != nullptr && system->GetCardName() == cardName)
            return child;
    }
    return nullptr;
}

// An empty card name means the active window, which then needs no activation. Returns the new
// view, or null after telling the user that the command failed.
CView* VTMainFrame::NewFftViewFor(const std::string& cardName) {
    VTApplication* app = vtFrameApp();
    // The system's own window, not the active one read back after activating it: activation
    // may not take while the main window is not the active window.
    CMDIChildWnd* child = cardName.empty() ? MDIGetActive() : systemWindow(cardName);
    if (child != nullptr && !cardName.empty())
        MDIActivate(child);
    if (app != nullptr && child != nullptr && child->GetActiveDocument() != nullptr) {
        if (CDocTemplate* fft = app->FftTemplate()) {
            CDocument* doc = child->GetActiveDocument();
            // The new window shows the same document as the child it was made from, so both views
            // work on one system.
            if (CFrameWnd* frame = fft->CreateNewFrame(doc, child)) {
                fft->InitialUpdateFrame(frame, doc, TRUE);
                CView* view = frame->GetActiveView();
                auto* link = dynamic_cast<VTViewLink*>(view);
                if (link != nullptr && link->ViewKind() == VTViewLink::Kind::Fft) {
                    SendMessage(WM_COMMAND, ID_WINDOW_TILE_VERT, 0);
                    return view;
                }
            }
        }
    }
    // Each step that didn't succeed above falls through to here, so the user gets one message
    // whatever the cause.
    commandFailed();
    return nullptr;
}

void VTMainFrame::NewFftView(const std::string& cardName) {
    NewFftViewFor(cardName);
}

void VTMainFrame::commandFailed() {
    AfxMessageBox(IDS_COMMAND_FAILED, MB_OK);
}

// ---- Bars

void VTMainFrame::RepaintInfoView() {
    if (infoBar_ != nullptr)
        infoBar_->RepaintTree();
}

void VTMainFrame::SetInfoViewValue(uint32_t value) {
    infoViewValue_ = value;
    // Asked from inside a view's paint: the tree is painted after it, not within.
    if (infoBar_ != nullptr && infoBar_->Tree().m_hWnd != nullptr && !infoBar_->Tree().IsEmpty())
        infoBar_->Tree().tree()->viewport()->update();
}

void VTMainFrame::RefreshInfoView() {
    // The request goes to the info bar's own window, so nothing is sent until that window exists.
    if (infoBar_ != nullptr && infoBar_->m_hWnd != nullptr)
        infoBar_->SendMessage(WM_COMMAND, ID_REBUILD_INFO, 0);
}

// Keeps the side bars in step with the views: the system's bar is selected first, then the view's
// tab. A null view skips the system but is still passed to SelectViewTab.
void VTMainFrame::OnViewActivated(CView* view) {
    auto* system = view != nullptr ? dynamic_cast<VTSystem*>(view->GetDocument()) : nullptr;
    if (system != nullptr && systemsBar_ != nullptr)
        systemsBar_->SelectSystem(systemsBar_->BarOf(system));
    if (barLinks_ != nullptr)
        barLinks_->SelectViewTab(view);
}

std::string VTMainFrame::CaptionText() const {
    std::string caption = FrameTitle.empty() ? std::string("Velotrace") : FrameTitle;
    CMDIChildWnd* child = MDIGetActive();
    CDocument* doc = child != nullptr ? child->GetActiveDocument() : nullptr;
    // The document is named only for a child that isn't maximized: with the title "Velotrace" and
    // a document "Run1" the caption is "Velotrace - Run1", and just "Velotrace" once the child is
    // maximized.
    const bool maximized =
        child != nullptr && child->widget() != nullptr && child->widget()->isMaximized();
    if (doc != nullptr && !maximized && !doc->GetTitle().empty())
        caption += " - " + doc->GetTitle();
    return caption;
}

void VTMainFrame::OnUpdateFrameTitle() {
    // Set only when it changes: the MDI area decorates the caption of a maximized child.
    const std::string caption = CaptionText();
    if (caption == caption_)
        return;
    caption_ = caption;
    SetWindowText(caption.c_str());
    // Has to follow SetWindowText, because the logo's room is worked out from the width of the
    // window's current title.
    placeLogo();
}

void VTMainFrame::OnUpdateFrameUI() {
    SECMDIFrameWnd::OnUpdateFrameUI();
    OnUpdateFrameTitle();
    if (barLinks_ != nullptr) {
        // The option is handed over on each update, so a change of it reaches the tabs without a
        // separate notice.
        if (VTApplication* app = vtFrameApp())
            barLinks_->SetSmartTab(app->Options.SmartTab);
        barLinks_->UpdateViewTitles(*this);
    }
    for (SECControlBar* bar : controlBars())
        bar->OnUpdateCmdUI(this, TRUE);
}

void VTMainFrame::ToggleFullScreen() {
    // Takes the focus to the frame first, so that it doesn't stay in a bar about to be hidden.
    SetFocus();
    // The order ties each bar to its slot in savedVisible_, and index 3, the info bar, gets
    // special treatment below.
    SECControlBar* bars[4] = {channelsBar_.get(), systemsBar_.get(), displaysBar_.get(),
                              infoBar_.get()};
    if (!fullScreen_) {
        for (int i = 0; i < 4; ++i) {
            // Visibility is recorded for each bar, even one that is kept, because leaving full
            // screen restores all four from these values.
            savedVisible_[i] = bars[i] != nullptr && bars[i]->IsVisible();
            // The info bar stays on screen while its tree has entries, so watched values can still
            // be read in full screen.
            bool keep = i == 3 && !infoBar_->Tree().IsEmpty();
            if (savedVisible_[i] && !keep)
                ShowControlBar(bars[i], FALSE, FALSE);
        }
        ShowWindow(SW_SHOWMAXIMIZED);
        fullScreen_ = true;
    } else {
        for (int i = 0; i < 4; ++i) {
            if (bars[i] != nullptr)
                ShowControlBar(bars[i], savedVisible_[i], FALSE);
        }
        fullScreen_ = false;
    }
    State.FullScreen = fullScreen_;
}

void VTMainFrame::SaveBarState() const {
    QByteArray layout = SaveBarLayout();
    zarn::reg::Registry::instance().setValue(
        zarn::reg::Hive::CurrentUser, kBarStateKey,
        zarn::reg::Value::binary("Layout", std::vector<uint8_t>(layout.begin(), layout.end())));
}

bool VTMainFrame::LoadBarState() {
    // A missing value or one of another type counts as no saved layout, and the bars are left as
    // they are.
    auto value = zarn::reg::Registry::instance().getValue(zarn::reg::Hive::CurrentUser,
                                                          kBarStateKey, "Layout");
    if (!value || value->type != zarn::reg::ValueType::Binary)
        return false;
    return LoadBarLayout(QByteArray(reinterpret_cast<const char*>(value->data.data()),
                                    qsizetype(value->data.size())));
}

void VTMainFrame::buildLogo() {
    // The window manager draws the caption; the logo sits at the menu bar's right end when
    // the caption rule places it.
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(logoImage(false)));
    label->setObjectName("captionLogo");
    menuBar_->setCornerWidget(label);
    logo_ = label;
    // The logo depends on the window's width and state, so it is placed again after each change of
    // either, besides each new caption.
    sizeWatch_ = new SizeWatch(widget(), [this] { placeLogo(); });
    placeLogo();
}

void VTMainFrame::placeLogo() {
    QWidget* w = widget();
    if (logo_ == nullptr || w == nullptr)
        return;
    const QSize size = logo_->pixmap().size();
    // Only whether logoPosition finds a place is used, not the place itself: the label sits in the
    // menu bar's corner and is merely shown or hidden.
    LogoGeometry g{w->width(),
                   w->width(),
                   0,
                   w->width(),
                   20,
                   20,
                   size.width(),
                   size.height(),
                   QFontMetrics(w->font()).horizontalAdvance(w->windowTitle())};
    logo_->setVisible(!w->isMinimized() && logoPosition(g).has_value());
}

// ---- Messages

LRESULT VTMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_QUERYENDSESSION:
        // The frame never objects to the session's end, so EndSession goes straight on to
        // WM_ENDSESSION.
        return TRUE;
    case WM_ENDSESSION:
        // The session ends for good: the application's state as at exit (the systems given
        // back, "AutoRestore" written); a preview goes first, its view goes with the systems.
        if (wParam != 0) {
            ClosePrintPreviews();
            if (VTApplication* app = vtFrameApp())
                app->SaveStateOnExit();
        }
        return 0;
    case WM_FFT_PAGE_RESET:
        velotrace::pages::VTOnFftPageReset(wParam);
        return 0;
    case WM_MDIACTIVATE:
        // The handle of the child comes in wParam; one that belongs to no known window is ignored.
        if (CWnd* child = CWnd::FromHandle(reinterpret_cast<HWND>(wParam)))
            MDIActivate(child);
        return 0;
    default:
        break;
    }
    return SECMDIFrameWnd::WindowProc(msg, wParam, lParam);
}

LRESULT VTMainFrame::onInfoViewForward(WPARAM, LPARAM) {
    if (infoBar_ != nullptr && infoBar_->m_hWnd != nullptr)
        infoBar_->SendMessage(WM_INFOVIEW_FORWARD, 0, 0);
    return 0;
}

LRESULT VTMainFrame::onDeepMemoryMode(WPARAM, LPARAM lParam) {
    // The sender passes the system's pointer in lParam. Without a card or an active child window
    // the mode can't be changed, and the user is told so.
    auto* system = reinterpret_cast<VTSystem*>(lParam);
    if (system == nullptr || system->Card() == nullptr || MDIGetActive() == nullptr) {
        commandFailed();
        return 0;
    }
    // The card sends this before it changes its flag: the flag is the state before.
    if (system->Card()->IsDeepViewActive())
        system->LeaveDeepMemoryView();
    else
        system->EnterDeepMemoryView();
    return 0;
}

LRESULT VTMainFrame::onDeepMemoryFit(WPARAM, LPARAM) {
    // The decimated display fits its time base itself once it exists.
    return 0;
}

LRESULT VTMainFrame::onCaptureDone(WPARAM index, LPARAM) {
    VTApplication* app = vtFrameApp();
    return app != nullptr ? app->Systems.OnCaptureDone(uint32_t(index)) : 0;
}

// ---- Closing

bool VTMainFrame::ClosePrintPreviews() {
    // Finds the open previews whose view belongs to one of this frame's children, and closes them.
    // The result says whether there were any, which OnClose takes as its sign to leave the frame
    // open.
    const std::vector<CMDIChildWnd*> mine = children();
    std::vector<CPreviewView*> open;
    for (HWND h : TopLevelWindows()) {
        auto* preview = dynamic_cast<CPreviewView*>(CWnd::FromHandle(h));
        CView* view = preview != nullptr && preview->isOpen() ? preview->previewedView() : nullptr;
        CFrameWnd* child =
            view != nullptr && IsWindow(view->m_hWnd) ? view->GetParentFrame() : nullptr;
        if (child != nullptr && std::find(mine.begin(), mine.end(), child) != mine.end())
            open.push_back(preview);
    }
    // Closed in a second pass, because closing a preview may change the list of top-level windows
    // walked above.
    for (CPreviewView* preview : open)
        preview->OnPreviewClose();
    return !open.empty();
}

void VTMainFrame::EndSession() {
    if (sessionEnded_ || m_hWnd == nullptr)
        return;
    // Set before the messages are sent, so a second call returns at once and an OnClose that
    // arrives later knows the state is already saved.
    sessionEnded_ = true;
    if (!SendMessage(WM_QUERYENDSESSION, 0, 0)) {
        // After a refusal the flag is taken back, so that a later session end is handled again.
        sessionEnded_ = false;
        return;
    }
    // SendMessage returns only after WindowProc has handled the message, so the state is saved and
    // the systems given back before the next step.
    SendMessage(WM_ENDSESSION, TRUE, 0);
    // Inside a modal loop (a dialog, a menu) the code that opened it would go on with the
    // systems gone: the program ends here, as Windows ends it after this message.
    if (QThread::currentThread()->loopLevel() > 1) {
        // _exit runs no destructors and flushes no C streams, so pending output is written out by
        // hand first. The status 0 is what the session end test expects.
        std::fflush(nullptr);
        ::_exit(0);
    }
    // Otherwise the window goes as at the end of a close, once this notification is over.
    HWND self = m_hWnd;
    // Bound to the widget, so the call is dropped if the widget is deleted first; the handle check
    // covers a window closed meanwhile. It calls the base class directly, and so skips the
    // previews and threads of OnClose.
    QTimer::singleShot(0, widget(), [this, self] {
        if (IsWindow(self))
            SECMDIFrameWnd::OnClose();
    });
}

void VTMainFrame::OnClose() {
    // A print preview open over a view is closed instead of the frame.
    if (ClosePrintPreviews())
        return;
    // After the session's end the state is saved and the systems are gone: the window goes.
    if (sessionEnded_) {
        SECMDIFrameWnd::OnClose();
        return;
    }
    // Counts retries too, since a timed-out attempt comes back here through the posted WM_CLOSE.
    ++CloseAttempts;
    VTApplication* app = vtFrameApp();
    if (app != nullptr) {
        app->ShowClosingDialog();
        app->SaveLastConfiguration();
    }
    std::vector<VTSystem*> systems;
    if (app != nullptr)
        systems = app->SystemDocuments();
    for (VTSystem* system : systems) {
        std::thread* thread = system->AcquisitionThread();
        // The stop must be signalled before any waiting, or the thread would have no reason to end
        // within the limit.
        system->SignalThreadStop();
        // Nothing left to wait for: the system has no thread, or it was joined before. On a retry,
        // systems finished in an earlier attempt take this path.
        if (thread == nullptr || !thread->joinable()) {
            if (thread != nullptr)
                system->ForgetThread();
            continue;
        }
        ThreadJoin& join = joins()[system];
        // Only the first attempt starts a helper. A retry finds it joinable and waits on the same
        // event, because a std::thread must not be joined twice.
        if (!join.helper.joinable()) {
            auto done = join.done;
            // The helper uses the thread through a plain pointer, so the system may forget its
            // thread only after the helper has finished.
            join.helper = std::thread([thread, done] {
                thread->join();
                done->set();
            });
        }
        if (zarn::sync::waitOne(*join.done, FrameHooks.ThreadWaitMs).status !=
            zarn::sync::WaitStatus::Signaled) {
            ++CloseRetries;
            // Posted rather than looped, so the message loop runs between attempts and the window
            // stays responsive while the thread winds down.
            PostMessage(WM_CLOSE);
            return;
        }
        // Returns almost at once, as setting the event is the helper's last step. It has to come
        // before the erase, which destroys the helper.
        join.helper.join();
        joins().erase(system);
        system->ForgetThread();
    }
    // Reached only when no acquisition thread is left, and done while the bars still exist to be
    // asked for their layout.
    SaveBarState();
    SECMDIFrameWnd::OnClose();
}

// ---- Dropped files

void VTMainFrame::OnDropFiles(void* drop) {
    SetForegroundWindow();
    VTSystem* system = GetActiveSystem();
    CView* display = FindActiveDisplay();
    // The active view itself must be the display. FindActiveDisplay may return another view of the
    // system, and files dropped then are not loaded.
    if (system != nullptr && display != nullptr && GetActiveView() == display) {
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        bool added = false;
        for (UINT i = 0; i < count; ++i) {
            // The path is taken whole: a cut one would name another file.
            UINT length = DragQueryFile(drop, i, nullptr, 0);
            // The reported length leaves out the closing null: a path of 12 characters gets a
            // buffer of 13 and is cut back to 12 after the call.
            std::string path(size_t(length) + 1, '\0');
            DragQueryFile(drop, i, path.data(), length + 1);
            path.resize(length);
            std::string why;
            // Version 0 means the file can't be used. The reason is shown and the loop goes on, so
            // one bad file doesn't stop the rest.
            if (GetSignalFileVersion(path, &why) == 0) {
                AfxMessageBox(why.c_str(), MB_OK);
                continue;
            }
            auto* channel = new VTChannel(system, path, nullptr);
            // Once added, the channel is the system's. If it has no data or is refused, it is
            // still ours and is deleted below.
            if (channel->HasData() && system->AddChannel(channel, display, true)) {
                added = true;
            } else {
                delete channel;
                AfxMessageBox(IDS_CANNOT_LOAD_CHANNEL, MB_OK);
            }
        }
        // Arranged once after the last file, not after each one.
        if (added)
            if (auto* link = dynamic_cast<VTViewLink*>(display))
                link->ArrangeChannels();
    }
    // Frees the drop handle, also when the files were ignored, so there must be no early return
    // above.
    DragFinish(drop);
}

// ---- SuperRes

VTCard* VTMainFrame::superResCard() const {
    // An active system decides alone, even if it has no card. Only without one does the first open
    // system that has a card stand in.
    if (VTSystem* system = GetActiveSystem())
        return system->Card();
    VTApplication* app = vtFrameApp();
    if (app == nullptr)
        return nullptr;
    for (VTSystem* s : app->SystemDocuments()) {
        if (s->Card() != nullptr)
            return s->Card();
    }
    return nullptr;
}

void VTMainFrame::FillSuperResCombo() {
    VTCard* card = superResCard();
    if (superRes_ == nullptr || card == nullptr)
        return;
    // Cleared only once a card is known, so without one the combo keeps what it had.
    superRes_->ResetContent();
    VTCaptureConfig& config = card->Control().Edited();
    int resolution = int(config.Info().SampleBits);
    SuperResEntries e =
        superResEntries(resolution, int64_t(config.Decimation()), config.Acquisition().SegmentSize);
    std::string format = LoadStringResource(IDS_BITS_FORMAT);
    // Entry i stands for i extra bits and a factor of 1 << i: with 12 sample bits and three
    // entries the combo shows 12, 13 and 14 bits for the factors 1, 2 and 4.
    for (int i = 0; i < e.count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, format.c_str(), resolution + i);
        superRes_->AddString(text);
    }
    if (e.selected >= 0) {
        superRes_->SetCurSel(e.selected);
    } else {
        superRes_->SetCurSel(0);
        // The current decimation matches no entry, so the first is chosen. SetCurSel sends no
        // change notification, so the handler is called by hand to apply the factor.
        onSuperResSelChange();
    }
}

void VTMainFrame::onSuperResSelChange() {
    if (superRes_ == nullptr)
        return;
    int n = superRes_->GetCurSel();
    if (n >= 0) {
        // Entry 3 gives the factor 8. The limit of 30 keeps the shift within a 32-bit int, and
        // select is false because the combo already shows the choice.
        SetSuperResFactor(GetActiveSystem(), 1 << std::min(n, 30), false);
        return;
    }
    // With nothing selected, the combo is set back to the entry for the card's present decimation.
    if (VTCard* card = superResCard())
        superRes_->SetCurSel(superResEntryOf(int64_t(card->Control().Edited().Decimation())));
}

// With select true the combo follows the factor, for callers other than the combo itself. A system
// without a card is left alone.
void VTMainFrame::SetSuperResFactor(VTSystem* system, int32_t factor, bool select) {
    if (system == nullptr || system->Card() == nullptr)
        return;
    system->Card()->SetDecimation(factor);
    if (select && superRes_ != nullptr)
        superRes_->SetCurSel(superResEntryOf(factor));
    refreshCardPages(system);
}

int VTMainFrame::GetSuperResFactor() const {
    int n = superRes_ != nullptr ? superRes_->GetCurSel() : -1;
    // No combo or no selection counts as factor 1, which means no decimation.
    return n < 0 ? 1 : 1 << std::min(n, 30);
}

void VTMainFrame::ToggleSuperRes(VTSystem* system) {
    SetFocus();
    if (system == nullptr || system->Card() == nullptr)
        return;
    VTCard* card = system->Card();
    // There is one combo for all systems, so it is enabled or disabled only when the toggled
    // system is the active one.
    bool active = system == GetActiveSystem();
    int factor = 1;
    if (!card->SuperResMode) {
        if (active && superRes_ != nullptr)
            superRes_->EnableWindow(TRUE);
        card->SuperResMode = true;
        // Switching on takes over the factor the combo shows; switching off keeps the 1 set above
        // and puts the combo back to its first entry.
        factor = GetSuperResFactor();
    } else {
        if (active && superRes_ != nullptr)
            superRes_->EnableWindow(FALSE);
        card->SuperResMode = false;
        if (superRes_ != nullptr)
            superRes_->SetCurSel(0);
    }
    // This field holds the factor and not a number of bits: with entry 2 selected it becomes 4.
    card->SuperResBits = factor;
    card->SetDecimation(factor);
    refreshCardPages(system);
}

void VTMainFrame::refreshCardPages(VTSystem* system) {
    // The card page's sample rates and the depth page's texts follow the factor.
    if (systemsBar_ != nullptr)
        if (VTSystemPrprtBar* bar = systemsBar_->BarOf(system))
            bar->UpdatePages();
}
