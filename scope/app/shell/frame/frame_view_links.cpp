/*
 * Passes calls from the time-domain and FFT views on to the main frame and to the status bars of
 * the FFT frames. One install call puts three link objects into the views' shared link tables, and
 * the views then call through them. The objects hold no window: each call looks up its target
 * again and does nothing, or returns null or false, when the target is absent. The links can
 * therefore be installed before the frame exists.
 */
#include "scope/app/shell/frame/frame_view_links.h"

#include "platform/ui/core/winapp.h"
#include "scope/app/shell/frame/vt_main_frame.h"
#include "scope/app/shell/frame/watch_bar.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

namespace {

// The cast gives null when there is no main window or it is of another class, and the callers test
// for that.
VTMainFrame* mainFrame() {
    return dynamic_cast<VTMainFrame*>(AfxGetMainWnd());
}

// The command takes the frame's normal message route, so it acts as the menu's tile command does,
// and SendMessage returns only once it is handled.
void tileVertically() {
    if (VTMainFrame* frame = mainFrame())
        frame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_VERT, 0);
}

// The display's services of the main frame.
class DisplayMainFrameLink : public VTMainFrameLink {
public:
    void ViewActivated(VTView* view) override {
        if (VTMainFrame* frame = mainFrame())
            frame->OnViewActivated(view);
    }
    void FillSuperResCombo() override {
        if (VTMainFrame* frame = mainFrame())
            frame->FillSuperResCombo();
    }
    void RefreshInfoView() override {
        if (VTMainFrame* frame = mainFrame())
            frame->RefreshInfoView();
    }
    void SetInfoViewValue(uint32_t value) override {
        if (VTMainFrame* frame = mainFrame())
            frame->SetInfoViewValue(value);
    }
    void RemoveWatchedView(VTView* view) override {
        VTMainFrame* frame = mainFrame();
        // The bar is told the view by its window handle, so this must be called while the view
        // still has its window.
        if (frame != nullptr && view != nullptr && frame->InfoViewBar() != nullptr)
            frame->InfoViewBar()->RemoveView(view->m_hWnd);
    }
    void TileVertically() override { tileVertically(); }
    VTDisplay* ActiveDisplay() const override {
        VTMainFrame* frame = mainFrame();
        return frame != nullptr ? dynamic_cast<VTDisplay*>(frame->FindActiveDisplay()) : nullptr;
    }
    bool IsFullScreen() const override {
        VTMainFrame* frame = mainFrame();
        return frame != nullptr && frame->IsFullScreen();
    }
};

// The FFT view's services of the main frame.
class FftMainFrameLink : public VTFftMainFrameLink {
public:
    void ViewActivated(VTAxView* view) override {
        if (VTMainFrame* frame = mainFrame())
            frame->OnViewActivated(view);
    }
    void SetInfoViewValue(uint32_t value) override {
        if (VTMainFrame* frame = mainFrame())
            frame->SetInfoViewValue(value);
    }
    bool ActiveChildIsFft() const override {
        VTMainFrame* frame = mainFrame();
        // The class of the child frame decides, not that of the view in it.
        return frame != nullptr && dynamic_cast<VTAxChildFrm*>(frame->MDIGetActive()) != nullptr;
    }
    void TileVertically() override { tileVertically(); }
};

// The span and centre of an FFT view as its frame's status bar reads them.
class FftSpan : public VTSpanSource {
public:
    explicit FftSpan(VTAxView& view) : view_(view) {}
    double HorizontalSpan() const override { return view_.GetHorizontalSpan(); }
    double HorizontalCenter() const override { return view_.GetHorizontalCenter(); }

private:
    VTAxView& view_;
};

// The status bar of the FFT view's child frame.
class FftStatusBarLink : public VTFftStatusBarLink {
public:
    void SetBackgroundColor(VTAxView* view, uint32_t colour) override {
        if (CAxStatusBar* bar = barOf(view))
            bar->SetBackgroundColor(colour);
    }
    void UpdateSpanAndCenter(VTAxView* view) override {
        if (CAxStatusBar* bar = barOf(view)) {
            // The span lives on the stack, so the bar must read it during the call and not keep
            // the pointer.
            FftSpan span(*view);
            bar->UpdateSpanAndCenter(&span);
        }
    }
    void SetCursorReadout(VTAxView* view, int index, uint32_t colour, double position,
                          double value) override {
        if (CAxStatusBar* bar = barOf(view))
            bar->SetCursorReadout(index, colour, position, value);
    }

private:
    // A null view, or one whose parent frame is not a VTAxChildFrm, has no bar, and the callers
    // then drop the request.
    static CAxStatusBar* barOf(VTAxView* view) {
        auto* frame =
            view != nullptr ? dynamic_cast<VTAxChildFrm*>(view->GetParentFrame()) : nullptr;
        return frame != nullptr ? frame->StatusBar() : nullptr;
    }
};

} // namespace

void VTInstallMainFrameLinks() {
    // The link tables store raw pointers, so the objects have to be static to outlive this call. A
    // second install stores the same addresses again.
    static DisplayMainFrameLink display;
    static FftMainFrameLink fft;
    static FftStatusBarLink fftStatus;
    VTGetViewLinks().mainFrame = &display;
    VTGetFftViewLinks().mainFrame = &fft;
    VTGetFftViewLinks().statusBar = &fftStatus;
}
