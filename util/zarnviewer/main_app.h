#pragma once
// The application object: start-up, the single document, File Open and the recent files,
// and the about box.

#include "platform/ui/core/winapp.h"

#include <memory>

class CMainDoc;

class CMainApp : public CWinApp {
public:
    CMainApp();
    ~CMainApp() override;
    BOOL InitInstance() override;
    int ExitInstance() override;
    // The one document of the run.
    CMainDoc* document() const;

private:
    void OnFileOpen();
    void OnRecentFile(UINT id);
    void OnUpdateRecentFile(CCmdUI* ui);
    void OnAppAbout();
    void OnAppExit();

    std::unique_ptr<CDocTemplate> template_;
    bool oleReady_ = false;
};
