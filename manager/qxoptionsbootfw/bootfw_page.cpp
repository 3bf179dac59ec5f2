/*
 * Lets the user pick the firmware image a board boots next and writes that choice to the board.
 * Scan reads the systems through rm_ into systems_, FillSystemBox lists them, and ShowRecord and
 * UpdateRadioTexts put the selected one on the page. A click on a radio button only switches
 * Activate on or off; OnActivate does the write, through the acquisition library it loads for that
 * call. Two messages from outside rescan the systems or lock the page while one is in use.
 * OnInitDialog must bind rm_ first, as Scan fails without it.
 */
#include "manager/qxoptionsbootfw/bootfw_page.h"

#include "manager/firmware/page_layout.h"
#include "manager/host/qxoptions_page_contract.h"
#include "middle/qxrmproto/system_state.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <cstring>

using zarn::firmware::presetState;

namespace {

constexpr uint8_t kStateLocked = 1;

// Offsets inside the firmware-information block.
constexpr size_t kImage1Option = 16;
constexpr size_t kImage2Option = 20;
constexpr size_t kStreamingMarkerA = 144;
constexpr size_t kStreamingMarkerB = 148;
constexpr size_t kRunningOption = 152;
// The option bits that, all set in the running firmware's option word, mark a data-streaming
// system.
constexpr uint16_t kStreamingOptionBits = 0x750;

using SetFn = int32_t (*)(uint32_t, int32_t, void*);

// Copies the bytes with memcpy because the block promises no alignment for a 32-bit read. The
// caller keeps offset + 4 within the 160 bytes; the highest offset passed is 148.
uint32_t wordAt(const std::array<uint8_t, 160>& block, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

} // namespace

// Registers the page's strings and dialog under the given module, which has to be the one the page
// looks them up in. Strings with a percent sign are snprintf formats, so a changed placeholder
// needs the matching change where the string is used.
void registerBootFwResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_NO_ENTRY, "Error: could not find function pointer for %s");
    r.addString(IDS_NO_LIBRARY, "Error: Could not load %s");
    r.addString(IDS_NO_SYSTEM_STATE, "Error: Could not retrieve system state. Error code: %d.");
    r.addString(IDS_SYSTEMS_ACTIVE,
                "Firmware cannot be programmed or read if any Quadralynx systems are active. "
                "Please close all active Quadralynx systems and try again.");
    r.addString(IDS_NO_SYSTEM_COUNT,
                "Error: Could not retrieve number of systems. Error code: %d.");
    r.addString(IDS_NO_SYSTEMS, "No Quadralynx systems found.");
    r.addString(IDS_NO_SYSTEM_HANDLE,
                "Error: Could not get system handle for system %d.  If the system is active, "
                "close the program using it and restart Quadralynx Manager.");
    r.addString(IDS_SET_NEXT_FAILED, "Error %d setting next firmware location.");
    r.addString(IDS_SAFE_BOOT,
                "Could not set requested image, so hardware was started with the Safe Boot image.");
    r.addString(IDS_ASK_SHUTDOWN,
                "Firmware changes will not take effect until the computer is powered down and "
                "restarted. Would you like to shut down the computer now?");
    r.addString(IDS_SHUTDOWN_FAILED, "Could not shut down computer automatically.  Please shut "
                                     "down manually and restart for changes to take effect.");

    ControlTemplate current = ControlTemplate::edit(IDC_CURRENT_FIRMWARE, ES_READONLY);
    // Activate stays off until a radio button names an image other than the one booted next.
    ControlTemplate activate = ControlTemplate::pushButton(IDC_ACTIVATE, "Activate");
    activate.style |= WS_DISABLED;
    r.addDialog(IDD_BOOTFW_PAGE,
                DialogTemplate{"Boot Firmware",
                               WS_CHILD,
                               {ControlTemplate::label(0xFFFF, "System Handle"),
                                ControlTemplate::comboBox(IDC_SYSTEM_HANDLE),
                                ControlTemplate::label(0xFFFF, "Current Boot Firmware"), current,
                                ControlTemplate::label(0xFFFF, "Version:"),
                                ControlTemplate::label(IDC_BOOT_VERSION, ""),
                                ControlTemplate::groupBox(0xFFFF, "Firmware to Boot"),
                                ControlTemplate::radioButton(IDC_IMAGE0, "Image 0", true),
                                ControlTemplate::radioButton(IDC_IMAGE1, "Image 1"),
                                ControlTemplate::radioButton(IDC_IMAGE2, "Image 2"), activate,
                                ControlTemplate::label(IDC_BOOT_STATUS, "")},
                               0,
                               0});
}

std::string FormatBootFirmwareVersion(uint32_t v) {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%02d.%02d.%03d", int(v >> 27), int((v >> 18) & 0x1FF),
                  int((v >> 10) & 0xFF), int(v & 0x3FF));
    return text;
}

// Only images 1 and 2 have an option word here; any argument other than 1 reads the word of image
// 2.
uint32_t BootFwSystem::imageOption(int image) const {
    return wordAt(firmwareInfo, image == 1 ? kImage1Option : kImage2Option);
}

bool BootFwSystem::streamingMarked() const {
    return wordAt(firmwareInfo, kStreamingMarkerA) != 0 ||
           wordAt(firmwareInfo, kStreamingMarkerB) != 0;
}

// Reads 16 bits, unlike the 32-bit option words of the images, because the streaming test works on
// a 16-bit mask.
uint16_t BootFwSystem::runningOption() const {
    uint16_t value = 0;
    std::memcpy(&value, firmwareInfo.data() + kRunningOption, sizeof value);
    return value;
}

CBootFwPage::CBootFwPage() : CDialog(IDD_BOOTFW_PAGE) {
    onControl(CBN_SELCHANGE, IDC_SYSTEM_HANDLE, &CBootFwPage::OnSystemChange);
    onControl(BN_CLICKED, IDC_ACTIVATE, &CBootFwPage::OnActivate);
    onControl(BN_CLICKED, IDC_IMAGE0, &CBootFwPage::OnImage0);
    onControl(BN_CLICKED, IDC_IMAGE1, &CBootFwPage::OnImage1);
    onControl(BN_CLICKED, IDC_IMAGE2, &CBootFwPage::OnImage2);
    onRegisteredMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE_NAME, &CBootFwPage::OnSystemStatusChange);
    onRegisteredMessage(UWM_ZARN_UPDATE_FPGA_LIST_NAME, &CBootFwPage::OnUpdateFpgaList);
}

std::string CBootFwPage::text(UINT id) const {
    return LoadStringResource(id, ZARN_THIS_MODULE());
}

// The cast relies on the dialog template making this control a combo box.
CComboBox* CBootFwPage::systemBox() const {
    return static_cast<CComboBox*>(GetDlgItem(IDC_SYSTEM_HANDLE));
}

// Returns TRUE on every path: a page that cannot reach the library or finds no system still opens
// and shows the reason in its status label.
BOOL CBootFwPage::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* status = qobject_cast<QLabel*>(GetDlgItem(IDC_BOOT_STATUS)->widget())) {
        // Messages such as IDS_SYSTEMS_ACTIVE are far longer than a row, so the label wraps and
        // keeps room for several lines.
        status->setWordWrap(true);
        status->setMinimumHeight(48);
        status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    arrangeRows();

    // The first entry missing is reported and leaves the page empty.
    if (const auto failure = rm_.bind(rmClient_, &zarn_this_module_marker)) {
        char line[256];
        if (failure.library) {
            // The name ends in a full stop and a space because the failure's reason is appended
            // below, giving "Error: Could not load QxRm.dll. " and then the reason.
            std::snprintf(line, sizeof line, text(IDS_NO_LIBRARY).c_str(), "QxRm.dll. ");
        } else {
            const std::string name = std::string(failure.missingEntry) + ". ";
            std::snprintf(line, sizeof line, text(IDS_NO_ENTRY).c_str(), name.c_str());
        }
        setStatus(line + failure.reason);
        return TRUE;
    }

    if (Scan()) {
        systemBox()->EnableWindow(TRUE);
        FillSystemBox();
        return TRUE;
    }
    if (systemBox()->GetCount() == 0)
        systemBox()->EnableWindow(FALSE);
    DisableChoice();
    SetDlgItemText(IDC_CURRENT_FIRMWARE, "");
    SetDlgItemText(IDC_BOOT_VERSION, "");
    return TRUE;
}

// The version shares a row with its "Version:" label, and the rows keep to the top of the
// page instead of spreading over its height.
void CBootFwPage::arrangeRows() {
    auto* layout = qobject_cast<QBoxLayout*>(widget()->layout());
    if (layout == nullptr)
        return;
    zarn::firmware::placeBesideItsLabel(layout, GetDlgItem(IDC_BOOT_VERSION)->widget());
    layout->addStretch(1);
}

// Also switches off Image 0, which ShowRecord switches on again when a record is next shown.
void CBootFwPage::DisableChoice() {
    for (UINT id : {IDC_IMAGE0, IDC_IMAGE1, IDC_IMAGE2, IDC_ACTIVATE})
        GetDlgItem(id)->EnableWindow(FALSE);
}

// Rebuilds systems_ and returns true only if at least one system can be listed. On failure it
// leaves the reason in the status label where it has one, so callers should not clear that text
// afterwards.
bool CBootFwPage::Scan() {
    setStatus("");
    if (!rm_.bound())
        return false;
    const int32_t count = rm_.count();
    if (count < 0) {
        char line[256];
        std::snprintf(line, sizeof line, text(IDS_NO_SYSTEM_COUNT).c_str(), int(count));
        setStatus(line);
        return false;
    }
    if (count == 0) {
        setStatus(text(IDS_NO_SYSTEMS));
        return false;
    }

    // Reached only with a positive count, so a failed or zero count leaves the earlier records in
    // place.
    systems_.clear();
    // Loaded for the option texts of this scan and released when it ends, on every path.
    const zarn::sys::Module api =
        zarn::sys::Module::load(acquisitionApi_, &zarn_this_module_marker);
    auto* getOptionText = api.entry<QxGetOptionTextFn*>("QxGetOptionText");
    // The library counts systems from 1, so the last index is count itself.
    for (int32_t i = 1; i <= count; ++i) {
        // Each system starts from a fresh preset state, so nothing read for one board carries over
        // to the next.
        QXSYSTEMSTATE state = presetState();
        const int32_t status = rm_.stateByIndex(int16_t(i), state);
        if (status < 0) {
            char line[256];
            std::snprintf(line, sizeof line, text(IDS_NO_SYSTEM_STATE).c_str(), int(status));
            setStatus(line);
            return false;
        }
        // A locked system is reported but does not end the scan. The test comes before the board
        // filter, so a locked board that is not listed counts as well.
        if (state.State == kStateLocked) {
            setStatus(text(IDS_SYSTEMS_ACTIVE));
            GetDlgItem(IDC_ACTIVATE)->EnableWindow(FALSE);
        }
        if (zarn::firmware::isExcludedBoardType(state.BoardType) || state.CapsSupported == 0)
            continue;
        BootFwSystem record;
        // Forces an end to the name before it is read as a C string, in case it fills the whole
        // array.
        state.BoardName[sizeof state.BoardName - 1] = '\0';
        record.boardName = state.BoardName;
        record.handle = state.LookupHandle;
        std::memcpy(record.firmwareInfo.data(), state.FirmwareInfo, record.firmwareInfo.size());
        record.optionTexts = zarn::firmware::readImageOptionTexts(getOptionText, state.BoardType);
        record.bootSelectable = state.CapsSupported;
        record.currentImage = int32_t(state.Param81);
        record.nextImage = int32_t(state.Param82);
        record.version = FormatBootFirmwareVersion(state.Param83);
        systems_.push_back(std::move(record));
    }
    return !systems_.empty();
}

// Line i of the box shows systems_[i], and selectedRecord depends on that order. After any scan
// that changes systems_, the box must be filled again before a selection is used.
void CBootFwPage::FillSystemBox() {
    CComboBox* box = systemBox();
    box->ResetContent();
    for (size_t i = 0; i < systems_.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%d (%s)", int(systems_[i].handle),
                      systems_[i].boardName.c_str());
        const int at = box->InsertString(int(i), line);
        box->SetItemData(at, systems_[i].handle);
    }
    if (box->GetCount() == 0)
        return;
    box->SetCurSel(0);
    // The first record is shown from the scanned data alone, without the fresh state query that
    // OnSystemChange makes.
    UpdateRadioTexts(systems_[0]);
    ShowRecord(systems_[0]);
}

// Shows the running image and its version and leaves Activate off, since the radio button now set
// shows what runs, not a choice by the user. Images 1 and 2 are enabled or disabled in
// UpdateRadioTexts.
void CBootFwPage::ShowRecord(const BootFwSystem& record) {
    if (record.currentImage == kSafeBootImage) {
        SetDlgItemText(IDC_CURRENT_FIRMWARE, "Safe Boot");
        setStatus(text(IDS_SAFE_BOOT));
    } else {
        static constexpr const char* kNames[] = {"Image 0", "Image 1", "Image 2"};
        const bool known = record.currentImage >= 0 && record.currentImage <= 2;
        SetDlgItemText(IDC_CURRENT_FIRMWARE, known ? kNames[record.currentImage] : "Unknown");
    }
    SetDlgItemText(IDC_BOOT_VERSION, record.version.c_str());
    if (record.currentImage >= 0 && record.currentImage <= 2) {
        // The three radio ids must be consecutive: image 2 is checked as IDC_IMAGE0 + 2.
        // OnImageClicked and OnActivate subtract to get the number back.
        CheckRadioButton(IDC_IMAGE0, IDC_IMAGE2, int(IDC_IMAGE0 + UINT(record.currentImage)));
    } else if (record.currentImage == kSafeBootImage) {
        // The board runs none of its images: no button may claim one, also not the one a
        // previous record set.
        for (UINT id : {IDC_IMAGE0, IDC_IMAGE1, IDC_IMAGE2})
            CheckDlgButton(int(id), BST_UNCHECKED);
    }
    GetDlgItem(IDC_IMAGE0)->EnableWindow(TRUE);
    GetDlgItem(IDC_ACTIVATE)->EnableWindow(FALSE);
}

// Names the button after the option text whose mask equals the image's option word and enables it.
// With base text "Image 1" and a matching text "X", it reads "Image 1 (X)".
void CBootFwPage::UpdateImageText(UINT buttonId, const char* baseText, uint32_t option,
                                  const BootFwSystem& record) {
    CWnd* button = GetDlgItem(int(buttonId));
    // An option word of zero means there is nothing to offer, so the button keeps its plain name
    // and is disabled.
    if (option == 0) {
        SetDlgItemText(int(buttonId), baseText);
        button->EnableWindow(FALSE);
        return;
    }
    for (const BootFwOptionText& entry : record.optionTexts) {
        SetDlgItemText(int(buttonId), baseText);
        // The whole word has to equal the mask; sharing some bits is not enough. Each miss
        // disables the button, so it ends up enabled only through a match.
        if (option == entry.mask) {
            const std::string named = GetDlgItemText(int(buttonId)) + " (" + entry.text + ")";
            SetDlgItemText(int(buttonId), named.c_str());
            button->EnableWindow(TRUE);
            return;
        }
        button->EnableWindow(FALSE);
    }
}

void CBootFwPage::UpdateRadioTexts(const BootFwSystem& record) {
    // All bits of the mask must be set: 0x07F0 passes, while 0x0740 lacks bit 0x010 and does not.
    // On such a system neither image 1 nor image 2 can be chosen.
    if ((record.runningOption() & kStreamingOptionBits) == kStreamingOptionBits) {
        if (record.streamingMarked())
            SetDlgItemText(IDC_IMAGE1, "Image 1 (Data Streaming)");
        GetDlgItem(IDC_IMAGE1)->EnableWindow(FALSE);
        GetDlgItem(IDC_IMAGE2)->EnableWindow(FALSE);
        return;
    }
    UpdateImageText(IDC_IMAGE1, "Image 1", record.imageOption(1), record);
    UpdateImageText(IDC_IMAGE2, "Image 2", record.imageOption(2), record);
}

// Returns null when no line is selected. The pointer leads into systems_, so it must not be kept
// across a Scan, which clears that vector.
const BootFwSystem* CBootFwPage::selectedRecord() const {
    const int line = systemBox()->GetCurSel();
    if (line < 0 || size_t(line) >= systems_.size())
        return nullptr;
    return &systems_[size_t(line)];
}

// Shows the stored record first and then asks for the system's present state, as it may have come
// into use since the scan. An error or busy message set afterwards replaces the Safe Boot text
// from ShowRecord.
void CBootFwPage::OnSystemChange() {
    const BootFwSystem* record = selectedRecord();
    if (record == nullptr)
        return;
    setStatus("");
    SetDlgItemText(IDC_CURRENT_FIRMWARE, "");
    SetDlgItemText(IDC_BOOT_VERSION, "");
    ShowRecord(*record);
    QXSYSTEMSTATE state = presetState();
    if (rm_.stateByHandle(record->handle, state) < 0) {
        char line[256];
        std::snprintf(line, sizeof line, text(IDS_NO_SYSTEM_HANDLE).c_str(), int(record->handle));
        setStatus(line);
        GetDlgItem(IDC_ACTIVATE)->EnableWindow(FALSE);
        return;
    }
    // Any state but 0 stops here, before the choice of images is updated.
    if (state.State != 0) {
        setStatus(text(IDS_SYSTEMS_ACTIVE));
        GetDlgItem(IDC_ACTIVATE)->EnableWindow(FALSE);
        return;
    }
    UpdateRadioTexts(*record);
}

void CBootFwPage::OnImageClicked(UINT id) {
    const BootFwSystem* record = selectedRecord();
    if (record == nullptr)
        return;
    // Compares with the image booted next, not the running one: if image 1 is next, clicking Image
    // 2 turns Activate on and clicking Image 1 turns it off.
    GetDlgItem(IDC_ACTIVATE)->EnableWindow(int32_t(id - IDC_IMAGE0) != record->nextImage);
}

// Writes the chosen image to the selected board. The steps run from library and entry points
// through choice and system handle to the write, and each failed step leaves before anything has
// been changed on the board.
void CBootFwPage::OnActivate() {
    zarn::sys::Module api = zarn::sys::Module::load(acquisitionApi_, &zarn_this_module_marker);
    if (!api.valid()) {
        char line[256];
        std::snprintf(line, sizeof line, text(IDS_NO_LIBRARY).c_str(), "QxSsm.dll");
        setStatus(line);
        return;
    }
    const auto set = api.entry<SetFn>("QxSet");
    const auto getSystem = api.entry<QxGetSystemFn*>("QxGetSystem");
    const auto freeSystem = api.entry<QxFreeSystemFn*>("QxFreeSystem");
    // Names the first entry that is absent, in this order, so the message points to one function.
    const char* missing = set == nullptr          ? "QxSet"
                          : getSystem == nullptr  ? "QxGetSystem"
                          : freeSystem == nullptr ? "QxFreeSystem"
                                                  : nullptr;
    if (missing != nullptr) {
        char line[256];
        std::snprintf(line, sizeof line, text(IDS_NO_ENTRY).c_str(), missing);
        setStatus(line);
        return;
    }

    // selectedRecord is const, but the record belongs to this page's own systems_, and nextImage
    // is updated below.
    BootFwSystem* record = const_cast<BootFwSystem*>(selectedRecord());
    if (record == nullptr)
        return;
    // Fallback for when no button is checked: the running image, or image 0 if the board runs Safe
    // Boot.
    int32_t chosen = record->currentImage == kSafeBootImage ? 0 : record->currentImage;
    for (UINT id : {IDC_IMAGE0, IDC_IMAGE1, IDC_IMAGE2})
        if (IsDlgButtonChecked(id) == BST_CHECKED) {
            chosen = int32_t(id - IDC_IMAGE0);
            break;
        }
    if (chosen == record->nextImage)
        return;

    const uint32_t wanted = record->handle;
    // Without a bound library the count is 0, which leaves the walk no systems to go through.
    const int32_t count = rm_.bound() ? rm_.count() : 0;
    const zarn::firmware::LentSystem lent = zarn::firmware::lendSystem(
        getSystem, freeSystem, wanted, zarn::firmware::SystemWalk::counted(count));
    if (!lent.found) {
        char line[256];
        std::snprintf(line, sizeof line, text(IDS_NO_SYSTEM_HANDLE).c_str(), int(wanted));
        setStatus(line);
        GetDlgItem(IDC_ACTIVATE)->EnableWindow(FALSE);
        return;
    }

    uint32_t image = uint32_t(chosen);
    // The write and the release use the handle that was lent, while the stored one only served to
    // find the system.
    const uint32_t handle = lent.handle;
    const int32_t status = set(handle, kParamNextBootImage, &image);
    if (status < 0) {
        char line[256];
        std::snprintf(line, sizeof line, text(IDS_SET_NEXT_FAILED).c_str(), int(status));
        setStatus(line);
    } else {
        // Keeps the record in step with the board without a new scan. After image 2 is activated,
        // another click on Image 2 leaves Activate off.
        record->nextImage = chosen;
        GetDlgItem(IDC_ACTIVATE)->EnableWindow(FALSE);
    }
    // The system and the library are given back before the shutdown question, so neither is held
    // while the message box waits for the user.
    freeSystem(handle);
    api.unload();
    if (status >= 0)
        OfferShutdown();
}

void CBootFwPage::OfferShutdown() {
    if (MessageBox(text(IDS_ASK_SHUTDOWN).c_str(), "Warning", MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // An ordinary power-off request: the login manager may refuse it, and the user then
    // shuts down by hand.
    if (!zarn::ui::requestShutdown(widget()))
        MessageBox(text(IDS_SHUTDOWN_FAILED).c_str(), "Warning", MB_OK | MB_ICONWARNING);
}

// Follows systems going in and out of use. The box's enabled state serves as the last known state,
// so a repeated message that brings no change does nothing.
LRESULT CBootFwPage::OnSystemStatusChange(WPARAM, LPARAM) {
    if (!rm_.bound())
        return 0;
    const bool busy = rm_.anyInUse(zarn::firmware::StateReadFailure::EndsWalk);
    const bool enabled = systemBox()->IsWindowEnabled();
    if (busy && enabled) {
        setStatus(text(IDS_SYSTEMS_ACTIVE));
        DisableChoice();
        systemBox()->EnableWindow(FALSE);
    } else if (!busy && !enabled) {
        // The records may be out of date after a busy spell, so they are read again before the box
        // is filled.
        Scan();
        systemBox()->EnableWindow(TRUE);
        FillSystemBox();
    }
    return 0;
}

// Rescans when the list of boards may have changed. Returns 0 if there are systems to show;
// otherwise it returns 1 after blanking the page, with the status text from Scan left standing.
LRESULT CBootFwPage::OnUpdateFpgaList(WPARAM, LPARAM) {
    if (Scan()) {
        FillSystemBox();
        return 0;
    }
    systemBox()->EnableWindow(FALSE);
    DisableChoice();
    SetDlgItemText(IDC_CURRENT_FIRMWARE, "");
    SetDlgItemText(IDC_BOOT_VERSION, "");
    return 1;
}
