/*
 * Starts the program, holds its single document template and answers the application-wide
 * commands. Start-up registers the resources, starts OLE, loads the settings, then lets the
 * command line create or open the document and finally shows the frame. File Open and the recent
 * files both end in the document's OpenDataFile. The document is looked up from the template at
 * each use, so handlers have to cope with there being none.
 */
#include "util/zarnviewer/main_app.h"

#include "platform/com/ole/ole.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "util/zarnviewer/main_doc.h"
#include "util/zarnviewer/main_frame.h"
#include "util/zarnviewer/main_view.h"
#include "util/zarnviewer/resources.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <QAction>
#include <clocale>

using namespace zarn::zarnviewer;

CMainApp::CMainApp() : CWinApp("ZarnViewer") {
    onCommand(ID_FILE_OPEN, &CMainApp::OnFileOpen);
    onCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, &CMainApp::OnRecentFile);
    onUpdateCommandUIRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, &CMainApp::OnUpdateRecentFile);
    onCommand(ID_APP_ABOUT, &CMainApp::OnAppAbout);
    onCommand(ID_APP_EXIT, &CMainApp::OnAppExit);
}

CMainApp::~CMainApp() {
    // OleUninitialize must pair with a successful OleInitialize, so a failed start skips it.
    if (oleReady_)
        OleUninitialize();
}

BOOL CMainApp::InitInstance() {
    // Resources come first: even the message about a failed OLE start is loaded from them.
    registerZarnViewerResources(ZARN_THIS_MODULE());
    if (FAILED(OleInitialize(nullptr))) {
        AfxMessageBox(LoadStringResource(IDS_OLE_INIT_FAILED).c_str(), MB_OK);
        return FALSE;
    }
    oleReady_ = true;
    m_pszAppName = LoadStringResource(IDS_APP_NAME);
    // The key decides where settings are kept, so it must be set before the recent files are
    // loaded.
    SetRegistryKey(kCompanyKey);
    LoadStdProfileSettings(kRecentFiles);
    std::setlocale(LC_ALL, "C"); // numbers read and written the English way

    template_ = CDocTemplate::make<CMainDoc, CMainFrame, CMainView>(IDR_MAINFRAME, false);
    AddDocTemplate(template_.get());

    // The shell's command line: a file path opens that file. Paths here start with '/', so
    // only '-' marks an option.
    CCommandLineInfo info;
    // "-x" is passed on as "x" with the option flag set, while "/data/a.dat" goes through whole.
    // The last argument is marked as such, which tells the parser that no more follow.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool option = !a.empty() && a[0] == '-';
        info.ParseParam(option ? a.c_str() + 1 : a.c_str(), option, i + 1 == arguments.size());
    }
    if (!ProcessShellCommand(info))
        return FALSE;
    CMainDoc* doc = document();
    if (doc == nullptr || doc->views().empty())
        return FALSE;
    CFrameWnd* frame = doc->views().front()->GetParentFrame();
    m_pMainWnd = frame;
    if (auto* main = dynamic_cast<CMainFrame*>(frame))
        main->refreshLook();
    // Setting the same title again is not idle: the document writes captions through its attached
    // views, so a title given before the view was attached reaches the frame here.
    doc->SetTitle(doc->GetTitle().c_str());
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    return TRUE;
}

int CMainApp::ExitInstance() {
    return CWinApp::ExitInstance();
}

// Null before the template exists, while it has no document, or if the first one is of another
// class.
CMainDoc* CMainApp::document() const {
    if (!template_ || template_->documents().empty())
        return nullptr;
    return dynamic_cast<CMainDoc*>(template_->documents().front());
}

void CMainApp::OnFileOpen() {
    CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY,
                        "Streaming Files (*.dat)|*.dat|All Files (*.*)|*.*||", m_pMainWnd);
    if (chooser.DoModal() != IDOK)
        return;
    if (CMainDoc* doc = document())
        doc->OpenDataFile(chooser.GetPathName());
}

void CMainApp::OnRecentFile(UINT id) {
    const size_t n = id - ID_FILE_MRU_FILE1;
    CMainDoc* doc = document();
    if (doc == nullptr || n >= recentFiles().size()) {
        MessageBeep(MB_ICONHAND);
        return;
    }
    // The path is copied because opening the file puts it into the recent list, which could change
    // the very string a reference would point to.
    const std::string path = recentFiles()[n];
    doc->OpenDataFile(path);
}

// The digit after "&" is the item's shortcut: index 0 shows 1, index 8 shows 9, and index 9 shows
// 0 since 10 % 10 is 0. Places beyond the list are hidden, except the first, which stays as a
// placeholder.
void CMainApp::OnUpdateRecentFile(CCmdUI* ui) {
    // The items stay enabled: choosing one the list lacks gives the error beep.
    const size_t n = ui->m_nID - ID_FILE_MRU_FILE1;
    const bool held = n < recentFiles().size();
    if (held)
        ui->SetText(("&" + std::to_string((n + 1) % 10) + " " + recentFiles()[n]).c_str());
    else if (n == 0)
        ui->SetText("Recent File");
    if (ui->action != nullptr)
        ui->action->setVisible(held || n == 0);
}

void CMainApp::OnAppAbout() {
    CDialog about(IDD_ABOUTBOX, m_pMainWnd);
    about.DoModal();
}

void CMainApp::OnAppExit() {
    // The close message is posted, not sent, so this handler returns before the window starts to
    // close.
    if (m_pMainWnd != nullptr)
        m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
}
