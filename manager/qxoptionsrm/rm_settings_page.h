#pragma once
// The "Resource Manager" page: every acquisition system the service knows, with its firmware
// status and live status, who holds the selected one and for how long, the service's refresh
// period, remote systems on or off, the virtual-system dialog, and a system menu with the
// calibration modes and the auxiliary I/O dialog. A one-second tick refreshes the status
// column and tells the host that system states may have changed; its service calls run on a
// worker thread, so a slow or stopped service never freezes the window.

#include "manager/qxoptionsrm/demo_dialog.h"
#include "manager/qxoptionsrm/rm_bindings.h"
#include "manager/qxoptionsrm/rm_rows.h"
#include "manager/qxoptionsrm/tooltip_list_ctrl.h"
#include "platform/system/module.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/menu.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRmSettingsPage : public CDialog {
public:
    static constexpr uintptr_t kTimerId = 10001;
    static constexpr UINT kTimerPeriodMs = 1000;

    CRmSettingsPage();
    ~CRmSettingsPage() override;

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(uintptr_t id) override;
    void OnDestroy() override;

    // What the controls do.
    void OnListClick();
    void OnListDoubleClick();
    void OnSystemMenu();
    void OnRefreshNow();
    void OnVirtualSystem();
    void OnEnableRemote();
    void Apply();
    // One tick as the timer runs it; the results arrive later on the UI thread.
    void Tick();
    bool tickInFlight() const { return tickRunning_; }

    // Empties the list, rebuilds it and runs the firmware check (also on a system reset).
    bool rebuild();

    const std::vector<zarn::rmpage::RmSystemRow>& rows() const { return rows_; }
    CToolTipListCtrl& systemList() { return list_; }
    uint32_t refreshValue() const { return refreshValue_; }
    bool remoteState() const { return remoteState_; }
    const std::vector<zarn::rmpage::VirtualSystemEntry>& virtualSystems() const {
        return virtualSystems_;
    }

    // Seams for tests: module names, the administrator check, the window the registered
    // messages go to (the application's main window otherwise), the drivers folder of the
    // firmware files, and how the system menu is shown (it answers the chosen command).
    void setModuleNames(zarn::rmpage::ModuleNames names) { names_ = std::move(names); }
    void setAdminCheck(std::function<bool()> check) { isAdmin_ = std::move(check); }
    void setHostWindow(CWnd* host) { host_ = host; }
    void setDriversFolder(std::filesystem::path folder) { driversFolder_ = std::move(folder); }
    void setMenuChooser(std::function<UINT(CMenu& popup)> chooser) {
        chooseCommand_ = std::move(chooser);
    }

private:
    struct TickResult {
        bool fullTick = true; // false: only the selected system's state
        uint32_t selectedHandle = 0;
        int32_t selectedStatus = -1;
        QXSYSTEMSTATE selected{};
        int32_t count = 0;
        int32_t refreshStatus = -1;
        std::vector<uint32_t> handles;
        std::vector<int32_t> statuses;
        std::vector<QXSYSTEMSTATE> states;
    };

    CListCtrl* listCtrl() const { return list_.list(); }
    void OnListNotify(NMHDR* header, LRESULT* result);
    void OnListDoubleClickNotify(NMHDR* header, LRESULT* result);
    CWnd* host() const;
    void sendToHost(UINT message, WPARAM wParam);
    void showErrorView(UINT stringId, const std::string& missing);
    void showListView(bool haveSystems);
    bool buildList();
    void checkFirmware();
    void updateSelection();
    void applySelection(uint32_t handle, int32_t status, const QXSYSTEMSTATE& state);
    void applyStatus(int row, const QXSYSTEMSTATE& state);
    void applyTick();
    void startWorker(bool fullTick);
    int selectedRow() const;
    int rowOfHandle(uint32_t handle) const;
    int32_t readState(uint32_t handle, QXSYSTEMSTATE& state) const;
    bool findSystem(uint32_t handle, uint32_t& held) const;
    void setCalibration(int32_t parameter, uint32_t value, bool reportFailure);
    void setupOptionalControls();
    void addDisabledTip(UINT controlId, UINT stringId);

    zarn::rmpage::ModuleNames names_;
    std::function<bool()> isAdmin_;
    CWnd* host_ = nullptr;
    std::filesystem::path driversFolder_;
    std::function<UINT(CMenu&)> chooseCommand_;

    CToolTipListCtrl list_;
    CToolTipCtrl disabledTips_;
    bool tipsCreated_ = false;
    std::string refreshText_;
    uint32_t refreshValue_ = 300;
    bool remoteState_ = false;
    uint32_t rememberedHandle_ = uint32_t(-1);
    uint32_t ownProcessId_ = 0;

    zarn::sys::Module clientModule_;
    zarn::sys::Module apiModule_;
    zarn::rmpage::RmClient client_;
    zarn::rmpage::AcquisitionApi api_;
    bool componentsMissing_ = true;

    std::vector<zarn::rmpage::RmSystemRow> rows_;
    std::vector<zarn::rmpage::VirtualSystemEntry> virtualSystems_;

    std::thread worker_;
    std::mutex resultMutex_;
    TickResult result_;
    bool tickRunning_ = false;
    bool fullTickRunning_ = false;
    bool tickPending_ = false;
    bool selectionPending_ = false;
    bool serviceMissing_ = false; // the last tick found no service
};

// Registers the page's resources with the module that holds the page.
void registerRmSettingsResources();
