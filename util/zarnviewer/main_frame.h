#pragma once
// The main frame: menu bar, the tool bar "Standard" with its customise button, the status
// bar, the docked pane "Source Data" and the application looks.

#include "platform/ui/core/docview.h"
#include "util/zarnviewer/source_data_pane.h"

#include <QToolBar>
#include <memory>

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    int OnCreate(CREATESTRUCT* cs) override;
    CSourceDataPane* pane() const { return pane_.get(); }
    UINT look() const { return look_; }
    QToolBar& toolBar() const { return *toolBar_.toolBar(); }
    // Applies the current look again, to the windows made since.
    void refreshLook() { applyLook(look_); }

private:
    void OnApplicationLook(UINT id);
    void OnUpdateApplicationLook(CCmdUI* ui);
    void OnViewCustomize();
    void OnViewStatusBar();
    void OnUpdateViewStatusBar(CCmdUI* ui);
    void OnViewToolBar();
    void OnUpdateViewToolBar(CCmdUI* ui);
    void OnViewSourceData();
    void OnUpdateViewSourceData(CCmdUI* ui);
    void OnSaveBeep();
    void OnNextPane();
    void applyLook(UINT id);

    CToolBar toolBar_;
    CStatusBar statusBar_;
    std::unique_ptr<CSourceDataPane> pane_;
    UINT look_ = 0;
};
