/*
 * Ties documents, views, frame windows and their bars together on top of Qt widgets. A template
 * makes a document, then a frame, and the frame makes a view, attaches it to the document and
 * makes it active. Commands travel from the active view to its document and template, then to the
 * frame, and from the main frame on to the application; the same route answers the queries that
 * enable menu items, buttons and status panes. Documents and views point at one another, so
 * whichever goes first clears or removes the link, and a document may delete itself when its last
 * view goes.
 */
#include "platform/ui/core/docview.h"

#include "platform/ui/core/detail.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/core/preview_view.h"
#include "platform/ui/core/winapp.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

using namespace zarn::ui::detail;

namespace {

// Returns part `index`, counted from 0, of a string resource split at newlines. With "a\nb\nc" and
// index 1, the newline found at 1 sets start to 2, the next one is at 3, and the result is "b". An
// index past the last part gives an empty string, which callers take as a cue for a fallback.
std::string docStringPart(UINT resourceId, int index) {
    std::string all = LoadStringResource(resourceId);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos)
            return {};
        start = nl + 1;
    }
    size_t end = all.find('\n', start);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The update state of a status pane: its text follows SetText.
class PaneCmdUI : public CCmdUI {
public:
    // May stay null: OnUpdateFrameUI passes null when the pane has no label, and the setters below
    // then leave the screen alone.
    QLabel* label = nullptr;
    void SetText(const char* text) override {
        if (label != nullptr)
            label->setText(QString::fromLocal8Bit(text == nullptr ? "" : text));
    }
    void Enable(BOOL on) override {
        // The base call comes first so that the state is recorded even without a label to grey.
        CCmdUI::Enable(on);
        if (label != nullptr)
            label->setEnabled(on != FALSE);
    }
};

} // namespace

// Documents ---------------------------------------------------------------------------

CDocument::~CDocument() {
    // Views can outlive the document. Clearing their pointer keeps ~CView from calling RemoveView
    // on a deleted document.
    for (CView* v : views_)
        v->setDocument(nullptr);
}

BOOL CDocument::OnNewDocument() {
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* path) {
    SetPathName(path);
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::SetPathName(const char* path) {
    path_ = path == nullptr ? "" : path;
    // The title is what follows the last '/': for "/a/b.txt" the slash is at 2 and the title
    // becomes "b.txt". A path without a slash is the title as it stands.
    size_t slash = path_.find_last_of('/');
    SetTitle(slash == std::string::npos ? path_.c_str() : path_.c_str() + slash + 1);
}

// Destroys the frames that show this document and then deletes the document itself, so a caller
// must not touch it afterwards.
void CDocument::OnCloseDocument() {
    // Has to be set before any frame goes: a dying view calls RemoveView, which would otherwise
    // delete the document in the middle of this function when the last view leaves.
    closing_ = true;
    // The frames are gathered first because destroying one can remove views and so change views_
    // during the walk. A frame with several views of the document is listed once.
    std::vector<CFrameWnd*> frames;
    for (CView* v : views_) {
        CFrameWnd* f = v->GetParentFrame();
        if (f != nullptr && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    }
    for (CFrameWnd* f : frames) {
        // The main window stays open when its document closes; closing the window itself is the
        // job of CFrameWnd::OnClose.
        if (f != AfxGetMainWnd())
            f->DestroyWindow();
    }
    // The template holds a plain pointer and would write through it in its destructor, so the
    // document leaves the list before it is deleted.
    if (template_ != nullptr)
        template_->RemoveDocument(this);
    delete this;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CCmdTarget* hintObject) {
    // Iterating over a copy keeps the loop valid if an OnUpdate handler attaches another view. The
    // sender is skipped because it made the change; a null sender updates every view.
    std::vector<CView*> views = views_;
    for (CView* v : views) {
        if (v != sender)
            v->OnUpdate(sender, hint, hintObject);
    }
}

void CDocument::AddView(CView* view) {
    // Adding the same view twice keeps one entry, so UpdateAllViews does not notify it twice.
    if (std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
    view->setDocument(this);
}

// Takes the view off the list, and with m_bAutoDelete set the document deletes itself once the
// list is empty. Callers must treat the document as possibly gone on return. While closing_ is set
// the deletion is left to OnCloseDocument.
void CDocument::RemoveView(CView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    if (views_.empty() && m_bAutoDelete && !closing_) {
        if (template_ != nullptr)
            template_->RemoveDocument(this);
        delete this;
    }
}

BOOL CDocument::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    if (CCmdTarget::OnCmdMsg(id, code, ui, probe))
        return TRUE;
    // The template is the last stop on the document's part of the command route.
    return template_ != nullptr && template_->OnCmdMsg(id, code, ui, probe);
}

// Views --------------------------------------------------------------------------------

CView::CView() {
    onCommand(ID_FILE_PRINT, &CView::OnFilePrint);
    onCommand(ID_FILE_PRINT_DIRECT, &CView::OnFilePrintDirect);
    onCommand(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview);
}

// By default paper gets the same drawing as the screen; a view that needs page handling overrides
// this.
void CView::OnPrint(CDC* dc, CPrintInfo*) {
    OnDraw(dc);
}

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
    // The print step gets the top-level window as parent rather than the view's own widget, or
    // null while the view has no widget.
    QWidget* parent = widget() != nullptr ? widget()->window() : nullptr;
    return zarn::gdi::DoPreparePrinting(info, info->printer, parent);
}

void CView::OnEndPrintPreview(CDC*, CPrintInfo*) {}

std::unique_ptr<CPreviewView> CView::CreatePreviewView() {
    return std::make_unique<CPreviewView>();
}

void CView::runPrintJob(bool direct) {
    CPrintInfo info;
    // This flag is the sole difference between the two print commands.
    info.m_bDirect = direct ? TRUE : FALSE;
    zarn::gdi::RunPrintJob(*this, info);
}

void CView::OnFilePrint() {
    runPrintJob(false);
}
void CView::OnFilePrintDirect() {
    runPrintJob(true);
}

void CView::OnFilePrintPreview() {
    CPrintInfo info;
    info.m_bPreview = TRUE;
    // A refused preparation ends the command here, without the matching OnEndPrintPreview call.
    if (!OnPreparePrinting(&info))
        return;
    // Stands in when the preparation chose no printer. It lives on the stack of this function and
    // so outlasts the Show call that uses it.
    QPrinter fallback;
    QPrinter* printer = info.printer != nullptr ? info.printer : &fallback;
    // The handle is kept because the view may be destroyed while the preview is showing. A later
    // check on the handle tells whether members can still be used.
    HWND self = m_hWnd;
    std::unique_ptr<CPreviewView> preview = CreatePreviewView();
    if (preview)
        preview->Show(this, info, *printer, widget() ? widget()->window() : nullptr);
    if (IsWindow(self))
        OnEndPrintPreview(nullptr, &info);
}

// Leaving the document may delete it, if this was its last view. A view whose document went first
// has a null pointer here and does nothing.
CView::~CView() {
    if (document_ != nullptr)
        document_->RemoveView(this);
}

BOOL CView::CreateView(CFrameWnd* frame, UINT id) {
    if (!CreateEx(0, "AfxView", "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, frame, id))
        return FALSE;
    // The rectangle above is just a starting size; a client area with a layout takes over the
    // view's geometry from here.
    frame->addViewWidget(widget());
    return TRUE;
}

void CView::OnInitialUpdate() {
    // A null sender and no hint mean a full refresh, which by default repaints the whole view.
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CCmdTarget*) {
    Invalidate(TRUE);
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnDraw(&dc);
}

// The view's own handlers come first, then the document, which in turn asks its template.
BOOL CView::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    if (CWnd::OnCmdMsg(id, code, ui, probe))
        return TRUE;
    return document_ != nullptr && document_->OnCmdMsg(id, code, ui, probe);
}

CFrameWnd* CView::GetParentFrame() const {
    // The search starts at the parent and stops at the nearest frame, so a view in an MDI child
    // finds the child and not the outer frame.
    for (CWnd* p = GetParent(); p != nullptr; p = p->GetParent()) {
        if (auto* f = dynamic_cast<CFrameWnd*>(p))
            return f;
    }
    return nullptr;
}

// Frames ---------------------------------------------------------------------------------

CFrameWnd::CFrameWnd() {
    setBackgroundColor(RGB(240, 240, 240));
}
CFrameWnd::~CFrameWnd() = default;

QWidget* CFrameWnd::createClient(QWidget* frameWidget) {
    auto* client = new HostWidget<QWidget>(this, frameWidget);
    auto* layout = new QVBoxLayout(client);
    // Without margins the view fills the client area up to its edges.
    layout->setContentsMargins(0, 0, 0, 0);
    return client;
}

void CFrameWnd::createFrameWidget(const char* title, DWORD style, CWnd*) {
    auto* main = new HostWidget<QMainWindow>(this);
    QWidget* client = createClient(main);
    main->setCentralWidget(client);
    main->setWindowTitle(QString::fromLocal8Bit(title == nullptr ? "" : title));
    main->resize(800, 600);
    attachWidget(main, client, "AfxFrameOrView", style, 0);
}

void CFrameWnd::addViewWidget(QWidget* view) {
    if (QLayout* layout = clientWidget()->layout())
        layout->addWidget(view);
}

// Sends WM_CREATE, then makes the context's view on its document the active view. False
// when the window went during its creation or the view could not be made.
BOOL CFrameWnd::createWithContextView(const char* title, CCreateContext* context) {
    // A WM_CREATE handler may destroy the window, so the handle is saved to test for that before
    // members are used again.
    HWND self = m_hWnd;
    sendCreate(title, context);
    if (!IsWindow(self))
        return FALSE;
    // A frame without a view factory is a valid frame and counts as success.
    if (context == nullptr || !context->m_newView)
        return TRUE;
    CView* view = context->m_newView();
    // Attached before its window is created, so the document is already reachable during creation.
    // The price is that a failure below deletes the view, whose destructor calls RemoveView and
    // may delete the document too; OpenDocumentFile allows for that.
    if (context->m_pCurrentDoc != nullptr)
        context->m_pCurrentDoc->AddView(view);
    if (!view->CreateView(this)) {
        delete view;
        return FALSE;
    }
    SetActiveView(view);
    return TRUE;
}

// One resource id names the title string, the menu, the accelerators and the icon. The last three
// are optional. The widget is created first since they are attached to it, and the view comes
// after them.
BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    resourceId_ = resourceId;
    std::string title = docStringPart(resourceId, 0);
    createFrameWidget(title.c_str(), style, parent);
    auto* menu = new CMenu;
    if (menu->LoadMenu(resourceId))
        SetMenu(menu);
    else
        delete menu;
    if (HACCEL accel = LoadAccelerators(nullptr, MAKEINTRESOURCE(resourceId)))
        setAccelerators(accel);
    if (HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(resourceId)))
        SetIcon(icon, TRUE);
    if (!createWithContextView(title.c_str(), context))
        return FALSE;
    // CreateNewFrame passes WS_OVERLAPPEDWINDOW, which lacks WS_VISIBLE, so a document frame stays
    // hidden until InitialUpdateFrame has updated its view.
    if (style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

CDocument* CFrameWnd::GetActiveDocument() const {
    CView* v = GetActiveView();
    return v == nullptr ? nullptr : v->GetDocument();
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
    // The view gets its first update before the window appears, so it is not shown with stale
    // content.
    if (CView* v = GetActiveView())
        v->OnInitialUpdate();
    if (makeVisible)
        ShowWindow(SW_SHOW);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    if (CView* v = GetActiveView(); v != nullptr && v->OnCmdMsg(id, code, ui, probe))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code, ui, probe))
        return TRUE;
    // Other frames stop here, so a command passing through an MDI child does not reach the
    // application before the outer frame has had its turn.
    if (AfxGetApp() != nullptr && AfxGetMainWnd() == this)
        return AfxGetApp()->OnCmdMsg(id, code, ui, probe);
    return FALSE;
}

// Builds a fresh CCmdUI for every button and pane, so that state from one item does not leak into
// the next, and sends it along the command route. Separators carry no command and are passed over.
void CFrameWnd::OnUpdateFrameUI() {
    for (CToolBar* bar : toolBars_) {
        for (QAction* a : bar->actions_) {
            if (a->isSeparator())
                continue;
            CCmdUI ui;
            ui.m_nID = a->data().toUInt();
            ui.action = a;
            ui.DoUpdate(this, TRUE);
        }
    }
    if (statusBar_ != nullptr) {
        for (int i = 0; i < statusBar_->paneCount(); ++i) {
            UINT id = statusBar_->paneId(i);
            if (id == ID_SEPARATOR)
                continue;
            PaneCmdUI ui;
            ui.m_nID = id;
            // Labels are found by position: pane i is the i-th label child of the bar. value(i)
            // gives null past the end, which PaneCmdUI accepts.
            ui.label = statusBar_->widget() ? statusBar_->widget()->findChildren<QLabel*>().value(i)
                                            : nullptr;
            ui.DoUpdate(this, FALSE);
        }
    }
}

LRESULT CFrameWnd::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_IDLEUPDATECMDUI) {
        OnUpdateFrameUI();
        // Child frames can have bars of their own, so the MDI frame passes the idle update on to
        // them.
        if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(this)) {
            for (CMDIChildWnd* child : mdi->children())
                child->OnUpdateFrameUI();
        }
        return 0;
    }
    if (msg == WM_INITMENUPOPUP) {
        if (CMenu* menu = CMenu::FromHandle(reinterpret_cast<HMENU>(w))) {
            for (QAction* a : menu->qmenu()->actions()) {
                // Entries that open a submenu or have no command id stored have nothing to query.
                if (a->isSeparator() || a->menu() != nullptr || !a->data().isValid())
                    continue;
                CCmdUI ui;
                ui.m_nID = a->data().toUInt();
                ui.action = a;
                ui.DoUpdate(this, TRUE);
            }
        }
        return 0;
    }
    // A zero lParam marks a command from a menu, accelerator or toolbar; control notifications
    // carry the control's handle there and skip this block.
    if (msg == WM_COMMAND && l == 0) {
        // A command disabled by its update handler is not carried out.
        CCmdUI probe;
        probe.m_nID = LOWORD(w);
        // m_bEnableChanged has to be tested as well: a handler that merely sets a text or check
        // mark has said nothing about enabling and must not block the command.
        if (OnCmdMsg(probe.m_nID, CN_UPDATE_COMMAND_UI, &probe) && probe.m_bEnableChanged &&
            !probe.enabled)
            return 0;
        if (probe.m_nID == ID_APP_EXIT) {
            // Exit becomes a posted close, so it takes the same path through OnClose as closing
            // the window by hand.
            PostMessage(WM_CLOSE);
            return 0;
        }
    }
    // Ends here for frames; CWnd::WindowProc does not get this message.
    if (msg == WM_NCDESTROY)
        return 0;
    return CWnd::WindowProc(msg, w, l);
}

void CFrameWnd::OnClose() {
    // For the main window the order matters: documents close while it is still registered as the
    // main window, because OnCloseDocument relies on that to spare it. Then the window goes, the
    // application's pointer is cleared, and the quit message ends the loop.
    if (AfxGetMainWnd() == this) {
        if (AfxGetApp() != nullptr)
            AfxGetApp()->CloseAllDocuments(FALSE);
        HWND self = m_hWnd;
        DestroyWindow();
        (void)self;
        if (AfxGetApp() != nullptr)
            AfxGetApp()->m_pMainWnd = nullptr;
        PostQuitMessage(0);
        return;
    }
    // When this frame shows the last view, the document closes and takes the frame with it, so
    // nothing of the frame may be used afterwards. With two or more views just this window is
    // destroyed and the document lives on.
    if (CDocument* doc = GetActiveDocument(); doc != nullptr && doc->views().size() <= 1) {
        doc->OnCloseDocument();
        return;
    }
    DestroyWindow();
}

// MDI --------------------------------------------------------------------------------------

QWidget* CMDIFrameWnd::createClient(QWidget* frameWidget) {
    auto* area = new QMdiArea(frameWidget);
    area->setObjectName("mdiArea");
    // The window commands are registered along with the area they act on.
    onCommand(ID_WINDOW_TILE_VERT, &CMDIFrameWnd::tileVertically);
    onCommand(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::tileHorizontally);
    onCommand(ID_WINDOW_CASCADE, &CMDIFrameWnd::cascade);
    return area;
}

void CMDIFrameWnd::tileVertically() {
    MDITile(true);
}
void CMDIFrameWnd::tileHorizontally() {
    MDITile(false);
}
void CMDIFrameWnd::cascade() {
    if (QMdiArea* area = mdiArea())
        area->cascadeSubWindows();
}

QMdiArea* CMDIFrameWnd::mdiArea() const {
    return qobject_cast<QMdiArea*>(clientWidget());
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::children() const {
    std::vector<CMDIChildWnd*> out;
    if (QMdiArea* area = mdiArea()) {
        for (QMdiSubWindow* sub : area->subWindowList()) {
            // Sub windows that have no CMDIChildWnd behind them, or one whose window is already
            // gone, are left out.
            if (auto* c = dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub));
                c != nullptr && c->m_hWnd != nullptr)
                out.push_back(c);
        }
    }
    return out;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    QMdiArea* area = mdiArea();
    if (area == nullptr)
        return nullptr;
    QMdiSubWindow* sub = area->activeSubWindow();
    // Qt reports no active sub window while the application is in the background; the current one
    // is used then, so commands and updates still find their document.
    if (sub == nullptr && !area->subWindowList().isEmpty())
        sub = area->currentSubWindow();
    auto* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub));
    if (child == nullptr) {
        auto all = children();
        // As a last resort the most recently created child is taken, since subWindowList lists in
        // creation order by default.
        return all.empty() ? nullptr : all.back();
    }
    return child;
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(child ? child->widget() : nullptr))
        mdiArea()->setActiveSubWindow(sub);
}

// Qt has a single tiling arrangement, so the direction does not affect the result.
void CMDIFrameWnd::MDITile(bool) {
    if (QMdiArea* area = mdiArea())
        area->tileSubWindows();
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
    CMDIChildWnd* c = MDIGetActive();
    // With no child open the MDI frame is its own active frame.
    return c == nullptr ? static_cast<CFrameWnd*>(this) : c;
}

CView* CMDIFrameWnd::GetActiveView() const {
    CMDIChildWnd* c = MDIGetActive();
    return c == nullptr ? nullptr : c->GetActiveView();
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    // The active child brings in its view, document and template. The frame's own handlers follow
    // and the application comes last.
    if (CMDIChildWnd* c = MDIGetActive(); c != nullptr && c->OnCmdMsg(id, code, ui, probe))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code, ui, probe))
        return TRUE;
    return AfxGetApp() != nullptr && AfxGetApp()->OnCmdMsg(id, code, ui, probe);
}

BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    resourceId_ = resourceId;
    // Without a parent the main window is tried. Anything but an MDI frame with an area fails
    // before any widget is made.
    mdiFrame_ = dynamic_cast<CMDIFrameWnd*>(parent != nullptr ? parent : AfxGetMainWnd());
    if (mdiFrame_ == nullptr || mdiFrame_->mdiArea() == nullptr)
        return FALSE;
    auto* sub = new HostWidget<QMdiSubWindow>(this);
    auto* client = new HostWidget<QWidget>(this, sub);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    sub->setWidget(client);
    // Qt must not delete the sub window when it closes, because CMDIChildWnd still refers to it;
    // OnClose decides what is destroyed.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->resize(400, 300);
    std::string title = docStringPart(resourceId, 0);
    sub->setWindowTitle(QString::fromStdString(title));
    mdiFrame_->mdiArea()->addSubWindow(sub);
    attachWidget(sub, client, "AfxMDIChild", style | WS_CHILD, 0);
    if (!createWithContextView(title.c_str(), context))
        return FALSE;
    return TRUE;
}

void CMDIChildWnd::MDIActivate() {
    if (mdiFrame_ != nullptr)
        mdiFrame_->MDIActivate(this);
}

void CMDIChildWnd::OnClose() {
    CFrameWnd::OnClose();
}

// Bars -----------------------------------------------------------------------------------

BOOL CToolBar::CreateEx(CFrameWnd* frame, UINT id) {
    // Docking needs a QMainWindow, so a null frame or an MDI child, whose widget is a
    // QMdiSubWindow, is turned down.
    auto* main = qobject_cast<QMainWindow*>(frame ? frame->widget() : nullptr);
    if (main == nullptr)
        return FALSE;
    frame_ = frame;
    auto* bar = new QToolBar(main);
    bar->setObjectName(QString("toolbar%1").arg(id));
    main->addToolBar(bar);
    attachWidget(bar, bar, "ToolbarWindow32", WS_CHILD | WS_VISIBLE, id);
    // Registers the bar for OnUpdateFrameUI, which refreshes its buttons.
    frame->toolBars_.push_back(this);
    return TRUE;
}

QToolBar* CToolBar::toolBar() const {
    return qobject_cast<QToolBar*>(widget());
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    QToolBar* bar = toolBar();
    if (bar == nullptr)
        return FALSE;
    // A second call replaces the earlier buttons. actions_ keeps one entry per id, separators
    // included, so positions match the `ids` array.
    for (QAction* a : actions_)
        bar->removeAction(a);
    actions_.clear();
    for (int i = 0; i < count; ++i) {
        UINT id = ids == nullptr ? 0 : ids[i];
        if (id == ID_SEPARATOR) {
            actions_.push_back(bar->addSeparator());
            continue;
        }
        // The button's tool tip is the second part of its string ("status\ntip").
        std::string text = docStringPart(id, 1);
        // "Open a file\nOpen" gives "Open"; a string without a newline is used whole; with no
        // string at all, id 120 shows as "Command 120".
        if (text.empty())
            text = docStringPart(id, 0);
        if (text.empty())
            text = "Command " + std::to_string(id);
        QAction* a = bar->addAction(QString::fromStdString(text));
        // The stored id is what buttonAction and OnUpdateFrameUI use to tell which command the
        // button stands for.
        a->setData(QVariant::fromValue(uint(id)));
        // The click handler captures the window handle and not the frame pointer, so it never
        // dereferences a frame that has gone. Posting with a zero lParam lets WindowProc apply its
        // check for disabled commands.
        HWND owner = frame_->m_hWnd;
        QObject::connect(a, &QAction::triggered, a,
                         [owner, id] { ::PostMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
        actions_.push_back(a);
    }
    return TRUE;
}

void CToolBar::SetButtonText(int index, const char* text) {
    // Separators count in the index; one out of range is ignored.
    if (index >= 0 && index < int(actions_.size()))
        actions_[size_t(index)]->setText(QString::fromLocal8Bit(text));
}

QAction* CToolBar::buttonAction(UINT commandId) const {
    for (QAction* a : actions_) {
        // A separator has no id stored and would read as 0, so it is excluded before comparing.
        if (!a->isSeparator() && a->data().toUInt() == commandId)
            return a;
    }
    return nullptr;
}

BOOL CStatusBar::Create(CFrameWnd* frame, DWORD style, UINT id) {
    auto* main = qobject_cast<QMainWindow*>(frame ? frame->widget() : nullptr);
    if (main == nullptr)
        return FALSE;
    auto* bar = new QStatusBar(main);
    main->setStatusBar(bar);
    attachWidget(bar, bar, "msctls_statusbar32", style, id);
    frame->statusBar_ = this;
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    auto* bar = qobject_cast<QStatusBar*>(widget());
    if (bar == nullptr)
        return FALSE;
    // Deleting a label also takes it out of the bar, which keeps the label children in step with
    // the new panes.
    for (QLabel* l : panes_)
        delete l;
    panes_.clear();
    // ids_ and panes_ run in parallel, so an index from CommandToIndex can go straight to
    // SetPaneText.
    ids_.assign(ids, ids + count);
    for (int i = 0; i < count; ++i) {
        auto* label = new QLabel(bar);
        if (ids_[size_t(i)] != ID_SEPARATOR)
            label->setText(QString::fromStdString(LoadStringResource(ids_[size_t(i)])));
        // The first pane stretches over the free width for messages; the others sit at the right
        // at their natural size.
        if (i == 0)
            bar->addWidget(label, 1);
        else
            bar->addPermanentWidget(label);
        panes_.push_back(label);
    }
    return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const char* text) {
    if (index < 0 || index >= int(panes_.size()))
        return FALSE;
    // A null text clears the pane.
    panes_[size_t(index)]->setText(QString::fromLocal8Bit(text == nullptr ? "" : text));
    return TRUE;
}

std::string CStatusBar::GetPaneText(int index) const {
    if (index < 0 || index >= int(panes_.size()))
        return {};
    return panes_[size_t(index)]->text().toStdString();
}

int CStatusBar::CommandToIndex(UINT id) const {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    // The first match wins when an id occurs twice; -1 means no such pane, and SetPaneText rejects
    // it.
    return it == ids_.end() ? -1 : int(it - ids_.begin());
}

// Templates --------------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT resourceId, DocFactory doc, FrameFactory frame, ViewFactory view)
    : resourceId_(resourceId), doc_(std::move(doc)), frame_(std::move(frame)),
      view_(std::move(view)) {}

CDocTemplate::~CDocTemplate() {
    // Documents that outlive their template must stop routing commands to it and must not try to
    // leave its list.
    for (CDocument* d : documents_)
        d->setDocTemplate(nullptr);
}

std::string CDocTemplate::GetDocString(int index) const {
    return docStringPart(resourceId_, index);
}

CDocument* CDocTemplate::CreateNewDocument() {
    // The factory must return a valid document, since AddDocument uses it at once.
    CDocument* doc = doc_();
    AddDocument(doc);
    return doc;
}

void CDocTemplate::AddDocument(CDocument* doc) {
    documents_.push_back(doc);
    doc->setDocTemplate(this);
}

// Takes the document off the list without deleting it; that is left to the caller.
void CDocTemplate::RemoveDocument(CDocument* doc) {
    documents_.erase(std::remove(documents_.begin(), documents_.end(), doc), documents_.end());
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd*) {
    CFrameWnd* frame = frame_();
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    context.m_pNewDocTemplate = this;
    context.m_newView = view_;
    // With `multi` set the main window is the parent, which is where a CMDIChildWnd looks for its
    // MDI area.
    if (!frame->LoadFrame(resourceId_, WS_OVERLAPPEDWINDOW, multi ? AfxGetMainWnd() : nullptr,
                          &context)) {
        // A frame that got as far as having a window is taken down through DestroyWindow; one
        // without a window is deleted directly.
        if (frame->m_hWnd != nullptr)
            frame->DestroyWindow();
        else
            delete frame;
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
    // The view is updated before an MDI child is brought to the front.
    frame->InitialUpdateFrame(doc, makeVisible);
    if (auto* child = dynamic_cast<CMDIChildWnd*>(frame))
        child->MDIActivate();
}

// A null path makes a new document, any other path opens one. The document is filled before the
// frame exists, so the first update of the view already finds its content. Returns null when
// loading or frame creation fails.
CDocument* CDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
    CDocument* doc = CreateNewDocument();
    BOOL ok = path == nullptr ? doc->OnNewDocument() : doc->OnOpenDocument(path);
    if (!ok) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    if (path == nullptr && doc->GetTitle().empty()) {
        // Shared by all templates and raised just for documents that need a made-up title: the
        // first is "Untitled1", the next "Untitled2", or the template's own name from part 2 in
        // place of "Untitled".
        static int counter = 0;
        std::string title = (GetDocString(2).empty() ? std::string("Untitled") : GetDocString(2)) +
                            std::to_string(++counter);
        doc->SetTitle(title.c_str());
    }
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (frame == nullptr) {
        // A view made before the frame failed took the document with it when it went.
        if (std::find(documents_.begin(), documents_.end(), doc) != documents_.end()) {
            // Still being listed proves the document is alive. Until then just the pointer's value
            // is compared, so a deleted document is not touched.
            RemoveDocument(doc);
            delete doc;
        }
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}
