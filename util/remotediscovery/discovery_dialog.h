#pragma once
// ZarnRemoteDiscovery's dialog: the network instruments that answer the portmapper broadcast
// for the instrument core channel, each with its address and the four fields of its
// identification; "Refresh" searches again, a double-click opens the instrument's web page,
// and the window menu offers the about box.

#include "manager/qxoptionsremote/instrument_discovery.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"

#include <string>

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDD_ZARNREMOTEDISCOVERY_DIALOG = 102;
inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr UINT IDC_INSTRUMENT_LIST = 1001;
inline constexpr UINT IDC_REFRESH = 1002;
inline constexpr UINT IDC_ABOUT_NAME = 1003;
inline constexpr UINT IDC_ABOUT_LEGAL = 1004;
inline constexpr UINT IDC_ABOUT_DESCRIPTION = 1005;
inline constexpr UINT IDC_ABOUT_ICON = 1006;
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

namespace zarn::remotediscovery {

// Registers the dialogs, the about item's text and the icon with `module` (after the
// application object exists).
void registerDiscoveryResources(HINSTANCE module);

// "%d.%02d.%02d (%d)" of the file's version, or "Unknown" without a version record.
std::string versionTextOf(const std::string& path);

} // namespace zarn::remotediscovery

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr) : CDialog(IDD_ABOUTBOX, parent) {}
    BOOL OnInitDialog() override;
};

class CZarnRemoteDiscoveryDlg : public CDialog {
public:
    explicit CZarnRemoteDiscoveryDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

    // Clears the list and fills it again: discovery, then one row per identified instrument.
    void OnRefresh();
    CListCtrl* list() const;

    // Seams for tests: how long discovery collects and each identification call waits.
    void setDiscoveryTiming(zarn::remote::DiscoveryTiming timing, int callLimitSeconds) {
        timing_ = timing;
        callLimitSeconds_ = callLimitSeconds;
    }

private:
    void OnDoubleClick(NMHDR* header, LRESULT* result);
    LRESULT OnSysCommand(WPARAM command, LPARAM);
    void layOut(int width, int height);

    zarn::remote::DiscoveryTiming timing_;
    int callLimitSeconds_ = 25;
};
