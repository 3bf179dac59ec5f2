/*
 * Takes the application from start to exit code and holds its arguments, profile, recent files and
 * document templates. Run collects the arguments, calls InitInstance, and loops with OnIdle as
 * idle handler until ExitInstance supplies the result. ParseCommandLine fills a CCommandLineInfo
 * and ProcessShellCommand acts on it through the first template; a path opened that way enters the
 * recent list, which is saved to the profile. Until SetRegistryKey is called there is no profile:
 * reads give the fallback and writes return false.
 */
#include "platform/ui/core/winapp.h"

#include "platform/profile/command_line.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"

#include <QCoreApplication>
#include <algorithm>

namespace {
// The application object constructed last, not owned; null when that one is gone.
CWinApp* theApp = nullptr;
}

CWinApp* AfxGetApp() {
    return theApp;
}
CWnd* AfxGetMainWnd() {
    return theApp ? theApp->m_pMainWnd : nullptr;
}

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL) {
    if (flag || param == nullptr)
        return;
    // Only the first file name counts: of "a.txt b.txt" the second is ignored.
    if (m_strFileName.empty()) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}

CWinApp::CWinApp(const char* appName) {
    theApp = this;
    if (appName != nullptr)
        m_pszAppName = appName;
}

CWinApp::~CWinApp() {
    // The test keeps a later application object registered when an earlier one is destroyed.
    if (theApp == this)
        theApp = nullptr;
}

int CWinApp::Run(int argc, char** argv) {
    zarn::ui::Application app(argc, argv);
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    m_lpCmdLine = zarn::profile::buildCommandLine(arguments);
    // The name is settled before InitInstance, because SetRegistryKey passes it to the profile it
    // creates.
    if (m_pszAppName.empty() && argc > 0)
        m_pszAppName = QCoreApplication::applicationName().toStdString();
    // A failed start skips the loop but still goes through ExitInstance, so the exit code is 0
    // unless setExitCode or an override says otherwise.
    if (!InitInstance())
        return ExitInstance();
    app.setIdleHandler([this](long count) { return OnIdle(count) != FALSE; });
    exitCode_ = zarn::ui::RunMessageLoop();
    // The handler points to this object, so it is removed once the loop has ended.
    app.setIdleHandler({});
    return ExitInstance();
}

BOOL CWinApp::OnIdle(long count) {
    // The frames are updated only on the call with count 0.
    if (count != 0)
        return FALSE;
    // Tool bars and status panes of every frame follow their update handlers.
    for (HWND h : TopLevelWindows()) {
        // Windows that are not frames, or have no CWnd, give null here and are passed over.
        if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(h)))
            frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    }
    return FALSE;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // One leading sign is removed: "-new" arrives as "new" with the flag set, "--new" as
        // "-new".
        bool flag = !a.empty() && (a[0] == '/' || a[0] == '-');
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == arguments.size());
    }
}

// FileNothing falls to the default and succeeds without opening anything; only FileOpen can fail.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        return TRUE;
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName.c_str()) != nullptr;
    default:
        return TRUE;
    }
}

void CWinApp::SetRegistryKey(const char* company) {
    profile_ = std::make_unique<zarn::profile::AppProfile>(company == nullptr ? "" : company,
                                                           m_pszAppName);
}

std::string CWinApp::GetProfileString(const char* section, const char* key,
                                      const char* fallback) const {
    // A null fallback becomes an empty string, since a std::string cannot be built from null.
    if (!profile_)
        return fallback == nullptr ? "" : fallback;
    return profile_->getString(section, key, fallback == nullptr ? "" : fallback);
}

// The fallback passes through an unsigned type, so -1 comes back as 4294967295.
UINT CWinApp::GetProfileInt(const char* section, const char* key, int fallback) const {
    return profile_ ? profile_->getInt(section, key, uint32_t(fallback)) : UINT(fallback);
}

std::optional<std::vector<uint8_t>> CWinApp::GetProfileBinary(const char* section,
                                                              const char* key) const {
    return profile_ ? profile_->getBinary(section, key) : std::nullopt;
}

BOOL CWinApp::WriteProfileString(const char* section, const char* key, const char* value) {
    return profile_ && profile_->writeString(section, key, value);
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* key, int value) {
    return profile_ && profile_->writeInt(section, key, uint32_t(value));
}

BOOL CWinApp::WriteProfileBinary(const char* section, const char* key, const uint8_t* data,
                                 size_t size) {
    return profile_ && profile_->writeBinary(section, key, std::span<const uint8_t>(data, size));
}

// Empty slots are skipped and the rest close up: with only File1 and File3 filled the list has two
// entries. Until this is called recentMax_ is 0 and AddToRecentFileList does nothing.
void CWinApp::LoadStdProfileSettings(UINT recentCount) {
    recentMax_ = recentCount;
    recent_.clear();
    for (UINT i = 1; i <= recentCount; ++i) {
        std::string entry =
            GetProfileString("Recent File List", ("File" + std::to_string(i)).c_str(), "");
        if (!entry.empty())
            recent_.push_back(entry);
    }
}

void CWinApp::AddToRecentFileList(const char* path) {
    if (path == nullptr || *path == 0 || recentMax_ == 0)
        return;
    // An equal path is taken out first, so it moves to the front instead of appearing twice:
    // adding c to a, b, c gives c, a, b.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), std::string(path)), recent_.end());
    recent_.push_front(path);
    while (recent_.size() > recentMax_)
        recent_.pop_back();
    saveRecent();
}

void CWinApp::saveRecent() {
    // Every slot up to the limit is written, not just the filled ones: with two entries and a
    // limit of 4, File3 and File4 get null.
    for (UINT i = 0; i < recentMax_; ++i) {
        std::string key = "File" + std::to_string(i + 1);
        WriteProfileString("Recent File List", key.c_str(),
                           i < recent_.size() ? recent_[i].c_str() : nullptr);
    }
}

// Order matters: OnFileNew and OpenDocumentFile use the template added first. The pointers are not
// deleted here.
void CWinApp::AddDocTemplate(CDocTemplate* t) {
    templates_.push_back(t);
}

void CWinApp::OnFileNew() {
    if (!templates_.empty())
        templates_.front()->OpenDocumentFile(nullptr);
}

CDocument* CWinApp::OpenDocumentFile(const char* path) {
    if (templates_.empty())
        return nullptr;
    CDocument* doc = templates_.front()->OpenDocumentFile(path);
    // A failed open, or a document opened without a path, leaves the recent list as it was.
    if (doc != nullptr && path != nullptr)
        AddToRecentFileList(path);
    return doc;
}

void CWinApp::CloseAllDocuments(BOOL) {
    for (CDocTemplate* t : templates_) {
        // This is a copy, so a document leaving its template's list as it closes does not upset
        // the loop.
        auto docs = t->documents();
        for (CDocument* d : docs)
            d->OnCloseDocument();
    }
}
