#pragma once
// The common file dialog.
//
// Plain, it is the prompt layer's open or save chooser. With OFN_ENABLETEMPLATE and a
// template (m_ofn.lpTemplateName, looked up in m_ofn.hInstance's resources) it is a window of
// its own that a program extends: the folder (1137), the file list (1120), the file-name edit
// (1152) and the type combo (1136) as the common dialog numbers them, the template's controls
// below them (or around them, where the template holds the placeholder 1119), then OK (1) and
// Cancel (2). The derived dialog hears the type, selection and folder changes, fills its own
// controls in OnInitDialog and may refuse a chosen name in OnFileNameOK. A folder is opened by
// typing its name (or "..") or by a double click; a typed wildcard filters the list; with
// OFN_ALLOWMULTISELECT several files are chosen in the list or typed each in double quotes.
//
// Runs whose prompts are scripted ($ZARN_UI_PROMPT_LOG set, no $ZARN_UI_AUTOMATION channel to
// drive a window) answer the template form through the chooser as well: no window opens, the
// chosen name's extension picks the filter index, and OnTypeChange and OnFileNameOK run as
// they would after a user's choice.

#include "platform/ui/core/dialog.h"
#include "platform/ui/prompts/prompt_defs.h"

#include <string>
#include <vector>

inline constexpr DWORD OFN_ENABLETEMPLATE = 0x40;
inline constexpr DWORD OFN_ENABLESIZING = 0x800000;

// The standard parts of the template form, by the common dialog's ids.
inline constexpr UINT kFileTypeLabel = 1089;
inline constexpr UINT kFileNameLabel = 1090;
inline constexpr UINT kFolderLabel = 1091;
inline constexpr UINT kFilePlacement = 1119;
inline constexpr UINT kFileList = 1120;
inline constexpr UINT kFileTypeCombo = 1136;
inline constexpr UINT kFolderField = 1137;
inline constexpr UINT kFileNameEdit = 1152;

class CFileDialog : public CDialog {
public:
    CFileDialog(BOOL open, const char* defaultExt = nullptr, const char* fileName = nullptr,
                DWORD flags = 0, const char* filter = nullptr, CWnd* parent = nullptr);

    intptr_t DoModal() override;

    // After the dialog: the (first) chosen file. While the template form is open: the file the
    // name edit names in the current folder, empty for several names or a wildcard.
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFileExt() const;
    // Every chosen file, in the order typed (one without OFN_ALLOWMULTISELECT).
    const std::vector<std::string>& GetPathNames() const { return paths_; }
    // The folder the template form shows.
    std::string GetFolderPath() const { return folder_; }
    // The filter's patterns of a one-based index ("*.sig"), empty beyond the list.
    std::string FilterPattern(DWORD index) const;
    DWORD FilterCount() const { return DWORD(filters_.size()); }

    void SetControlText(int id, const char* text) { SetDlgItemText(id, text); }
    void HideControl(int id);

    // True when the template form is answered by the prompt layer's chooser.
    static bool AnsweredByPrompts();

    std::string title;
    std::string initialDir;
    struct {
        DWORD Flags = 0;
        HINSTANCE hInstance = nullptr;
        const char* lpTemplateName = nullptr;
        DWORD nFilterIndex = 1; // one-based
    } m_ofn;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    const DialogTemplate* findTemplate() const override;

    // The type combo changed; m_ofn.nFilterIndex is the new index.
    virtual void OnTypeChange() {}
    // A file of the list was selected; GetPathName names it.
    virtual void OnFileNameChange() {}
    // The folder changed; GetFolderPath names it.
    virtual void OnFolderChange() {}
    // The names are chosen (GetPathNames); nonzero keeps the dialog open.
    virtual BOOL OnFileNameOK() { return FALSE; }

private:
    struct Filter {
        std::string description, patterns;
    };
    bool templateForm() const;
    intptr_t answerByPrompts();
    void setFolder(const std::string& folder, bool notify);
    void listFolder();
    void onTypeSelected();
    void onListSelected();
    void onListOpened();
    std::vector<std::string> typedNames() const;
    std::string complete(const std::string& name) const;
    std::string extensionToAdd() const;
    bool accept(const std::vector<std::string>& paths);

    BOOL open_;
    std::string defaultExt_, fileName_, filter_;
    CWnd* parent_;
    std::vector<Filter> filters_;
    std::string path_;
    std::vector<std::string> paths_;
    std::string folder_;
    std::string typedPattern_; // a wildcard name typed in place of the type's patterns
    std::unique_ptr<DialogTemplate> composed_;
    bool running_ = false;
    bool filling_ = false;
};
