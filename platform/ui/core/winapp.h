#pragma once
// The application object: start-up (InitInstance), idle work (OnIdle: update handlers of
// the main window's tool bars and status panes), the command line, the profile in the
// registry (under HKCU Software\<registry key>\<application>), recent files and the
// document templates.

#include "platform/profile/app_profile.h"
#include "platform/ui/core/docview.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FileNothing } m_nShellCommand = FileNew;
    std::string m_strFileName;
    virtual ~CCommandLineInfo() = default;
    // One argument; `flag` when it began with "/" or "-" (then `param` has that removed).
    virtual void ParseParam(const char* param, BOOL flag, BOOL last);
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return exitCode_; }
    virtual BOOL OnIdle(long count);
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
    // Runs InitInstance, the message loop and ExitInstance; the process exit code.
    int Run(int argc, char** argv);

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;
    std::string m_lpCmdLine;
    std::vector<std::string> arguments;

    void ParseCommandLine(CCommandLineInfo& info);
    BOOL ProcessShellCommand(CCommandLineInfo& info);

    void SetRegistryKey(const char* company);
    std::string GetProfileString(const char* section, const char* key,
                                 const char* fallback = "") const;
    UINT GetProfileInt(const char* section, const char* key, int fallback) const;
    std::optional<std::vector<uint8_t>> GetProfileBinary(const char* section,
                                                         const char* key) const;
    BOOL WriteProfileString(const char* section, const char* key, const char* value);
    BOOL WriteProfileInt(const char* section, const char* key, int value);
    BOOL WriteProfileBinary(const char* section, const char* key, const uint8_t* data, size_t size);

    void LoadStdProfileSettings(UINT recentCount = 4);
    virtual void AddToRecentFileList(const char* path);
    const std::deque<std::string>& recentFiles() const { return recent_; }

    void AddDocTemplate(CDocTemplate* t);
    const std::vector<CDocTemplate*>& docTemplates() const { return templates_; }
    virtual void OnFileNew();
    virtual CDocument* OpenDocumentFile(const char* path);
    void CloseAllDocuments(BOOL endSession);
    void setExitCode(int code) { exitCode_ = code; }

private:
    void saveRecent();
    std::unique_ptr<zarn::profile::AppProfile> profile_;
    std::vector<CDocTemplate*> templates_;
    std::deque<std::string> recent_;
    UINT recentMax_ = 0;
    int exitCode_ = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
