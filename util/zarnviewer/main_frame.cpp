/*
 * Builds the main window around the view: look, tool bars, status bar and the docked source-data
 * pane. Customising works on one shared state, the set of hidden commands and two parallel lists
 * holding the user bars and their commands. Restoring the settings at start-up and accepting the
 * dialog both go through customize(), which adds bars, applies the hidden set and saves the
 * result. The chosen look is kept in the same settings section. The remaining handlers toggle the
 * visibility of parts of the window and move the focus.
 */
#include "util/zarnviewer/main_frame.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "util/zarnviewer/application_look.h"
#include "util/zarnviewer/customize_dialog.h"
#include "util/zarnviewer/sample_format.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QPalette>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <functional>

using namespace zarn::zarnviewer;

namespace {

// The separator makes the first pane the one for messages; OnCreate writes "Ready" into it.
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
    // Both directions share one handler, since the focus has just two stops, the view and the
    // pane.
    onCommand(ID_PREV_PANE, &CMainFrame::OnNextPane);
}

CMainFrame::~CMainFrame() = default;

// The order matters: the look comes before the tool bars, as their icons are taken from the
// application's style, and the standard bar must exist before restoreToolBars sets button
// visibility on it. Answering -1 gives up the creation of the window.
int CMainFrame::OnCreate(CREATESTRUCT* cs) {
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    CWinApp* app = AfxGetApp();
    applyLook(app != nullptr ? app->GetProfileInt(kWorkspaceSection, kLookEntry, int(kDefaultLook))
                             : kDefaultLook);
    std::vector<UINT> standard;
    for (const ToolCommand& c : kToolCommands)
        standard.push_back(c.id);
    if (!makeToolBar(toolBar_, AFX_IDW_TOOLBAR, LoadStringResource(IDS_TOOLBAR_STANDARD), standard))
        return -1;
    restoreToolBars();
    if (!statusBar_.Create(this) ||
        !statusBar_.SetIndicators(kIndicators, int(std::size(kIndicators))))
        return -1;
    statusBar_.SetPaneText(0, "Ready");
    // The pane is part of the frame: without it there is no frame.
    pane_ = std::make_unique<CSourceDataPane>();
    if (!pane_->CreatePane(this))
        return -1;
    return 0;
}

// A tool bar of `commands` with the customise button at its end; every bar carries it.
bool CMainFrame::makeToolBar(CToolBar& bar, UINT id, const std::string& title,
                             const std::vector<UINT>& commands) {
    // Separators go before Cut and Print and before the closing customise button. The full command
    // list thus becomes Open | Cut Copy Paste | Print About | Customize.
    std::vector<UINT> buttons;
    for (UINT c : commands) {
        if (c == ID_EDIT_CUT || c == ID_FILE_PRINT)
            buttons.push_back(ID_SEPARATOR);
        buttons.push_back(c);
    }
    buttons.push_back(ID_SEPARATOR);
    buttons.push_back(ID_VIEW_CUSTOMIZE);
    if (!bar.CreateEx(this, id) || !bar.SetButtons(buttons.data(), int(buttons.size())))
        return false;
    // The Qt tool bar is fetched only after CreateEx and SetButtons have succeeded.
    QToolBar* q = bar.toolBar();
    q->setWindowTitle(QString::fromStdString(title));
    q->setObjectName(QString::fromStdString(title));
    q->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const std::pair<UINT, QStyle::StandardPixmap> icons[] = {
        {ID_FILE_OPEN, QStyle::SP_DialogOpenButton},
        {ID_EDIT_CUT, QStyle::SP_DialogDiscardButton},
        {ID_EDIT_COPY, QStyle::SP_FileIcon},
        {ID_EDIT_PASTE, QStyle::SP_DialogApplyButton},
        {ID_FILE_PRINT, QStyle::SP_DriveFDIcon},
        {ID_APP_ABOUT, QStyle::SP_MessageBoxInformation},
        {ID_VIEW_CUSTOMIZE, QStyle::SP_FileDialogDetailedView}};
    for (const auto& [command, icon] : icons) {
        if (QAction* action = bar.buttonAction(command)) {
            action->setIcon(QApplication::style()->standardIcon(icon));
            // Just the customise button gets its final text here. The other texts are cleared and
            // then filled from kToolCommands by the next loop.
            action->setText(command == ID_VIEW_CUSTOMIZE
                                ? QString::fromStdString(LoadStringResource(IDS_TOOLBAR_CUSTOMIZE))
                                : QString());
        }
    }
    for (const ToolCommand& c : kToolCommands)
        if (QAction* action = bar.buttonAction(c.id))
            action->setText(c.text);
    return true;
}

// Joins the pane texts with "|", without one in front: panes "Ready", "A" and "B" give
// "Ready|A|B".
std::string CMainFrame::statusBarText() const {
    std::string text;
    for (int i = 0; i < statusBar_.paneCount(); ++i)
        text += (i == 0 ? "" : "|") + statusBar_.GetPaneText(i);
    return text;
}

// The pointers are borrowed from the bars in userBars_ and must not be deleted or kept longer than
// those.
std::vector<QToolBar*> CMainFrame::userToolBars() const {
    std::vector<QToolBar*> bars;
    for (const auto& b : userBars_)
        bars.push_back(b->toolBar());
    return bars;
}

// Hidden commands stay out of every bar.
void CMainFrame::showCommands() {
    // The standard bar and the user bars are treated alike. A user bar may lack a command, and
    // buttonAction then gives null. Buttons are hidden, not removed, so they can come back later.
    std::vector<CToolBar*> bars{&toolBar_};
    for (const auto& b : userBars_)
        bars.push_back(b.get());
    for (CToolBar* bar : bars)
        for (const ToolCommand& c : kToolCommands)
            if (QAction* action = bar->buttonAction(c.id))
                action->setVisible(hidden_.count(c.id) == 0);
}

void CMainFrame::customize(const std::set<UINT>& hidden,
                           const std::vector<std::vector<UINT>>& newBars) {
    // The hidden set replaces the old one, while new bars are added behind the existing ones.
    hidden_ = hidden;
    for (const std::vector<UINT>& commands : newBars) {
        // The limit is checked for each bar, so with 9 bars present and 3 new ones, one is made
        // and the rest are dropped.
        if (userBars_.size() >= size_t(kMaxUserToolBars))
            break;
        auto bar = std::make_unique<CToolBar>();
        // Title and id both follow from the current count: with two bars present, the next is
        // "Custom 3" with the id kUserToolBarFirstId + 2.
        const std::string title = "Custom " + std::to_string(userBars_.size() + 1);
        // A bar that cannot be made enters neither list, which keeps userBars_ and
        // userBarCommands_ matched index by index. Its number goes to the next bar.
        if (!makeToolBar(*bar, kUserToolBarFirstId + UINT(userBars_.size()), title, commands))
            continue;
        userBars_.push_back(std::move(bar));
        userBarCommands_.push_back(commands);
    }
    // This must follow the loop, so that the new bars lose their hidden commands too.
    showCommands();
    saveToolBars();
}

namespace {

// The ids 5 and 7 give "5,7", and an empty list gives an empty string. parseIdList reads this form
// back.
std::string idList(const std::vector<UINT>& ids) {
    std::string text;
    for (UINT id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// Cuts the text at commas and keeps the numbers that fit in 16 bits, in their order; duplicates
// stay. From "12,70000,7" come 12 and 7, as 70000 is above 0xFFFF. A piece that does not parse is
// skipped without ending the list.
std::vector<UINT> parseIdList(const std::string& text) {
    std::vector<UINT> ids;
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        // The last piece has no comma behind it, so it runs to the end of the text; the step past
        // the comma then ends the loop.
        if (comma == std::string::npos)
            comma = text.size();
        if (const auto id = parseNumberText(text.substr(at, comma - at)); id && *id <= 0xFFFF)
            ids.push_back(UINT(*id));
        at = comma + 1;
    }
    return ids;
}

} // namespace

void CMainFrame::saveToolBars() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return;
    app->WriteProfileString(kWorkspaceSection, kHiddenButtonsEntry,
                            idList({hidden_.begin(), hidden_.end()}).c_str());
    // The count tells restoreToolBars how many numbered entries to read. They start at
    // "UserToolbar1", so the bar at index 0 goes there.
    app->WriteProfileInt(kWorkspaceSection, kUserToolBarsEntry, int(userBarCommands_.size()));
    for (size_t i = 0; i < userBarCommands_.size(); ++i)
        app->WriteProfileString(kWorkspaceSection, ("UserToolbar" + std::to_string(i + 1)).c_str(),
                                idList(userBarCommands_[i]).c_str());
}

// The user bars and hidden commands of the last run; only known commands are taken.
void CMainFrame::restoreToolBars() {
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return;
    // Stored settings may name ids that are not tool commands. Such ids are dropped both from the
    // hidden set and from the bars.
    auto known = [](UINT id) {
        for (const ToolCommand& c : kToolCommands)
            if (c.id == id)
                return true;
        return false;
    };
    std::set<UINT> hidden;
    for (UINT id : parseIdList(app->GetProfileString(kWorkspaceSection, kHiddenButtonsEntry, "")))
        if (known(id))
            hidden.insert(id);
    // The stored count is capped at kMaxUserToolBars, so a huge value cannot cause a long loop.
    // Zero or a negative count restores no bars.
    const int count = std::min(int(app->GetProfileInt(kWorkspaceSection, kUserToolBarsEntry, 0)),
                               kMaxUserToolBars);
    std::vector<std::vector<UINT>> bars;
    for (int i = 1; i <= count; ++i) {
        std::vector<UINT> commands;
        for (UINT id : parseIdList(app->GetProfileString(
                 kWorkspaceSection, ("UserToolbar" + std::to_string(i)).c_str(), "")))
            if (known(id))
                commands.push_back(id);
        // A bar is kept even if none of its commands were known; it then shows just the customise
        // button.
        bars.push_back(std::move(commands));
    }
    // Going through customize() also writes the settings back, now without the ids dropped above.
    customize(hidden, bars);
}

void CMainFrame::applyLook(UINT id) {
    // Qt stacks override cursors, so this call needs its matching restoreOverrideCursor at the end
    // of the method.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    applyApplicationLook(id);
    // Remembered for the radio mark in the look menu, even if there is no window to repaint yet.
    look_ = id;
    if (widget() != nullptr) {
        // Windows that chose their own colours (views, forms) take the look's too; the scope
        // control keeps the colours it is told.
        const QPalette palette = QApplication::palette();
        // A std::function lets the lambda call itself. It walks down from the frame's widget and
        // turns back at the scope's site, which leaves everything below that widget untouched as
        // well.
        std::function<void(QWidget*)> repaint = [&](QWidget* w) {
            if (w->objectName() == kScopeSiteName)
                return;
            // The palette is set on each widget because one with its own colours would not follow
            // a change of the application's palette.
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

// The look is stored here and not in applyLook, so that applying the stored one at start-up writes
// nothing.
void CMainFrame::OnApplicationLook(UINT id) {
    applyLook(id);
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kWorkspaceSection, kLookEntry, int(id));
}

void CMainFrame::OnUpdateApplicationLook(CCmdUI* ui) {
    ui->SetRadio(ui->m_nID == look_);
}

void CMainFrame::OnViewCustomize() {
    // The dialog works on its own copy of the hidden set, so Cancel leaves the bars as they were,
    // even after "New Toolbar" was pressed.
    CCustomizeDlg dialog(hidden_, int(userBars_.size()), this);
    if (dialog.DoModal() == IDOK)
        customize(dialog.hidden(), dialog.newBars());
}

void CMainFrame::OnViewStatusBar() {
    // The bar's actual visibility serves as the state; no separate flag is kept, and the menu's
    // check mark asks the same question.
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
    // The pane is created last in OnCreate, so it can still be null; the command then does nothing
    // and the check mark stays off.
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
    // With the focus inside the dock, it goes to the active view. From anywhere else, including no
    // focus at all, it goes to the dock's content.
    if (focus != nullptr && dock->isAncestorOf(focus)) {
        if (CView* view = GetActiveView())
            view->SetFocus();
    } else if (dock->widget() != nullptr) {
        dock->widget()->setFocus(Qt::OtherFocusReason);
    }
}
