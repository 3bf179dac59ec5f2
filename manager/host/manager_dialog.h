#pragma once
// The manager's one dialog: a tab control whose tabs are the pages of the page libraries.
// It binds the acquisition API, asks the resource manager which boards are present, finds,
// filters, orders and loads the pages, relays the registered messages between them and asks
// each for pending work before it closes.

#include "manager/host/page_discovery.h"
#include "manager/host/page_record.h"
#include "platform/system/module.h"
#include "platform/ui/core/controls.h"

#include <memory>
#include <string>
#include <vector>

namespace zarn::ui {
class SingleInstance;
}

inline constexpr UINT IDD_QUADRALYNXMANAGER_DIALOG = 102;
inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr UINT IDS_COMPONENTS_MISSING = 129;
inline constexpr UINT IDS_COMPONENTS_NOT_LOADED = 131;
inline constexpr UINT IDC_PAGE_TABS = 1000;
inline constexpr UINT IDC_STARTUP_ERROR = 1002;
inline constexpr const char* kManagerCaption = "Quadralynx Manager";

// Registers the dialog template, strings and icon with the module that calls it.
void registerManagerResources(HINSTANCE module);

class CQuadralynxManagerDlg : public CDialog {
public:
    // `acquisitionApi` is the library bound as the acquisition API.
    explicit CQuadralynxManagerDlg(std::string acquisitionApi = "QxSsm.dll");
    ~CQuadralynxManagerDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;

    CTabCtrl* tabControl() const;
    const std::vector<QxOptionsPageRecord>& pages() const { return pages_; }
    const zarn::manager::PageFilterFlags& filterFlags() const { return flags_; }
    bool pagesLoaded() const { return pagesLoaded_; }
    // The record index a tab shows, or -1.
    int recordOfTab(int tab) const;
    // Places the page of tab `tab` in the tab area; -1 or a tab without a page does nothing.
    void placePage(int tab);

private:
    void OnTabChanging(NMHDR* header, LRESULT* result);
    void OnTabChange(NMHDR* header, LRESULT* result);
    LRESULT OnRelay(UINT message);
    LRESULT OnSystemReset(WPARAM, LPARAM);
    LRESULT OnSystemStatusChange(WPARAM, LPARAM);
    LRESULT OnUpdateFpgaList(WPARAM, LPARAM);
    LRESULT OnEnableRemote(WPARAM enable, LPARAM);

    void showStartupError(UINT stringId, const char* missing);
    void scanSystems(int systemCount);
    void loadPages();
    int insertTab(int index, size_t record);
    QString pageNameOf(const QxOptionsPageRecord& record) const;
    void tellAndFreePages(int command);

    std::string acquisitionApiName_;
    std::unique_ptr<zarn::sys::Module> acquisitionApi_;
    int32_t (*reInitialize_)(int32_t) = nullptr;
    std::vector<QxOptionsPageRecord> pages_;
    bool pagesLoaded_ = false;
    bool pagesFreed_ = false;
    zarn::manager::PageFilterFlags flags_;
};
