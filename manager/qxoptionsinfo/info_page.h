#pragma once
// The "Information" page: the module inventory as a tree with the selected entry's details,
// the registered board drivers, the driver version and secure-boot state, option bits
// explained in message boxes, and everything saved as one text report.

#include "manager/qxoptionsinfo/module_record.h"
#include "platform/ui/core/controls.h"

#include <string>

class QPlainTextEdit;

inline constexpr UINT IDD_INFO_PAGE = 18000;
inline constexpr UINT IDC_MODULES_CAPTION = 18003;
inline constexpr UINT IDC_MODULE_TREE = 18002;
inline constexpr UINT IDC_INFO_PATH = 18005;
inline constexpr UINT IDC_INFO_VERSION = 18006;
inline constexpr UINT IDC_INFO_BUILD = 18011;
inline constexpr UINT IDC_INFO_SIZE = 18007;
inline constexpr UINT IDC_INFO_DATE = 18008;
inline constexpr UINT IDC_INFO_DESCRIPTION = 18009;
inline constexpr UINT IDC_SAVE_AS_FILE = 18010;
inline constexpr UINT IDC_REGISTERED_DLLS = 18012;
inline constexpr UINT IDC_SYSTEM_INFO = 18014;
inline constexpr UINT IDC_DRIVER_VERSION = 18028;
inline constexpr UINT IDC_DRIVER_UPDATES = 18015;
inline constexpr UINT IDC_INFO_STATUS = 18029;
inline constexpr UINT IDC_SECURE_BOOT = 18032;

// Registers the page's and the system-information dialog's templates with `module`.
void registerInfoResources(HINSTANCE module);

class CInfoPage : public CDialog {
public:
    CInfoPage();

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    const zarn::info::Inventory& inventory() const { return inventory_; }
    CTreeCtrl* tree() const;
    // The report that "Save As File ..." writes, with this computer's system section.
    std::string reportText() const;
    // The six detail fields, in the order path, version, build, size, date, description.
    std::array<std::string, 6> fields() const;
    // As a double click on the selected tree item.
    void OnTreeDoubleClick();

private:
    void arrangeInColumns();
    void buildTree();
    void OnSelectionChanged(NMHDR* header, LRESULT* result);
    void OnSaveAsFile();
    void OnSystemInfo();
    void OnDriverUpdates();
    LRESULT OnUpdateFpgaList(WPARAM, LPARAM);
    void fillRegisteredDrivers();
    void readDriverVersion();
    void readSecureBoot();
    void showDetails(const std::array<std::string, 6>& values);
    void showOptionsBox(const std::string& title, uint32_t boardType, int32_t kind, uint8_t part,
                        uint32_t options, bool fixedNames);

    zarn::info::Inventory inventory_;
    std::array<std::string, 6> fields_;
    QPlainTextEdit* description_ = nullptr; // the multi-line view of the description field
};
