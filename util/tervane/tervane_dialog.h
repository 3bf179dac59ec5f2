#pragma once
// Tervane's dialog: a waveform-parameter file's records first..last as a table, the two
// range spins, "Refresh", "Save as text" and the about item of the window menu.

#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"
#include "util/tervane/wfp_reader.h"

#include <string>

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDD_TERVANE_DIALOG = 102;
inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr UINT IDC_FILE_LABEL = 1000;
inline constexpr UINT IDC_FILE_PATH = 1001;
inline constexpr UINT IDC_REFRESH = 1002;
inline constexpr UINT IDC_TABLE = 1003;
inline constexpr UINT IDC_SELECT_FILE = 1004;
inline constexpr UINT IDC_SAVE_AS_TEXT = 1005;
inline constexpr UINT IDC_START_LABEL = 1007;
inline constexpr UINT IDC_LAST_LABEL = 1010;
inline constexpr UINT IDC_START_SPIN = 1011;
inline constexpr UINT IDC_LAST_SPIN = 1012;
inline constexpr UINT IDC_START_RECORD = 1013;
inline constexpr UINT IDC_LAST_RECORD = 1014;
inline constexpr UINT IDC_TOTAL_RECORDS = 1015;
inline constexpr UINT IDC_TOTAL_LABEL = 1016;
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

namespace zarn::tervane {

// Registers the dialogs, the about item's text and the icon with `module`.
void registerTervaneResources(HINSTANCE module);

// The WFP path a command line names: the arguments joined by blanks with every double quote
// removed, or "" when that text is one character or less.
std::string pathFromArguments(int argc, char** argv);

} // namespace zarn::tervane

class CTervaneAboutDlg : public CDialog {
public:
    explicit CTervaneAboutDlg(CWnd* parent = nullptr) : CDialog(IDD_ABOUTBOX, parent) {}
};

class CTervaneDlg : public CDialog {
public:
    explicit CTervaneDlg(std::string commandLinePath, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnPaint() override;

    void LoadWfpFile(const std::string& path);
    void OnRefresh();
    void OnSelectFile();
    void OnSaveAsText();
    CListCtrl* table() const;

private:
    void OnDeltaPosStartRecord(NMHDR* header, LRESULT* result);
    void OnDeltaPosLastRecord(NMHDR* header, LRESULT* result);
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    void show(const std::string& text);
    uint32_t recordOf(UINT editId) const;
    int spinStep(UINT spinId);

    zarn::tervane::WfpHeader header_;
    std::string commandLinePath_;
    bool firstPaintPending_ = true;
};
