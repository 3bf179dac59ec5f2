/*
 * Runs a dialog page that lists the boards whose firmware can be updated and starts the update of
 * one of them. Opening the page sets up the columns, binds the resource manager and then the
 * acquisition library, and only if both succeed fills the list. The list and rows_ run in
 * parallel, so a list index picks the row that selection, image choice and update work on.
 * Selecting a row sets the update button and sameVersion_, which the update later reads to decide
 * whether to ask first. A status change message disables the list while systems are in use and
 * rebuilds it afterwards.
 */
#include "manager/qxoptionsfirmware/firmware_page.h"

#include "manager/firmware/image_files.h"
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsfirmware/select_image_dlg.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <QLabel>
#include <QTreeView>
#include <dlfcn.h>

using namespace zarn::fwpage;
using zarn::firmware::lastLookupErrorText;
using zarn::firmware::presetState;

namespace {

constexpr uint8_t kStateLocked = 1;

struct Column {
    const char* heading;
    int width;
};
// The position here is the column index, so BuildFirmwareList must write its texts for columns 1
// to 3 in this same order.
constexpr Column kColumns[] = {
    {"Handle", 50},
    {"Board Name", 70},
    {"Current FW Version", 140},
    {"Recommended FW Version", 150},
};

} // namespace

CFirmwarePage::CFirmwarePage() : CDialog(IDD_FIRMWARE_PAGE) {
    // A choice made through assistive technology arrives as the list's click; a mouse click
    // moves the current row.
    onNotify(NM_CLICK, IDC_FIRMWARE_LIST, &CFirmwarePage::OnListClick);
    onNotify(LVN_ITEMCHANGED, IDC_FIRMWARE_LIST, &CFirmwarePage::OnListClick);
    onControl(BN_CLICKED, IDC_UPDATE_FIRMWARE, &CFirmwarePage::OnUpdateClicked);
    onRegisteredMessage(UWM_ZARN_APPLY_NAME, &CFirmwarePage::OnApply);
    onRegisteredMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE_NAME, &CFirmwarePage::OnSystemStatusChange);
}

CFirmwarePage::~CFirmwarePage() = default;

CListCtrl* CFirmwarePage::list() const {
    return static_cast<CListCtrl*>(GetDlgItem(IDC_FIRMWARE_LIST));
}

void CFirmwarePage::enableUpdate(bool on) {
    GetDlgItem(IDC_UPDATE_FIRMWARE)->EnableWindow(on ? TRUE : FALSE);
}

BOOL CFirmwarePage::OnInitDialog() {
    CDialog::OnInitDialog();
    // The cast gives null for a control that is not a label, and the layout settings are then
    // skipped.
    if (auto* status = qobject_cast<QLabel*>(GetDlgItem(IDC_FIRMWARE_STATUS)->widget())) {
        status->setWordWrap(true);
        status->setMinimumHeight(48);
        status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    OpenFirmwarePage();
    return TRUE;
}

// The columns come first, so the headings are there even when a library fails to bind. The second
// bind is not tried if the first fails, which leaves the first failure's text in the status.
void CFirmwarePage::OpenFirmwarePage() {
    CListCtrl* rowsList = list();
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        rowsList->InsertColumn(c, kColumns[c].heading, LVCFMT_LEFT, kColumns[c].width);
    rowsList->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (!bindResourceManager() || !bindAcquisitionApi())
        return;
    initialised_ = BuildFirmwareList();
}

bool CFirmwarePage::bindResourceManager() {
    const auto failure = rm_.bind(rmClient_, &zarn_this_module_marker);
    if (!failure)
        return true;
    if (failure.library) {
        setStatus(pageText(IDS_NO_LIBRARY, "QxRm.dll. ") + failure.reason);
        return false;
    }
    setStatus(pageText(IDS_NO_ENTRY, std::string(failure.missingEntry) + ". ") + failure.reason);
    // This page lets go of a client it cannot use.
    rm_.unload();
    return false;
}

// Needs all five entries of the table or none: a missing one resets those already found, so no
// later code meets a half-bound set.
bool CFirmwarePage::bindAcquisitionApi() {
    api_ = zarn::sys::Module::load(acquisitionApi_, &zarn_this_module_marker);
    if (!api_.valid()) {
        setStatus(pageText(IDS_NO_LIBRARY, "QxSsm.dll. ") + api_.error());
        rm_.clearEntries(); // the page stays inert
        return false;
    }
    struct Binding {
        const char* name;
        void** target;
    };
    const Binding bindings[] = {
        {"QxGet", reinterpret_cast<void**>(&get_)},
        {"QxGetSystemCaps", reinterpret_cast<void**>(&getSystemCaps_)},
        {"QxGetOptionText", reinterpret_cast<void**>(&getOptionText_)},
        {"QxGetSystem", reinterpret_cast<void**>(&getSystem_)},
        {"QxFreeSystem", reinterpret_cast<void**>(&freeSystem_)},
    };
    ::dlerror();
    // dlerror keeps an error until it is read, so the discarded call above drops any older one
    // before these lookups begin.
    for (const Binding& b : bindings) {
        *b.target = api_.symbol(b.name);
        if (*b.target != nullptr)
            continue;
        setStatus(pageText(IDS_NO_ENTRY, std::string(b.name) + ". ") + lastLookupErrorText());
        for (const Binding& bound : bindings)
            *bound.target = nullptr;
        rm_.clearEntries();
        return false;
    }
    // This entry is optional and stays out of the table: a library without it still binds, and the
    // row builder is handed whatever the lookup gave.
    getFwlQxiInfo_ = api_.entry<QxGetFwlQxiInfoFn*>("QxGetFwlQxiInfo");
    return true;
}

bool CFirmwarePage::BuildFirmwareList() {
    setStatus("");
    if (!rm_.bound())
        return false;
    const int32_t count = rm_.count();
    if (count < 0) {
        setStatus(pageText(IDS_NO_SYSTEM_COUNT, int(count)));
        return false;
    }
    if (count == 0) {
        setStatus(pageText(IDS_NO_SYSTEMS));
        return false;
    }

    CListCtrl* rowsList = list();
    rowsList->DeleteAllItems();
    rows_.clear();
    sameVersion_ = false;
    enableUpdate(false); // until a row with a recommended image is selected
    const FirmwareQueries queries{getOptionText_, getFwlQxiInfo_};
    // The resource manager counts systems from 1, unlike the list and rows_, which count from 0.
    for (int32_t index = 1; index <= count; ++index) {
        QXSYSTEMSTATE state = presetState();
        const int32_t status = rm_.stateByIndex(int16_t(index), state);
        if (status < 0) {
            setStatus(pageText(IDS_NO_SYSTEM_STATE, int(status)));
            return false;
        }
        if (state.State == kStateLocked) {
            setStatus(pageText(IDS_SYSTEMS_ACTIVE));
            enableUpdate(false);
        }
        RowBuild build = BuildFirmwareRow(state, queries);
        // The texts go out before the endsBuild check, so a build that stops here has still shown
        // its reason.
        for (const std::string& text : build.statuses)
            setStatus(text);
        if (build.endsBuild)
            return false;
        // A system without a row enters neither the list nor rows_, which keeps their indexes
        // equal. With three systems where the second gives no row, the third lands at index 1 in
        // both.
        if (!build.row)
            continue;
        const FirmwareRow& row = *build.row;
        const int at = rowsList->InsertItem(rowsList->GetItemCount(),
                                            std::to_string(int32_t(row.lookupHandle)).c_str());
        rowsList->SetItemText(at, 1, row.boardName.c_str());
        rowsList->SetItemText(at, 2, row.currentText.c_str());
        rowsList->SetItemText(at, 3, row.recommendedText.c_str());
        rowsList->SetItemData(at, row.lookupHandle);
        rows_.push_back(std::move(*build.row));
    }
    // A column is as wide as its layout says, or as its texts need in the font in use.
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        rowsList->view()->resizeColumnToContents(c);
        // For the first column, contents 38 wide are raised to 50, while contents 64 wide stay at
        // 64.
        if (rowsList->view()->columnWidth(c) < kColumns[c].width)
            rowsList->view()->setColumnWidth(c, kColumns[c].width);
    }
    if (rows_.empty())
        return true;
    rowsList->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    applySelectionRules(rows_[0]);
    return true;
}

// May run repeatedly for the same row. Setting needsUpdate below does not change a later
// sameVersion_, since an unknown slot or an invalid image already makes it false. It is true only
// when neither the board nor its add-on needs an update and the installed image is valid in a
// known slot.
void CFirmwarePage::applySelectionRules(FirmwareRow& row) {
    // Without a recommended image there is nothing to write: no size, no offset.
    enableUpdate(row.recommendedVersion != 0);
    sameVersion_ =
        !row.needsUpdate && !row.addonNeedsUpdate && row.installedImageValid && !row.unknownSlot;
    if (row.unknownSlot) {
        setStatus(pageText(IDS_REPAIR_BOOT_IMAGE));
        row.needsUpdate = true;
    }
    if (!row.installedImageValid) {
        setStatus(pageText(IDS_INSTALLED_INVALID));
        row.needsUpdate = true;
    }
}

void CFirmwarePage::OnListClick(NMHDR* header, LRESULT*) {
    SelectFirmwareRow(reinterpret_cast<const NMLISTVIEW*>(header)->iItem);
}

void CFirmwarePage::SelectFirmwareRow(int row) {
    // While the list is being built, an item exists before its entry in rows_, so a notification
    // for it can name an index that is not there yet.
    if (rows_.empty() || row < 0 || size_t(row) >= rows_.size())
        return;
    FirmwareRow& chosen = rows_[size_t(row)];
    if (chosen.recommendedVersion == 0) {
        enableUpdate(false);
        sameVersion_ = false;
        return;
    }
    applySelectionRules(chosen);
}

zarn::firmware::FirmwareUpdateRow CFirmwarePage::selectedRow() const {
    // updating_ is an index, not a pointer, and a rebuild can shorten rows_; an index past the end
    // gives an empty row.
    if (updating_ >= rows_.size())
        return {};
    return updateRowOf(rows_[updating_]);
}

// Fills the row from the image the user picks. The state read only checks that the system still
// answers for its handle; its contents are not used. The row is written after the last check, so a
// cancelled dialog or an empty option mask leaves it as it was.
bool CFirmwarePage::chooseImage(FirmwareRow& row) {
    QXSYSTEMSTATE state = presetState();
    if (rm_.stateByHandle(row.lookupHandle, state) < 0)
        return false;
    CSelectImageDlg choice(zarn::firmware::driverFilePath(row.libraryBaseName + ".fwl"), this);
    choice.setResourceModule(ZARN_THIS_MODULE());
    if (choice.DoModal() != IDOK || choice.answer().optionMask == 0)
        return false;
    const CSelectImageDlg::Answer& answer = choice.answer();
    row.optionWord = answer.optionMask;
    row.recommendedVersion = answer.version;
    row.imageSize = answer.size;
    row.imageOffset = answer.offset;
    row.imageName = answer.name; // the progress lines name the image written
    return true;
}

void CFirmwarePage::UpdateFirmware() {
    if (rows_.empty())
        return;
    const int selected = list()->GetNextItem(-1, LVNI_SELECTED);
    // With nothing selected GetNextItem gives -1, and the first row is taken.
    const size_t index = selected >= 0 && size_t(selected) < rows_.size() ? size_t(selected) : 0;
    FirmwareRow& row = rows_[index];
    if (row.recommendedVersion == 0)
        return;
    if (sameVersion_) {
        if (MessageBox(pageText(IDS_SAME_VERSION).c_str(), "Warning",
                       MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return;
        row.needsUpdate = true;
    }
    // Only a row with a nonzero boot slot and no option word needs a choice. A choice made earlier
    // stays in the row, so the question does not return until the list is rebuilt.
    if (row.bootSlot != 0 && row.optionWord == 0 && !chooseImage(row))
        return;
    if (MessageBox(pageText(IDS_TAKES_TIME).c_str(), "Warning", MB_YESNO | MB_ICONEXCLAMATION) !=
        IDYES)
        return;
    // Must be set before the dialog runs, because selectedRow answers from this index and not from
    // the list's current selection.
    updating_ = index;
    zarn::firmware::CFpgaProgressDlg progress(this, *this, updateApi_);
    progress.DoModal();
}

void CFirmwarePage::CheckFirmwareSystemsIdle() {
    if (!rm_.bound())
        return;
    const bool busy = rm_.anyInUse(zarn::firmware::StateReadFailure::EndsWalk);
    // The list's enabled state doubles as the memory of the last check, so repeated messages with
    // the same outcome do nothing. Only the change from busy to idle rebuilds the rows.
    const bool listEnabled = list()->IsWindowEnabled();
    if (busy && listEnabled) {
        setStatus(pageText(IDS_SYSTEMS_ACTIVE));
        enableUpdate(false);
        list()->EnableWindow(FALSE);
    } else if (!busy && !listEnabled) {
        list()->EnableWindow(TRUE);
        BuildFirmwareList();
    }
}

LRESULT CFirmwarePage::OnSystemStatusChange(WPARAM, LPARAM) {
    CheckFirmwareSystemsIdle();
    return 0;
}
