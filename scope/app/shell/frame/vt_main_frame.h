#pragma once
// The one top-level window of Velotrace: a docking MDI frame with the menu bar, the tool bar
// with the SuperRes combo, the status bar, the systems, displays, channels and info-view
// bars and the systems' display windows. The model and the workers post their messages to
// it; its command table is in main_frame_commands.cpp.

#include "platform/ui/docking/docking.h"
#include "scope/app/dialogs/channels_prprt_bar.h"
#include "scope/app/dialogs/displays_prprt_bar.h"
#include "scope/app/model/system_links.h"
#include "scope/app/shell/app_options.h"
#include "scope/app/shell/frame/frame_ids.h"

#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class VTMenuBar;
class VTSystemsPrprtBar;
class VTWatchControlBar;
class VTSystem;
class VTCard;
class VTFrameBarLinks;
class VTSessionEnd;

inline constexpr UINT IDR_VT_MAINFRAME = vtframe::IDR_MAINFRAME;
inline constexpr UINT WM_VT_CAPTURE_DONE = vtframe::WM_CAPTURE_DONE;

class VTMainFrame : public SECMDIFrameWnd, public VTFrameLink {
public:
    VTMainFrame();
    ~VTMainFrame() override;

    int OnCreate(CREATESTRUCT* cs) override;
    void OnClose() override;
    void OnDropFiles(void* drop) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnUpdateFrameUI() override;

    // ---- What other parts call
    VTSystem* GetActiveSystem() const;
    void RepaintInfoView();
    // A view's state word after its redraw: the info view shows the values it watches anew.
    void SetInfoViewValue(uint32_t value);
    uint32_t InfoViewValue() const { return infoViewValue_; }
    void OnViewActivated(CView* view) override;
    void RefreshInfoView() override;
    bool ActivateSystemWindow(const std::string& cardName) override;
    void NewFftView(const std::string& cardName) override;
    CView* NewFftViewFor(const std::string& cardName);
    SECCustomToolBar* FindToolBar() const;
    void FillSuperResCombo();
    void SetSuperResFactor(VTSystem* system, int32_t factor) override {
        SetSuperResFactor(system, factor, true);
    }
    void SetSuperResFactor(VTSystem* system, int32_t factor, bool select);
    int GetSuperResFactor() const;
    void ToggleSuperRes(VTSystem* system);
    CView* FindActiveDisplay() const;
    void ToggleFullScreen();
    bool IsFullScreen() const { return fullScreen_; }
    // The desktop session ends (its manager asks to save, or SIGTERM came): the frame is
    // asked and told as Windows does, the application saves its state as at exit, once,
    // and the program ends.
    void EndSession();
    // Closes the print previews open over the frame's views; false when there was none.
    bool ClosePrintPreviews();

    // ---- The frame as the systems see it
    CWnd* MainWindow() override { return this; }
    CCmdTarget* ActiveDocument() override { return GetActiveDocument(); }
    CFrameWnd* ActiveChildFrame() override { return MDIGetActive(); }
    bool AllowsNewDisplay() const override { return true; }

    // What the configuration saves and restores of the frame.
    VTFrameState State;
    // The frame's title text: the program's short version text ("Velotrace" when the
    // program carries no version record).
    std::string FrameTitle;
    // The caption: the title, and " - " with the active document's title while the active
    // child window is not maximized (a maximized one adds its own name).
    std::string CaptionText() const;
    void OnUpdateFrameTitle();

    // Bars and controls.
    SECStatusBar& StatusBar() { return statusBar_; }
    CComboBox* SuperResCombo() const { return superRes_; }
    VTSystemsPrprtBar* SystemsBar() const { return systemsBar_.get(); }
    VTWatchControlBar* InfoViewBar() const { return infoBar_.get(); }
    velotrace::dialogs::VTDisplaysPrprtBar* DisplaysBar() const { return displaysBar_.get(); }
    velotrace::dialogs::VTChannelsPrprtBar* ChannelsBar() const { return channelsBar_.get(); }
    // The views' links to the two bars; null until the bars exist.
    VTFrameBarLinks* BarLinks() const { return barLinks_.get(); }
    SECToolBarManager* ToolBarManager() const { return toolBars_.get(); }

    // The bars' layout under HKCU "Software\Zarn\Velotrace\Bar State", value "Layout".
    void SaveBarState() const;
    bool LoadBarState();

    // What the frame runs outside itself; tests put their own.
    struct Hooks {
        // The new-object dialog with kind flags and page mask; false when one is open.
        std::function<bool(uint32_t kind, uint32_t pages)> RunNewDialog;
        // The preferences dialog, modal.
        std::function<void()> RunPreferences;
        // The limit a close waits for each acquisition thread.
        uint32_t ThreadWaitMs = 200;
    } FrameHooks;

    // The new-object dialog with kind flags and page mask, modal; false when one is open.
    bool RunNewDialog(uint32_t kind, uint32_t pages);

    // How often the close ran and how often it was posted again (a slow thread).
    int CloseAttempts = 0;
    int CloseRetries = 0;

private:
    uint32_t infoViewValue_ = 0;
    std::string caption_;
    CMDIChildWnd* systemWindow(const std::string& cardName) const;
    LRESULT onInfoViewForward(WPARAM, LPARAM);
    LRESULT onDeepMemoryMode(WPARAM, LPARAM);
    LRESULT onDeepMemoryFit(WPARAM, LPARAM);
    LRESULT onCaptureDone(WPARAM, LPARAM);
    void onSuperResSelChange();
    VTCard* superResCard() const;
    void refreshCardPages(VTSystem* system);
    void buildLogo();
    // Shows the logo where the caption rule places it (after size and title changes).
    void placeLogo();
    void commandFailed();
    void registerCommands();
    void runNewObject(uint32_t kind, uint32_t pages, bool needsSystem);

    // Commands (main_frame_commands.cpp).
    void onCapture(UINT id);
    void onUpdateCapture(CCmdUI* ui);
    void onNewObject(UINT id);
    void onWaveformParameters();
    void onPreferences();
    void onNewDisplay();
    void onDeepZoom();
    void onViewBar(UINT id);
    void onUpdateViewBar(CCmdUI* ui);
    void onFullScreen();
    void onSuperRes();
    void onPowerControl();
    void onTimeBase(UINT id);
    void onScroll(UINT id);
    void onUpdateRuled(CCmdUI* ui);

    std::unique_ptr<VTMenuBar> menuBar_;
    SECStatusBar statusBar_;
    bool savedVisible_[4] = {false, false, false, false};
    bool fullScreen_ = false;
    CComboBox* superRes_ = nullptr;
    std::unique_ptr<velotrace::dialogs::VTChannelsPrprtBar> channelsBar_;
    std::unique_ptr<VTSystemsPrprtBar> systemsBar_;
    std::unique_ptr<velotrace::dialogs::VTDisplaysPrprtBar> displaysBar_;
    std::unique_ptr<VTFrameBarLinks> barLinks_;
    std::unique_ptr<VTWatchControlBar> infoBar_;
    bool superResEnabled_ = true;
    std::unique_ptr<SECToolBarManager> toolBars_;
    bool savedOnClose_ = false;
    std::unique_ptr<VTSessionEnd> sessionEnd_;
    QPointer<QLabel> logo_;
    QPointer<QObject> sizeWatch_;
    bool sessionEnded_ = false;
};
