#pragma once
// The "Firmware" page: every system of the updatable board types with the firmware version
// its board runs and the version the installed firmware files recommend, and the update of
// the selected system to the recommended image in the progress dialog, after which the
// computer must be powered down.

#include "manager/firmware/fpga_progress_dlg.h"
#include "manager/firmware/page_systems.h"
#include "manager/qxoptionsfirmware/firmware_resources.h"
#include "manager/qxoptionsfirmware/firmware_rows.h"
#include "platform/system/module.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"

#include <string>
#include <vector>

class CFirmwarePage : public CDialog, public zarn::firmware::FirmwareUpdateSource {
public:
    CFirmwarePage();
    ~CFirmwarePage() override;

    BOOL OnInitDialog() override;
    // The host's OK and Cancel at its end concern nothing here.
    void OnOK() override {}
    void OnCancel() override {}

    // Module names of the resource-manager client, of the acquisition API the page reads and
    // of the one the progress dialog writes through; tests point them at their fakes before
    // the page is created.
    void setResourceManagerClient(std::string moduleName) { rmClient_ = std::move(moduleName); }
    void setAcquisitionApi(std::string moduleName) { acquisitionApi_ = std::move(moduleName); }
    void setUpdateApi(std::string moduleName) { updateApi_ = std::move(moduleName); }

    const std::vector<zarn::fwpage::FirmwareRow>& rows() const { return rows_; }
    bool sameVersion() const { return sameVersion_; }
    bool initialised() const { return initialised_; }

    // The row an update works on (FirmwareUpdateSource).
    zarn::firmware::FirmwareUpdateRow selectedRow() const override;

    void OpenFirmwarePage();
    bool BuildFirmwareList();
    void SelectFirmwareRow(int row);
    void UpdateFirmware();
    void CheckFirmwareSystemsIdle();

    LRESULT OnApply(WPARAM, LPARAM) { return 0; }
    LRESULT OnSystemStatusChange(WPARAM, LPARAM);

private:
    CListCtrl* list() const;
    void setStatus(const std::string& text) { SetDlgItemText(IDC_FIRMWARE_STATUS, text.c_str()); }
    void enableUpdate(bool on);
    bool bindResourceManager();
    bool bindAcquisitionApi();
    void applySelectionRules(zarn::fwpage::FirmwareRow& row);
    bool chooseImage(zarn::fwpage::FirmwareRow& row);
    void OnListClick(NMHDR* header, LRESULT* result);
    void OnUpdateClicked() { UpdateFirmware(); }

    std::vector<zarn::fwpage::FirmwareRow> rows_;
    bool sameVersion_ = false;
    bool initialised_ = false;
    size_t updating_ = 0; // the row the running update works on

    std::string rmClient_ = "QxRmDLL.dll";
    std::string acquisitionApi_ = zarn::firmware::kAcquisitionApi;
    std::string updateApi_ = zarn::firmware::kAcquisitionApi;
    zarn::firmware::SystemsClient rm_;
    zarn::sys::Module api_;
    QxGetFn* get_ = nullptr;
    QxGetSystemCapsFn* getSystemCaps_ = nullptr;
    QxGetOptionTextFn* getOptionText_ = nullptr;
    QxGetSystemFn* getSystem_ = nullptr;
    QxFreeSystemFn* freeSystem_ = nullptr;
    QxGetFwlQxiInfoFn* getFwlQxiInfo_ = nullptr; // optional: without it no family is known
};
