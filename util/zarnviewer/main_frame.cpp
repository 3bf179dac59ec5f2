#include "util/zarnviewer/main_frame.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "util/zarnviewer/application_look.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QPalette>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <functional>

using namespace zarn::zarnviewer;

namespace {

constexpr UINT kToolBarButtons[] = {
    ID_FILE_OPEN, 0, ID_EDIT_CUT,      ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_FILE_PRINT,
    ID_APP_ABOUT, 0, ID_VIEW_CUSTOMIZE};
constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                                ID_INDICATOR_SCRL};

} // namespace

CMainFrame::CMainFrame() {
    onCommandRange(ID_VIEW_APPLOOK_FIRST, ID_VIEW_APPLOOK_LAST, &CMainFrame::OnApplicationLook);
    onUpdateCommandUIRange(ID_VIEW_APPLOOK_FIRST, ID_VIEW_APPLOOK_LAST,
                           &CMainFrame::OnUpdateApplicationLook);
    onCommand(ID_VIEW_CUSTOMIZE, &CMainFrame::OnViewCustomize);
    onCommand(ID_VIEW_STATUS_BAR, &CMainFrame::OnViewStatusBar);
    onUpdateCommandUI(ID_VIEW_STATUS_BAR, &CMainFrame::OnUpdateViewStatusBar);
    onCommand(ID_VIEW_TOOLBAR, &CMainFrame::OnViewToolBar);
    onUpdateCommandUI(ID_VIEW_TOOLBAR, &CMainFrame::OnUpdateViewToolBar);
    onCommand(ID_VIEW_SOURCE_DATA, &CMainFrame::OnViewSourceData);
    onUpdateCommandUI(ID_VIEW_SOURCE_DATA, &CMainFrame::OnUpdateViewSourceData);
    onCommand(ID_FILE_SAVE, &CMainFrame::OnSaveBeep);
    onCommand(ID_FILE_SAVE_AS, &CMainFrame::OnSaveBeep);
    onCommand(ID_FILE_SAVE_COPY_AS, &CMainFrame::OnSaveBeep);
    onCommand(ID_NEXT_PANE, &CMainFrame::OnNextPane);
    onCommand(ID_PREV_PANE, &CMainFrame::OnNextPane);
}

CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate(CREATESTRUCT* cs) {
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    CWinApp* app = AfxGetApp();
    applyLook(app != nullptr ? app->GetProfileInt(kWorkspaceSection, kLookEntry, int(kDefaultLook))
                             : kDefaultLook);
    if (!toolBar_.CreateEx(this) ||
        !toolBar_.SetButtons(kToolBarButtons, int(std::size(kToolBarButtons))))
        return -1;
    if (QToolBar* bar = toolBar_.toolBar()) {
        bar->setWindowTitle(QString::fromStdString(LoadStringResource(IDS_TOOLBAR_STANDARD)));
        bar->setObjectName("Standard");
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    const struct {
        UINT id;
        const char* text;
        QStyle::StandardPixmap icon;
    } buttons[] = {{ID_FILE_OPEN, "Open", QStyle::SP_DialogOpenButton},
                   {ID_EDIT_CUT, "Cut", QStyle::SP_DialogDiscardButton},
                   {ID_EDIT_COPY, "Copy", QStyle::SP_FileIcon},
                   {ID_EDIT_PASTE, "Paste", QStyle::SP_DialogApplyButton},
                   {ID_FILE_PRINT, "Print", QStyle::SP_DriveFDIcon},
                   {ID_APP_ABOUT, "About", QStyle::SP_MessageBoxInformation},
                   {ID_VIEW_CUSTOMIZE, "Customize...", QStyle::SP_FileDialogDetailedView}};
    for (const auto& b : buttons) {
        if (QAction* action = toolBar_.buttonAction(b.id)) {
            action->setText(b.text);
            action->setIcon(QApplication::style()->standardIcon(b.icon));
        }
    }
    if (!statusBar_.Create(this) ||
        !statusBar_.SetIndicators(kIndicators, int(std::size(kIndicators))))
        return -1;
    // The pane is part of the frame: without it there is no frame.
    pane_ = std::make_unique<CSourceDataPane>();
    if (!pane_->CreatePane(this))
        return -1;
    return 0;
}

void CMainFrame::applyLook(UINT id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    applyApplicationLook(id);
    look_ = id;
    if (widget() != nullptr) {
        // Windows that chose their own colours (views, forms) take the look's too; the scope
        // control keeps the colours it is told.
        const QPalette palette = QApplication::palette();
        std::function<void(QWidget*)> repaint = [&](QWidget* w) {
            if (w->objectName() == kScopeSiteName)
                return;
            w->setPalette(palette);
            for (QObject* child : w->children())
                if (auto* c = qobject_cast<QWidget*>(child))
                    repaint(c);
        };
        repaint(widget());
        widget()->update();
    }
    QApplication::restoreOverrideCursor();
}

void CMainFrame::OnApplicationLook(UINT id) {
    applyLook(id);
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kWorkspaceSection, kLookEntry, int(id));
}

void CMainFrame::OnUpdateApplicationLook(CCmdUI* ui) {
    ui->SetRadio(ui->m_nID == look_);
}

void CMainFrame::OnViewCustomize() {
    // Every command of the tool bar is shown again.
    if (QToolBar* bar = toolBar_.toolBar())
        for (QAction* a : bar->actions())
            a->setVisible(true);
}

void CMainFrame::OnViewStatusBar() {
    if (auto* main = qobject_cast<QMainWindow*>(widget()))
        main->statusBar()->setVisible(!main->statusBar()->isVisible());
}

void CMainFrame::OnUpdateViewStatusBar(CCmdUI* ui) {
    auto* main = qobject_cast<QMainWindow*>(widget());
    ui->SetCheck(main != nullptr && main->statusBar()->isVisible());
}

void CMainFrame::OnViewToolBar() {
    if (QToolBar* bar = toolBar_.toolBar())
        bar->setVisible(!bar->isVisible());
}

void CMainFrame::OnUpdateViewToolBar(CCmdUI* ui) {
    QToolBar* bar = toolBar_.toolBar();
    ui->SetCheck(bar != nullptr && bar->isVisible());
}

void CMainFrame::OnViewSourceData() {
    if (QDockWidget* dock = pane_ ? pane_->dock() : nullptr)
        dock->setVisible(!dock->isVisible());
}

void CMainFrame::OnUpdateViewSourceData(CCmdUI* ui) {
    QDockWidget* dock = pane_ ? pane_->dock() : nullptr;
    ui->SetCheck(dock != nullptr && dock->isVisible());
}

void CMainFrame::OnSaveBeep() {
    // Nothing is ever saved.
    MessageBeep(MB_ICONHAND);
}

void CMainFrame::OnNextPane() {
    QWidget* focus = QApplication::focusWidget();
    QDockWidget* dock = pane_ ? pane_->dock() : nullptr;
    if (dock == nullptr)
        return;
    if (focus != nullptr && dock->isAncestorOf(focus)) {
        if (CView* view = GetActiveView())
            view->SetFocus();
    } else if (dock->widget() != nullptr) {
        dock->widget()->setFocus(Qt::OtherFocusReason);
    }
}
