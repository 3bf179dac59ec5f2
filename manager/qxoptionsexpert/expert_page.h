#pragma once
// The "oMniva" page: the user picks a Quadralynx system, sees the alternative FPGA images its
// firmware library offers and the images installed in slots 1 and 2, puts library images
// into the slots and writes the choice with the progress dialog. Afterwards the page shows
// the systems again and, when the slot the board boots from was rewritten, offers to power
// the computer off.

#include "manager/firmware/fpga_progress_dlg.h"
#include "manager/firmware/image_files.h"
#include "manager/firmware/page_systems.h"
#include "manager/qxoptionsexpert/extended_list_box.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr UINT IDD_EXPERT_PAGE = 3000;
inline constexpr UINT IDC_IMAGE_LIST = 3000;
inline constexpr UINT IDC_IMAGE1_NAME = 3003;
inline constexpr UINT IDC_IMAGE2_NAME = 3004;
inline constexpr UINT IDC_ADD1 = 3005;
inline constexpr UINT IDC_ADD2 = 3006;
inline constexpr UINT IDC_IMAGE1_VERSION = 3007;
inline constexpr UINT IDC_IMAGE2_VERSION = 3008;
inline constexpr UINT IDC_SYSTEM_LIST = 3009;
inline constexpr UINT IDC_WRITE = 3010;
inline constexpr UINT IDC_EXPERT_STATUS = 3011;
inline constexpr UINT IDC_UNDO1 = 3012;
inline constexpr UINT IDC_UNDO2 = 3013;
inline constexpr UINT IDC_REFRESH = 3018;

inline constexpr UINT IDS_LIBRARY_MISSING = 3001;
inline constexpr UINT IDS_SYSTEMS_ACTIVE = 3002;
inline constexpr UINT IDS_CANCEL_QUESTION = 3004;
inline constexpr UINT IDS_NO_LIBRARY = 3011;
inline constexpr UINT IDS_NO_ENTRY = 3012;
inline constexpr UINT IDS_LIBRARY_UNREADABLE = 3013;
inline constexpr UINT IDS_NOT_AVAILABLE = 3017;
inline constexpr UINT IDS_NO_SYSTEM_HANDLE = 3018;
inline constexpr UINT IDS_NO_SYSTEMS = 3019;
inline constexpr UINT IDS_NO_SYSTEM_COUNT = 3020;
inline constexpr UINT IDS_NO_SYSTEM_STATE = 3021;
inline constexpr UINT IDS_NO_EXPERT_SYSTEMS = 3022;
inline constexpr UINT IDS_BAD_LIBRARY = 3023;
inline constexpr UINT IDS_CHOOSE_SYSTEM = 3024;
inline constexpr UINT IDS_IMAGE_NOT_FOUND = 3026;
inline constexpr UINT IDS_ALREADY_PRESENT = 3027;
inline constexpr UINT IDS_ASK_SHUTDOWN = 3028;
inline constexpr UINT IDS_SHUTDOWN_FAILED = 3029;
inline constexpr UINT IDS_CANNOT_TELL_BOOT = 3030;
inline constexpr UINT IDS_ASK_CONTINUE = 3031;
inline constexpr UINT IDS_ONLY_SELECTED = 3032;

// Registers the page's dialog template and strings with `module`.
void registerExpertResources(HINSTANCE module);

using ExpertOptionText = zarn::firmware::ImageOptionText;

// One listed system, as the resource manager described it at the last scan.
struct ExpertSystemRecord {
    std::string libraryPath;
    std::string boardName;
    uint32_t boardType = 0;
    uint32_t boardCount = 0;
    uint32_t lookupHandle = 0;
    std::array<uint32_t, 40> firmware{}; // the firmware-information block, u32 words
    uint32_t alternativeSlots = 0;
    uint32_t optionTextMask = 0; // the base board's hardware options
    std::vector<ExpertOptionText> optionTexts;
    bool dataStreaming = false;

    uint32_t optionWord(int slot) const { return firmware[size_t(3 + slot)]; }
    uint32_t installedVersion(int slot) const { return firmware[size_t(19 + slot)]; }
    uint32_t baseBoardOptions() const { return firmware[2]; }
    uint16_t libraryId() const { return uint16_t(firmware[38] & 0xFFFF); }
    zarn::firmware::OptionTexts imageOptions() const;
};

class CExpertPage : public CDialog, public zarn::firmware::ExpertUpdateSource {
public:
    CExpertPage();

    BOOL OnInitDialog() override;
    // The host's OK and Cancel commands leave the page as it is.
    void OnOK() override {}
    void OnCancel() override {}

    // Module names of the resource-manager client and the acquisition API; tests point them
    // at their fakes before the page is created.
    void setResourceManagerClient(std::string moduleName) { rmClient_ = std::move(moduleName); }
    void setAcquisitionApi(std::string moduleName) { acquisitionApi_ = std::move(moduleName); }
    // The acquisition API the progress dialog writes through (the page's own by default).
    void setProgressDialogApi(std::string moduleName) { progressApi_ = std::move(moduleName); }

    const std::vector<ExpertSystemRecord>& systems() const { return systems_; }
    const std::vector<zarn::firmware::ImageLibraryEntry>& storedEntries() const { return stored_; }
    CExtendedListBox& imageList() { return images_; }

    void OpenPage();
    bool BuildSystemList();
    void FillSystemCombo();
    void SelectSystem();
    void FillImageList();
    void ShowInstalledImage(int slot);
    void ShowDataStreaming();
    void SelectImage();
    void AddImage(int slot);
    void UndoImage(int slot);
    void WriteImages();
    void RefreshPage();
    LRESULT CheckSystemsIdle(WPARAM = 0, LPARAM = 0);
    LRESULT OnApply(WPARAM, LPARAM);

    // What the progress dialog asks of the page.
    uint32_t systemHandle() const override;
    uint32_t boardCount() const override;
    std::string libraryPath() const override;
    std::string imageName(int slot) const override;
    bool imageChanged(int slot) const override;
    bool FindChosenEntry(int slot, zarn::firmware::ImageLibraryEntry& out) const override;
    bool ImageNeedsWriting(uint32_t systemHandle, int slot) const override;
    bool IsBootImageChanged() override;
    zarn::firmware::OptionTexts imageOptionTexts() const override;

private:
    CComboBox* systemBox() const;
    const ExpertSystemRecord* selectedRecord() const;
    const zarn::firmware::ImageLibraryEntry* entryOfItem(int row) const;
    void enable(UINT id, bool on) { GetDlgItem(int(id))->EnableWindow(on ? TRUE : FALSE); }
    void setText(UINT id, const std::string& text) { SetDlgItemText(int(id), text.c_str()); }
    void setStatus(const std::string& text) { setText(IDC_EXPERT_STATUS, text); }
    std::string text(UINT id) const;
    void arrangeRows();
    void showSlotControls(const ExpertSystemRecord& record);
    void showSelectedImages();
    bool namesLibraryEntry(const std::string& name) const;
    void onAdd1() { AddImage(1); }
    void onAdd2() { AddImage(2); }
    void onUndo1() { UndoImage(1); }
    void onUndo2() { UndoImage(2); }

    std::vector<ExpertSystemRecord> systems_;
    int selected_ = -1;
    std::vector<zarn::firmware::ImageLibraryEntry> stored_;
    std::vector<size_t> itemEntries_; // per list item: its stored entry
    std::array<bool, 3> changed_{};   // by slot (1, 2)
    bool packedVersions_ = false;
    bool wideEntries_ = false;
    CExtendedListBox images_;

    std::string rmClient_ = "QxRmDLL.dll";
    std::string acquisitionApi_ = "QxSsm.dll";
    std::string progressApi_;
    zarn::firmware::SystemsClient rm_;
};
