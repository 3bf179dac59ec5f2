#pragma once
// Documents, views, frames and document templates, with command routing as the framework
// does it for the active view: view, document, template, frame, application.

#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/print_job.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QToolBar;
class QLabel;
class CPreviewView;
class CDocument;
class CView;
class CDocTemplate;
class CFrameWnd;

struct CCreateContext {
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    std::function<CView*()> m_newView;
};

class CDocument : public CCmdTarget {
public:
    CDocument() = default;
    ~CDocument() override;

    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const char* path);
    virtual void OnCloseDocument();
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CCmdTarget* hintObject = nullptr);
    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& views() const { return views_; }
    CDocTemplate* GetDocTemplate() const { return template_; }
    void setDocTemplate(CDocTemplate* t) { template_ = t; }
    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(const char* title) { title_ = title == nullptr ? "" : title; }
    const std::string& GetPathName() const { return path_; }
    void SetPathName(const char* path);
    BOOL IsModified() const { return modified_; }
    void SetModifiedFlag(BOOL modified = TRUE) { modified_ = modified; }
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;
    // A document goes when its last view goes (unless this is cleared).
    bool m_bAutoDelete = true;

private:
    bool closing_ = false;
    std::vector<CView*> views_;
    CDocTemplate* template_ = nullptr;
    std::string title_;
    std::string path_;
    BOOL modified_ = FALSE;
};

// A view prints through the print-job driver: ID_FILE_PRINT asks for a printer,
// ID_FILE_PRINT_DIRECT prints on the default one, ID_FILE_PRINT_PREVIEW shows the pages.
class CView : public CWnd, public PrintJobClient {
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return document_; }
    void setDocument(CDocument* doc) { document_ = doc; }
    // Creates the view inside `frame`, filling its client area.
    virtual BOOL CreateView(CFrameWnd* frame, UINT id = AFX_IDW_PANE_FIRST);
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* hintObject);
    virtual void OnDraw(CDC* dc) = 0;
    void OnPaint() override;
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;
    CFrameWnd* GetParentFrame() const;
    void PostNcDestroy() override { delete this; }

    // Printing: the defaults print page 1 by drawing the view with OnDraw.
    BOOL OnPreparePrinting(CPrintInfo* info) override { return DoPreparePrinting(info); }
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    BOOL DoPreparePrinting(CPrintInfo* info);
    virtual void OnEndPrintPreview(CDC* dc, CPrintInfo* info);
    // The preview window ID_FILE_PRINT_PREVIEW shows: a plain CPreviewView, or a subclass.
    virtual std::unique_ptr<CPreviewView> CreatePreviewView();
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();

private:
    void runPrintJob(bool direct);
    CDocument* document_ = nullptr;
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the frame: title, menu and accelerators from resource `resourceId`; with a
    // context, also its view on the context's document.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);
    virtual CView* GetActiveView() const { return activeView_; }
    void SetActiveView(CView* view) { activeView_ = view; }
    virtual CDocument* GetActiveDocument() const;
    virtual CFrameWnd* GetActiveFrame() { return this; }
    void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void PostNcDestroy() override { delete this; }
    // Updates every tool-bar button and status pane of the frame through its update handlers.
    virtual void OnUpdateFrameUI();
    void addViewWidget(QWidget* view);

protected:
    // The widgets of the frame; `client` is where views go (a QMdiArea for MDI frames).
    virtual QWidget* createClient(QWidget* frameWidget);
    void createFrameWidget(const char* title, DWORD style, CWnd* parent);
    BOOL createWithContextView(const char* title, CCreateContext* context);
    CView* activeView_ = nullptr;
    UINT resourceId_ = 0;
    friend class CToolBar;
    friend class CStatusBar;
    std::vector<class CToolBar*> toolBars_;
    class CStatusBar* statusBar_ = nullptr;
};

class CMDIChildWnd;

class CMDIFrameWnd : public CFrameWnd {
public:
    CMDIChildWnd* MDIGetActive() const;
    void MDIActivate(CWnd* child);
    void MDITile(bool vertical = true);
    std::vector<CMDIChildWnd*> children() const;
    CFrameWnd* GetActiveFrame() override;
    CView* GetActiveView() const override;
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;
    QMdiArea* mdiArea() const;

protected:
    QWidget* createClient(QWidget* frameWidget) override;

private:
    void tileVertically();
    void tileHorizontally();
    void cascade();
};

class CMDIChildWnd : public CFrameWnd {
public:
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const { return mdiFrame_; }
    void MDIActivate();
    void OnClose() override;

private:
    CMDIFrameWnd* mdiFrame_ = nullptr;
};

// A tool bar of command buttons (QToolBar); id 0 is a separator.
class CToolBar : public CWnd {
public:
    BOOL CreateEx(CFrameWnd* frame, UINT id = AFX_IDW_TOOLBAR);
    BOOL SetButtons(const UINT* ids, int count);
    void SetButtonText(int index, const char* text);
    QAction* buttonAction(UINT commandId) const;
    QToolBar* toolBar() const;
    std::vector<QAction*> actions_;

private:
    CFrameWnd* frame_ = nullptr;
};

// A status bar of text panes (QStatusBar with labels); pane 0 stretches.
class CStatusBar : public CWnd {
public:
    BOOL Create(CFrameWnd* frame, DWORD style = WS_CHILD | WS_VISIBLE,
                UINT id = AFX_IDW_STATUS_BAR);
    BOOL SetIndicators(const UINT* ids, int count);
    BOOL SetPaneText(int index, const char* text);
    std::string GetPaneText(int index) const;
    int CommandToIndex(UINT id) const;
    UINT paneId(int index) const { return index < int(ids_.size()) ? ids_[size_t(index)] : 0; }
    int paneCount() const { return int(ids_.size()); }

private:
    std::vector<UINT> ids_;
    std::vector<QLabel*> panes_;
};

// Document templates make a document, its frame and its view; several may share one
// document class (further views of the same document are opened through another template).
class CDocTemplate : public CCmdTarget {
public:
    using DocFactory = std::function<CDocument*()>;
    using FrameFactory = std::function<CFrameWnd*()>;
    using ViewFactory = std::function<CView*()>;

    CDocTemplate(UINT resourceId, DocFactory doc, FrameFactory frame, ViewFactory view);
    ~CDocTemplate() override;

    template <class Doc, class Frame, class View>
    static std::unique_ptr<CDocTemplate> make(UINT resourceId, bool multi = true);

    virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE);
    CDocument* CreateNewDocument();
    CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
    void AddDocument(CDocument* doc);
    void RemoveDocument(CDocument* doc);
    const std::vector<CDocument*>& documents() const { return documents_; }
    // Part `index` of the template's "\n"-separated string resource.
    std::string GetDocString(int index) const;
    UINT resourceId() const { return resourceId_; }
    bool multi = true;

private:
    UINT resourceId_;
    DocFactory doc_;
    FrameFactory frame_;
    ViewFactory view_;
    std::vector<CDocument*> documents_;
};
using CMultiDocTemplate = CDocTemplate;

template <class Doc, class Frame, class View>
std::unique_ptr<CDocTemplate> CDocTemplate::make(UINT resourceId, bool multi) {
    auto t = std::make_unique<CDocTemplate>(
        resourceId, [] { return new Doc; }, [] { return new Frame; }, [] { return new View; });
    t->multi = multi;
    return t;
}
