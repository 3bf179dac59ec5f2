#pragma once
// The "Remote Devices" page: the maker's network instruments found on the subnet, followed
// by the addresses kept by hand in the registry's Include and Exclude lists. A found device
// can be excluded, a listed address removed, a device's web page opened, and the acquisition
// API asked to enumerate its systems again.

#include "manager/qxoptionsremote/instrument_discovery.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr UINT IDD_REMOTE_PAGE = 21000;
inline constexpr UINT IDC_DEVICE_LIST = 21000;
inline constexpr UINT IDC_REMOTE_STATIC = 21002;
inline constexpr UINT IDC_REMOTE_REFRESH = 21003;
inline constexpr UINT IDC_REMOTE_ATTACH = 21004;
inline constexpr UINT IDD_ADD_ADDRESS = 21007;
inline constexpr UINT IDC_REMOTE_ADD = 21008;
inline constexpr UINT IDR_DEVICE_MENU = 21009;
inline constexpr UINT IDS_REQUIRES_ADMIN = 21010;
inline constexpr UINT IDS_CANNOT_ADD_ADDRESS = 21011;
inline constexpr UINT IDC_ADDRESS = 21013;
inline constexpr UINT ID_DEVICE_EXCLUDE = 32774;
inline constexpr UINT ID_DEVICE_REMOVE = 32775;

inline constexpr const char* kRemoteSystemsKey = "SOFTWARE\\Zarn\\RemoteSystems";
inline constexpr const char* kIncludeKey = "SOFTWARE\\Zarn\\RemoteSystems\\Include";
inline constexpr const char* kExcludeKey = "SOFTWARE\\Zarn\\RemoteSystems\\Exclude";

// Registers the page's templates, menu and strings with `module`.
void registerRemoteResources(HINSTANCE module);

struct RemoteDeviceRecord {
    std::string address; // dotted IPv4, or the registry value's name
    std::string status;  // "Found", "Include" or "Exclude"
    std::string model;   // second field of the identification, "Unknown" from the registry
};

// The "Add IP Address" dialog.
class CAddAddressDlg : public CDialog {
public:
    CAddAddressDlg(CWnd* parent = nullptr) : CDialog(IDD_ADD_ADDRESS, parent) {}
    void OnOK() override;
    std::string m_address;
};

class QxRemotePage : public CDialog {
public:
    QxRemotePage();

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Rebuilds the records and rows: discovery, then the Include and Exclude lists.
    void Refresh();
    const std::vector<RemoteDeviceRecord>& records() const { return records_; }
    CListCtrl* list() const;

    // Seams for tests: the acquisition API's module name, whether the user counts as an
    // administrator, and how long discovery collects and identification waits.
    void setAcquisitionApi(std::string moduleName) { acquisitionApi_ = std::move(moduleName); }
    void setAdminCheck(std::function<bool()> check) { isAdmin_ = std::move(check); }
    void setDiscoveryTiming(zarn::remote::DiscoveryTiming timing, int callLimitSeconds) {
        timing_ = timing;
        callLimitSeconds_ = callLimitSeconds;
    }

private:
    void OnRefresh() { Refresh(); }
    void OnAttach();
    void OnAdd();
    void OnDoubleClick(NMHDR* header, LRESULT* result);
    void OnRightClick(NMHDR* header, LRESULT* result);
    void excludeRow(int row);
    void removeRow(int row);
    void discover();
    void readList(const char* key, const char* status);
    void showMessage(const std::string& text);

    std::vector<RemoteDeviceRecord> records_;
    std::string acquisitionApi_ = "QxSSM.dll";
    std::function<bool()> isAdmin_;
    zarn::remote::DiscoveryTiming timing_;
    int callLimitSeconds_ = 25;
};
