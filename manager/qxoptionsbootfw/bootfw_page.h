#pragma once
// The "Boot Firmware" page: the systems whose boards can choose the image they load at the
// next power-up, the image each one runs now (or the fallback "Safe Boot" image), the
// alternative images named by their firmware option, and the write of the image to boot
// next (acquisition-API parameter 82), followed by the offer to power the computer down.

#include "manager/firmware/page_systems.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr UINT IDD_BOOTFW_PAGE = 1000;
inline constexpr UINT IDC_IMAGE0 = 1000;
inline constexpr UINT IDC_IMAGE1 = 1001;
inline constexpr UINT IDC_IMAGE2 = 1002;
inline constexpr UINT IDC_CURRENT_FIRMWARE = 1003;
inline constexpr UINT IDC_ACTIVATE = 1004;
inline constexpr UINT IDC_BOOT_STATUS = 1005;
inline constexpr UINT IDC_SYSTEM_HANDLE = 1006;
inline constexpr UINT IDC_BOOT_VERSION = 1007;

inline constexpr UINT IDS_NO_ENTRY = 1004;
inline constexpr UINT IDS_NO_LIBRARY = 1005;
inline constexpr UINT IDS_NO_SYSTEM_STATE = 1006;
inline constexpr UINT IDS_SYSTEMS_ACTIVE = 1007;
inline constexpr UINT IDS_NO_SYSTEM_COUNT = 1008;
inline constexpr UINT IDS_NO_SYSTEMS = 1009;
inline constexpr UINT IDS_NO_SYSTEM_HANDLE = 1010;
inline constexpr UINT IDS_SET_NEXT_FAILED = 1011;
inline constexpr UINT IDS_SAFE_BOOT = 1012;
inline constexpr UINT IDS_ASK_SHUTDOWN = 1015;
inline constexpr UINT IDS_SHUTDOWN_FAILED = 1017;

// The acquisition-API parameter that names the image to boot at the next power-up.
inline constexpr int32_t kParamNextBootImage = 82;
// The current image of a board that could not start the image it was asked for.
inline constexpr int32_t kSafeBootImage = -1;

// Registers the page's dialog template and strings with `module`.
void registerBootFwResources(HINSTANCE module);

// "%d.%02d.%02d.%03d" of the four parts of a firmware version word.
std::string FormatBootFirmwareVersion(uint32_t version);

using BootFwOptionText = zarn::firmware::ImageOptionText;

// One listed system, as the resource manager described it at the last scan.
struct BootFwSystem {
    std::string boardName;
    uint32_t handle = 0;
    std::array<uint8_t, 160> firmwareInfo{}; // the firmware-information block (parameter 48)
    std::vector<BootFwOptionText> optionTexts;
    uint8_t bootSelectable = 0;
    int32_t currentImage = 0; // 0, 1, 2, or kSafeBootImage
    int32_t nextImage = 0;    // updated after a successful write
    std::string version;

    // Words of the firmware-information block.
    uint32_t imageOption(int image) const; // option word of alternative image 1 or 2
    bool streamingMarked() const;          // either streaming-marker word is nonzero
    uint16_t runningOption() const;        // option word of the firmware running now
};

class CBootFwPage : public CDialog {
public:
    CBootFwPage();

    BOOL OnInitDialog() override;

    const std::vector<BootFwSystem>& systems() const { return systems_; }

    // Module names of the resource-manager client and the acquisition API; tests point them
    // at their fakes before the page is created.
    void setResourceManagerClient(std::string moduleName) { rmClient_ = std::move(moduleName); }
    void setAcquisitionApi(std::string moduleName) { acquisitionApi_ = std::move(moduleName); }

    // The handlers of the two registered messages the page takes.
    LRESULT OnSystemStatusChange(WPARAM, LPARAM);
    LRESULT OnUpdateFpgaList(WPARAM, LPARAM);

private:
    CComboBox* systemBox() const;
    bool Scan();
    void FillSystemBox();
    void ShowRecord(const BootFwSystem& record);
    void UpdateRadioTexts(const BootFwSystem& record);
    void UpdateImageText(UINT buttonId, const char* baseText, uint32_t option,
                         const BootFwSystem& record);
    void OnSystemChange();
    void OnImageClicked(UINT id);
    void OnImage0() { OnImageClicked(IDC_IMAGE0); }
    void OnImage1() { OnImageClicked(IDC_IMAGE1); }
    void OnImage2() { OnImageClicked(IDC_IMAGE2); }
    void OnActivate();
    void OfferShutdown();
    void DisableChoice();
    void arrangeRows();
    const BootFwSystem* selectedRecord() const;
    void setStatus(const std::string& text) { SetDlgItemText(IDC_BOOT_STATUS, text.c_str()); }
    std::string text(UINT id) const;

    std::vector<BootFwSystem> systems_;
    std::string rmClient_ = "QxRmDLL.dll";
    std::string acquisitionApi_ = "QxSsm.dll";
    zarn::firmware::SystemsClient rm_;
};
