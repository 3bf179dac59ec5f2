// "F&ull Screen" given to a view: the main frame's own toggle, then the view's child frame
// fills the main frame's client area while the main frame shows full screen.

#include "platform/ui/core/docview.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_view.h"

#include <QMdiSubWindow>

namespace {
constexpr UINT kFullScreenCommand = 32937;

// The sub-window of the main frame's client area that holds the view's child frame.
QMdiSubWindow* subWindowOf(CWnd* view) {
    for (QWidget* w = view->widget(); w != nullptr; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}
} // namespace

void VTView::OnFullScreen() {
    CFrameWnd* child = GetParentFrame();
    CFrameWnd* main = nullptr;
    if (auto* mdi = dynamic_cast<CMDIChildWnd*>(child))
        main = mdi->GetMDIFrame();
    if (main == nullptr)
        main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    if (main == nullptr)
        return;
    // The main frame's own handler: its routing would hand the command back to this view.
    main->CWnd::OnCmdMsg(kFullScreenCommand, CN_COMMAND, nullptr);
    if (!VTGetViewLinks().mainFrame->IsFullScreen())
        return;
    if (QMdiSubWindow* sub = subWindowOf(this))
        sub->showMaximized();
    else if (child != nullptr && child != main)
        child->ShowWindow(SW_SHOWMAXIMIZED);
}
