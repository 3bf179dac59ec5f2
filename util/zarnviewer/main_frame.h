#pragma once
// The main frame: menu bar, the tool bar "Standard" with its customise button, the status
// bar, the docked pane "Source Data" and the application looks.

#include "platform/ui/core/docview.h"
#include "util/zarnviewer/source_data_pane.h"

#include <QToolBar>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    int OnCreate(CREATESTRUCT* cs) override;
    CSourceDataPane* pane() const { return pane_.get(); }
    UINT look() const { return look_; }
    // The status bar's panes, joined by '|'.
    std::string statusBarText() const;
    QToolBar& toolBar() const { return *toolBar_.toolBar(); }
    // The user-defined tool bars, oldest first.
    std::vector<QToolBar*> userToolBars() const;
    // Leaves `hidden` out of every tool bar and adds a user bar for each of `newBars`
    // (up to 10 in all); the choice is kept with the workspace settings.
    void customize(const std::set<UINT>& hidden, const std::vector<std::vector<UINT>>& newBars);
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
    bool makeToolBar(CToolBar& bar, UINT id, const std::string& title,
                     const std::vector<UINT>& commands);
    void showCommands();
    void restoreToolBars();
    void saveToolBars();

    CToolBar toolBar_;
    std::vector<std::unique_ptr<CToolBar>> userBars_;
    std::vector<std::vector<UINT>> userBarCommands_;
    std::set<UINT> hidden_;
    CStatusBar statusBar_;
    std::unique_ptr<CSourceDataPane> pane_;
    UINT look_ = 0;
};
