#pragma once
// QxErrorTest's modeless dialog: the code, " Add minus", the result, "Look Up", "Help",
// "Close", and the window menu's about box.

#include "platform/ui/core/dialog.h"

#include <cstdint>
#include <memory>

inline constexpr UINT IDI_ERRORLOOKUP = 107;
inline constexpr UINT IDD_ABOUT = 103;
inline constexpr UINT IDD_ERRORLOOKUP = 129;
inline constexpr UINT IDS_APP_NAME = 103;
inline constexpr UINT IDS_HELP = 104;
inline constexpr UINT IDS_NO_FOLDERS = 105;
inline constexpr UINT IDC_CODE = 1000;
inline constexpr UINT IDC_RESULT = 1001;
inline constexpr UINT IDC_LOOK_UP = 1002;
inline constexpr UINT IDC_CLOSE = 1003;
inline constexpr UINT IDC_ADD_MINUS = 1004;
inline constexpr UINT IDC_HELP_BUTTON = 3;
inline constexpr UINT IDC_ABOUT_NAME = 1005;
inline constexpr UINT IDC_ABOUT_DESCRIPTION = 1006;
inline constexpr UINT IDC_ABOUT_LEGAL = 1007;
inline constexpr UINT IDM_ABOUT = 112;

// The acquisition API's text call: code, buffer, buffer size.
using ErrorStringCall = int32_t (*)(int32_t, char*, int32_t);

namespace zarn::errorlookup {
// Registers the dialogs, strings and icon with `module`.
void registerLookupResources(HINSTANCE module);
} // namespace zarn::errorlookup

class CLookupAboutDlg : public CDialog {
public:
    CLookupAboutDlg() : CDialog(IDD_ABOUT) {}
    BOOL OnInitDialog() override;
    void OnOK() override { DestroyWindow(); }
    void OnCancel() override { DestroyWindow(); }
    void PostNcDestroy() override { open_ = false; }
    BOOL open() {
        open_ = Create(IDD_ABOUT, nullptr) != FALSE;
        return open_;
    }
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
};

class CErrorLookupDlg : public CDialog {
public:
    // `errorString` is the bound text call, or nullptr to search the header instead.
    explicit CErrorLookupDlg(ErrorStringCall errorString);
    ~CErrorLookupDlg() override;

    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void OnCancel() override { DestroyWindow(); }
    void OnOK() override { OnLookUp(); }

    void OnLookUp();
    void OnHelp();

private:
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    void OnAbout();
    void OnCloseButton() { SendMessage(WM_CLOSE, 0, 0); }

    ErrorStringCall errorString_;
    std::unique_ptr<CLookupAboutDlg> about_;
};
