#pragma once
// The frames and views of a system document that do not exist yet: plain child frames and
// a view that shows the system's name and capture state, for the decimated display and the
// FFT view. They keep the names the document templates use, so the templates stay as they
// will be. The time-domain display is the views' VTDisplay.

#include "platform/ui/core/docview.h"
#include "scope/app/model/system_links.h"

class VTChildFrm : public CMDIChildWnd {};
class VTAxChildFrm : public CMDIChildWnd {};

// A view of a system that draws only its title.
class VTPlaceholderView : public CView, public VTViewLink {
public:
    explicit VTPlaceholderView(Kind kind) : kind_(kind) {}
    Kind ViewKind() const override { return kind_; }
    bool HasWindow() const override { return m_hWnd != nullptr; }
    void CollectStages(std::vector<IDirectZarnBuffer*>&) override {}
    void RedrawNow() override;
    void CloseFrame() override;
    void OnDraw(CDC* dc) override;
    // Every hint of the system (a capture started or stopped, a restore) repaints the view.
    void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* hintObject) override;
    void OnSystemUpdate(int32_t hint, VTObject* object) override;

private:
    Kind kind_;
};

class VTDecDisplay : public VTPlaceholderView {
public:
    VTDecDisplay() : VTPlaceholderView(Kind::Decimated) {}
};
class VTAxView : public VTPlaceholderView {
public:
    VTAxView() : VTPlaceholderView(Kind::Fft) {}
};
