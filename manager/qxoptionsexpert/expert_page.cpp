/*
 * Runs a dialog page that lists the systems, shows the images in the selected system's library
 * file beside its installed ones, and lets the user pick images for up to two slots and write
 * them. BuildSystemList fills systems_ and selected_ indexes it, while FillImageList keeps the
 * file's entries in stored_ and ties list rows to them through itemEntries_. Adding or undoing an
 * image touches just the text boxes and the changed_ flags. The choice therefore lives in the box
 * text, and FindChosenEntry turns it back into a library entry. After a write, RefreshPage scans
 * the systems again.
 */
#include "manager/qxoptionsexpert/expert_page.h"

#include "manager/firmware/firmware_transfer.h"
#include "manager/firmware/page_layout.h"
#include "manager/host/qxoptions_page_contract.h"
#include "middle/qxrmproto/system_state.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/qxssm.h"

#include <QBoxLayout>
#include <QLabel>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace zarn::firmware;

namespace {

constexpr uint8_t kStateLocked = 1;
// The option bits that, all set in the library word, mark a data-streaming system.
constexpr uint32_t kStreamingBits = 0x750;
constexpr uint32_t kBootImageCaps = 0x150000;
constexpr int32_t kParamCurrentBootImage = 81;
constexpr const char* kDataStreamingItem = "Data Streaming";
// SelectImage refuses the image of this name as a choice and reports it as already present.
constexpr const char* kPresentImage = "Histogram";

// A text of the string table (or a literal) with its arguments filled in.
std::string format(const char* pattern, ...) {
    // Text beyond 511 characters is cut off, and vsnprintf still ends it with a null. Callers may
    // pass c_str() of temporary strings, since those live until the whole call expression ends.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

constexpr uint8_t kBaseBoardPart = 1;

} // namespace

// Turns the list of option texts into a mask plus a table indexed by bit number, so an option with
// mask 0x8 has its text at Texts[3]. A mask must not be zero, because __builtin_ctz is undefined
// for it.
OptionTexts ExpertSystemRecord::imageOptions() const {
    OptionTexts texts;
    for (const ExpertOptionText& option : optionTexts) {
        texts.Mask |= option.mask;
        texts.Texts[size_t(__builtin_ctz(option.mask))] = option.text;
    }
    return texts;
}

CExpertPage::CExpertPage() : CDialog(IDD_EXPERT_PAGE) {
    onControl(CBN_SELCHANGE, IDC_SYSTEM_LIST, &CExpertPage::SelectSystem);
    onControl(LBN_SELCHANGE, IDC_IMAGE_LIST, &CExpertPage::SelectImage);
    onControl(BN_CLICKED, IDC_ADD1, &CExpertPage::onAdd1);
    onControl(BN_CLICKED, IDC_ADD2, &CExpertPage::onAdd2);
    onControl(BN_CLICKED, IDC_UNDO1, &CExpertPage::onUndo1);
    onControl(BN_CLICKED, IDC_UNDO2, &CExpertPage::onUndo2);
    onControl(BN_CLICKED, IDC_WRITE, &CExpertPage::WriteImages);
    onControl(BN_CLICKED, IDC_REFRESH, &CExpertPage::RefreshPage);
    onRegisteredMessage(UWM_ZARN_APPLY_NAME, &CExpertPage::OnApply);
    onRegisteredMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE_NAME, &CExpertPage::CheckSystemsIdle);
}

std::string CExpertPage::text(UINT id) const {
    return LoadStringResource(id, ZARN_THIS_MODULE());
}

CComboBox* CExpertPage::systemBox() const {
    return static_cast<CComboBox*>(GetDlgItem(IDC_SYSTEM_LIST));
}

// The pointer leads into systems_, so it must not be kept across BuildSystemList, which clears and
// refills that vector. It is null while nothing valid is selected, which callers have to check.
const ExpertSystemRecord* CExpertPage::selectedRecord() const {
    if (selected_ < 0 || size_t(selected_) >= systems_.size())
        return nullptr;
    return &systems_[size_t(selected_)];
}

BOOL CExpertPage::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* status = qobject_cast<QLabel*>(GetDlgItem(IDC_EXPERT_STATUS)->widget())) {
        // Some status texts have two lines, such as a library error followed by the system's
        // reason, so the label wraps and keeps room for them.
        status->setWordWrap(true);
        status->setMinimumHeight(48);
        status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    arrangeRows();
    // The list has to be attached before OpenPage runs, because that call already fills or clears
    // it through images_.list().
    images_.SubclassDlgItem(IDC_IMAGE_LIST, this);
    OpenPage();
    return TRUE;
}

// Each version shares a row with its "Version:" label, and Write stands on a row of its own
// below the second slot's buttons.
void CExpertPage::arrangeRows() {
    auto* layout = qobject_cast<QBoxLayout*>(widget()->layout());
    if (layout == nullptr)
        return;
    for (UINT id : {IDC_IMAGE1_VERSION, IDC_IMAGE2_VERSION})
        placeBesideItsLabel(layout, GetDlgItem(int(id))->widget());
    QWidget* write = GetDlgItem(IDC_WRITE)->widget();
    for (int i = 0; i < layout->count(); ++i) {
        auto* row = qobject_cast<QBoxLayout*>(layout->itemAt(i)->layout());
        if (row == nullptr || row->indexOf(write) < 0)
            continue;
        row->removeWidget(write);
        auto* own = new QHBoxLayout;
        // The equal stretch factors of spacer and button share the row, which puts Write in its
        // right half.
        own->addStretch(1);
        own->addWidget(write, 1);
        layout->insertLayout(i + 1, own);
        // The new row at i + 1 now holds the button. Without leaving here, the loop would find it
        // there and move it again into yet another row, without end.
        break;
    }
}

// Binds the library, scans the systems and shows the selected one. If binding fails, the error
// text stays in place, because BuildSystemList returns on an unbound library before it clears the
// status.
void CExpertPage::OpenPage() {
    // Readers of the event log find the texts of the records a write run leaves.
    registerFirmwareEventSource();
    if (const auto failure = rm_.bind(rmClient_, &zarn_this_module_marker)) {
        // A library that did not load and a library that lacks one needed entry point get
        // different texts, both followed by the reason the binding gave.
        const std::string line = failure.library
                                     ? format(text(IDS_NO_LIBRARY).c_str(), "QxRm.dll. ")
                                     : format(text(IDS_NO_ENTRY).c_str(),
                                              (std::string(failure.missingEntry) + ". ").c_str());
        setStatus(line + failure.reason);
        return;
    }

    if (!BuildSystemList()) {
        systemBox()->ResetContent();
        enable(IDC_SYSTEM_LIST, false);
        images_.list()->ResetContent();
        enable(IDC_IMAGE_LIST, false);
        for (UINT id : {IDC_ADD1, IDC_ADD2, IDC_IMAGE1_NAME, IDC_IMAGE2_NAME})
            enable(id, false);
        setText(IDC_IMAGE1_NAME, "");
        setText(IDC_IMAGE2_NAME, "");
        return;
    }
    enable(IDC_SYSTEM_LIST, true);
    FillSystemCombo();
    enable(IDC_IMAGE_LIST, true);
    const ExpertSystemRecord* record = selectedRecord();
    if (record == nullptr)
        return;
    showSlotControls(*record);
    // These systems offer no image to choose, so the list and both slots go dark after
    // showSlotControls has run. A streaming system still gets its fixed name and version shown.
    if (record->dataStreaming || record->alternativeSlots == 0) {
        for (UINT id : {IDC_IMAGE1_NAME, IDC_IMAGE2_NAME, IDC_IMAGE1_VERSION, IDC_IMAGE2_VERSION,
                        IDC_IMAGE_LIST})
            enable(id, false);
        if (record->dataStreaming)
            ShowDataStreaming();
        return;
    }
    showSelectedImages();
}

// Box n and version n are usable only where the system has alternative slot n.
void CExpertPage::showSlotControls(const ExpertSystemRecord& record) {
    // With one alternative slot the first pair is turned on and the second off; with none, all
    // four controls are off.
    enable(IDC_IMAGE1_NAME, record.alternativeSlots >= 1);
    enable(IDC_IMAGE1_VERSION, record.alternativeSlots >= 1);
    enable(IDC_IMAGE2_NAME, record.alternativeSlots >= 2);
    enable(IDC_IMAGE2_VERSION, record.alternativeSlots >= 2);
}

void CExpertPage::showSelectedImages() {
    FillImageList();
    ShowInstalledImage(1);
    ShowInstalledImage(2);
}

// Rebuilds systems_ from scratch and returns true only if at least one system can be listed. On
// failure after binding, the status text tells which step ended the scan, and systems_ is left
// empty.
bool CExpertPage::BuildSystemList() {
    if (!rm_.bound())
        return false; // unbound: the page keeps its error text
    setStatus("");
    systems_.clear();
    const int32_t count = rm_.count();
    if (count < 0) {
        setStatus(format(text(IDS_NO_SYSTEM_COUNT).c_str(), int(count)));
        return false;
    }
    if (count == 0) {
        setStatus(text(IDS_NO_SYSTEMS));
        return false;
    }
    // Loaded for the option texts and library names of this scan, released when it ends.
    const zarn::sys::Module api =
        zarn::sys::Module::load(acquisitionApi_, &zarn_this_module_marker);
    auto* getFwlQxiInfo = api.entry<QxGetFwlQxiInfoFn*>("QxGetFwlQxiInfo");
    auto* getOptionText = api.entry<QxGetOptionTextFn*>("QxGetOptionText");
    for (int32_t index = 1; index <= count; ++index) {
        // Indexes start at 1, and each query gets a freshly preset state, so nothing is carried
        // over from the system before.
        QXSYSTEMSTATE state = presetState();
        const int32_t status = rm_.stateByIndex(int16_t(index), state);
        // One unreadable state gives up the whole scan and drops the records collected so far, so
        // the page does not show a partial list.
        if (status < 0) {
            setStatus(format(text(IDS_NO_SYSTEM_STATE).c_str(), int(status)));
            systems_.clear();
            return false;
        }
        // An active system only brings up a message here; it is still added to the list.
        // CheckSystemsIdle is what turns the controls off.
        if (state.State == kStateLocked)
            setStatus(text(IDS_SYSTEMS_ACTIVE));
        if (isExcludedBoardType(state.BoardType))
            continue;
        ExpertSystemRecord record;
        // Ends the fixed-size name before it becomes a std::string, which would otherwise read
        // past the array if the name filled it.
        state.BoardName[sizeof state.BoardName - 1] = '\0';
        record.boardName = state.BoardName;
        record.boardType = state.BoardType;
        record.boardCount = state.BoardCount;
        record.lookupHandle = state.LookupHandle;
        std::memcpy(record.firmware.data(), state.FirmwareInfo, sizeof state.FirmwareInfo);
        // One of the counted images is not an alternative: a count of 3 gives two slots, and a
        // count of 0 stays at 0 instead of going below it.
        record.alternativeSlots = state.FirmwareImageCount > 0 ? state.FirmwareImageCount - 1 : 0;
        // The base board's hardware options, then the names of its image options.
        if (getOptionText != nullptr) {
            record.optionTextMask =
                readHardwareOptionMask(getOptionText, record.boardType, kBaseBoardPart);
            record.optionTexts = readImageOptionTexts(getOptionText, record.boardType);
        }
        // All the bits must be present, not just some: a word of 0x710 does not qualify because
        // 0x40 is missing.
        record.dataStreaming = (record.firmware[38] & kStreamingBits) == kStreamingBits;
        const auto file = ChooseLibraryFile(getFwlQxiInfo, record.libraryId(), record.boardType,
                                            record.boardName, record.boardCount);
        // No usable file name: nothing to open (never the drivers folder itself).
        record.libraryPath = file ? driverFilePath(*file) : std::string();
        systems_.push_back(std::move(record));
    }
    if (systems_.empty()) {
        setStatus(text(IDS_NO_EXPERT_SYSTEMS));
        return false;
    }
    return true;
}

void CExpertPage::FillSystemCombo() {
    CComboBox* box = systemBox();
    box->ResetContent();
    for (size_t i = 0; i < systems_.size(); ++i) {
        const std::string line = format("%d", int(systems_[i].lookupHandle)) +
                                 format(" (%s)", systems_[i].boardName.c_str());
        const int at = box->InsertString(int(i), line.c_str());
        box->SetItemData(at, systems_[i].lookupHandle);
    }
    // The selection is kept by position, so a refresh stays on the same line. If the list has
    // become shorter, or nothing was selected, the first system is taken; callers have made sure
    // there is one.
    if (selected_ < 0 || size_t(selected_) >= systems_.size())
        selected_ = 0;
    box->SetCurSel(selected_);
}

// Switches the page to another system and drops image choices that were added but not written. The
// line number in the box equals the index in systems_, because FillSystemCombo inserts the records
// in that order.
void CExpertPage::SelectSystem() {
    const int line = systemBox()->GetCurSel();
    if (line < 0 || size_t(line) >= systems_.size())
        return;
    selected_ = line;
    const ExpertSystemRecord& record = systems_[size_t(line)];
    setStatus("");
    for (UINT id : {IDC_IMAGE1_NAME, IDC_IMAGE2_NAME, IDC_IMAGE1_VERSION, IDC_IMAGE2_VERSION})
        setText(id, "");
    // The choice and the entries of the system before are gone with it, whatever this
    // system's library turns out to be.
    images_.list()->ResetContent();
    itemEntries_.clear();
    stored_.clear();
    changed_ = {};
    for (UINT id :
         {IDC_ADD1, IDC_ADD2, IDC_IMAGE1_NAME, IDC_IMAGE2_NAME, IDC_UNDO1, IDC_UNDO2, IDC_WRITE})
        enable(id, false);
    // Has to follow the blanket disabling above, as it turns the boxes of existing slots back on.
    showSlotControls(record);
    enable(IDC_IMAGE_LIST, record.alternativeSlots >= 1);
    if (record.dataStreaming)
        ShowDataStreaming();
    else if (record.alternativeSlots >= 1)
        showSelectedImages();
    else
        setStatus(text(IDS_NOT_AVAILABLE));
}

// Reads the selected system's library file and fills the list from it. Each kind of read failure
// sets its own status text and turns off the controls that need the library.
void CExpertPage::FillImageList() {
    if (systemBox()->GetCurSel() < 0) {
        setStatus(text(IDS_CHOOSE_SYSTEM));
        return;
    }
    const ExpertSystemRecord* record = selectedRecord();
    if (record == nullptr)
        return;
    CListBox* list = images_.list();
    FwlHeader header{};
    std::vector<ImageLibraryEntry> entries;
    // Cleared first so that a nonzero value after the read does not stem from some earlier call.
    errno = 0;
    switch (ReadLibraryEntries(record->libraryPath, header, entries)) {
    case FileResult::CannotOpen:
        setStatus(format(text(IDS_LIBRARY_MISSING).c_str(), record->libraryPath.c_str()));
        for (UINT id : {IDC_ADD1, IDC_ADD2, IDC_IMAGE_LIST})
            enable(id, false);
        list->ResetContent();
        itemEntries_.clear();
        stored_.clear();
        return;
    case FileResult::CannotRead: {
        // A file that ends early sets no error of its own.
        const int error = errno != 0 ? errno : ENODATA;
        setStatus(format(text(IDS_LIBRARY_UNREADABLE).c_str(), record->libraryPath.c_str()) + "\n" +
                  FormatSystemError(error));
        enable(IDC_ADD1, false);
        enable(IDC_ADD2, false);
        return;
    }
    case FileResult::BadHeader:
        setStatus(text(IDS_BAD_LIBRARY));
        for (UINT id : {IDC_ADD1, IDC_ADD2, IDC_IMAGE1_NAME, IDC_IMAGE2_NAME})
            enable(id, false);
        return;
    case FileResult::Ok:
        break;
    }
    // Kept from the header because SelectImage and AddImage need the version format later, when
    // the header is gone.
    packedVersions_ = header.Format == kPackedVersionFormat;
    wideEntries_ = usesWideEntries(header.Format);
    enable(IDC_IMAGE_LIST, true);
    // The entries, the row mapping and the visible rows are replaced together, since entryOfItem
    // relies on all three matching.
    stored_.clear();
    itemEntries_.clear();
    list->ResetContent();
    for (UINT id : {IDC_UNDO1, IDC_UNDO2, IDC_WRITE})
        enable(id, false);
    const LibraryListing listing = ListLibraryEntries(
        entries, record->baseBoardOptions(), record->optionTextMask, record->imageOptions());
    // Items refer to entries by their index in this vector, so it must be stored in the order the
    // listing gave.
    stored_ = listing.Stored;
    for (const LibraryListItem& item : listing.Items) {
        const int at = list->AddString(item.Text.c_str());
        // Item data: selectable, and for the 116-byte form the stored entry in bits 30-31
        // where it fits there; the page itself keeps every item's entry.
        uintptr_t data = kItemEnabled;
        // Two bits hold the values 0 to 3: entry 2 adds 0x80000000, while entry 4 adds nothing and
        // is found through itemEntries_ alone.
        if (wideEntries_ && item.Stored < 4)
            data |= uintptr_t(item.Stored) << 30;
        list->SetItemData(at, data);
        // Row n of the list belongs to itemEntries_[n], which holds as long as rows are added at
        // the end and pushed here in the same order.
        itemEntries_.push_back(item.Stored);
    }
}

// Goes from list row to itemEntries_ and from there to stored_, checking both bounds. The row that
// ShowDataStreaming puts into an empty list has no entry and gives null. The pointer is good until
// stored_ is next replaced.
const ImageLibraryEntry* CExpertPage::entryOfItem(int row) const {
    if (row < 0 || size_t(row) >= itemEntries_.size() ||
        itemEntries_[size_t(row)] >= stored_.size())
        return nullptr;
    return &stored_[itemEntries_[size_t(row)]];
}

// Looks up the name of what the system has in this slot by its option word. A word of 0 means
// there is no image, and both fields are emptied.
void CExpertPage::ShowInstalledImage(int slot) {
    const ExpertSystemRecord* record = selectedRecord();
    if (record == nullptr)
        return;
    const UINT box = slot == 1 ? IDC_IMAGE1_NAME : IDC_IMAGE2_NAME;
    const UINT version = slot == 1 ? IDC_IMAGE1_VERSION : IDC_IMAGE2_VERSION;
    const uint32_t option = record->optionWord(slot);
    if (option == 0) {
        setText(box, "");
        setText(version, "");
        return;
    }
    for (const ExpertOptionText& named : record->optionTexts) {
        // The full word must equal the option's mask; sharing a single bit is not enough.
        if (named.mask != option)
            continue;
        setText(box, named.text);
        setText(version, FormatImageVersion(record->installedVersion(slot), false, false));
        return;
    }
}

void CExpertPage::ShowDataStreaming() {
    const ExpertSystemRecord* record = selectedRecord();
    CListBox* list = images_.list();
    // Repeated calls find the row already there and do not add a second one.
    if (list->GetCount() == 0) {
        list->AddString(kDataStreamingItem);
        list->SetItemData(0, kItemEnabled);
    }
    setText(IDC_IMAGE1_NAME, list->GetText(0));
    if (record != nullptr)
        setText(IDC_IMAGE1_VERSION, FormatImageVersion(record->installedVersion(0), false, false));
}

void CExpertPage::SelectImage() {
    const ExpertSystemRecord* record = selectedRecord();
    const int row = images_.list()->GetCurSel();
    // Leaving early for a streaming system keeps its fixed row from turning on the Add buttons.
    if (record == nullptr || record->dataStreaming || row < 0)
        return;
    const std::string name = images_.list()->GetText(row);
    const bool choosable = strcasecmp(name.c_str(), kPresentImage) != 0;
    const bool one = choosable && record->alternativeSlots >= 1;
    const bool two = choosable && record->alternativeSlots >= 2;
    enable(IDC_ADD1, one);
    enable(IDC_IMAGE1_NAME, one);
    enable(IDC_ADD2, two);
    enable(IDC_IMAGE2_NAME, two);
    const ImageLibraryEntry* entry = entryOfItem(row);
    const std::string version =
        entry != nullptr ? FormatImageVersion(entry->version(), packedVersions_, true) : "";
    setStatus(choosable ? version : text(IDS_ALREADY_PRESENT) + "\n" + version);
}

// Nothing is written to the system here. The chosen name and version go into the slot's fields,
// and the write reads the name back from there.
void CExpertPage::AddImage(int slot) {
    const int row = images_.list()->GetCurSel();
    if (row < 0 || !images_.IsItemEnabled(row))
        return;
    setStatus("");
    const ImageLibraryEntry* entry = entryOfItem(row);
    setText(slot == 1 ? IDC_IMAGE1_NAME : IDC_IMAGE2_NAME, images_.list()->GetText(row));
    setText(slot == 1 ? IDC_IMAGE1_VERSION : IDC_IMAGE2_VERSION,
            entry != nullptr ? FormatImageVersion(entry->version(), packedVersions_, false) : "");
    enable(slot == 1 ? IDC_UNDO1 : IDC_UNDO2, true);
    enable(IDC_WRITE, true);
    // The flags are indexed by the slot number itself, 1 or 2.
    changed_[size_t(slot)] = true;
    // With two or more systems in the box, the user is told that the write concerns just the
    // selected one.
    if (systemBox()->GetCount() >= 2)
        setStatus(text(IDS_ONLY_SELECTED));
}

void CExpertPage::UndoImage(int slot) {
    ShowInstalledImage(slot);
    enable(slot == 1 ? IDC_UNDO1 : IDC_UNDO2, false);
    changed_[size_t(slot)] = false;
    // 3 - slot names the other slot: 1 gives 2 and 2 gives 1. Write stays available while that one
    // still has a pending image.
    if (!changed_[size_t(3 - slot)])
        enable(IDC_WRITE, false);
    setStatus("");
}

// Finds the library entry behind the name shown in a slot's box. An entry that is not wide or has
// exactly one option is matched by its own name and ends the search at once. A match through an
// option text is only remembered, so a later match can replace it. Without a match, out is left
// untouched.
bool CExpertPage::FindChosenEntry(int slot, ImageLibraryEntry& out) const {
    const std::string name = imageName(slot);
    const ExpertSystemRecord* record = selectedRecord();
    const OptionTexts options = record != nullptr ? record->imageOptions() : OptionTexts{};
    bool found = false;
    for (const ImageLibraryEntry& entry : stored_) {
        if (!entry.wide() || optionBitCount(entry.optionMask()) == 1) {
            if (entry.name() == name) {
                out = entry;
                return true;
            }
            continue;
        }
        // An entry of several options is chosen by the text of one of them.
        for (int bit = 0; bit < 32; ++bit) {
            const uint32_t mask = 1u << bit;
            // Only bits set both in the entry and in the system's known options have a text worth
            // comparing.
            if ((entry.optionMask() & options.Mask & mask) == 0)
                continue;
            const std::string& option = options.Texts[size_t(bit)];
            if (option != "??" && strcasecmp(option.c_str(), name.c_str()) == 0) {
                out = entry;
                found = true;
                // Ends just the bit loop; the search goes on with the next entry.
                break;
            }
        }
    }
    return found;
}

// Compares the chosen entry's version with the installed one. Whenever either side cannot be
// determined, the answer is true, so a doubtful case is written rather than skipped.
bool CExpertPage::ImageNeedsWriting(uint32_t systemHandle, int slot) const {
    ImageLibraryEntry chosen;
    if (!FindChosenEntry(slot, chosen))
        return true; // nothing to compare with; the write itself fails on the missing entry
    QXSYSTEMSTATE state = presetState();
    uint32_t installed = 0;
    if (rm_.stateByHandle(systemHandle, state) >= 0) {
        // Slot 1 lies at byte 80 and slot 2 at byte 84 of the block. Copying the bytes avoids
        // depending on their alignment.
        std::memcpy(&installed, state.FirmwareInfo + 4 * (19 + slot), sizeof installed);
    } else if (const ExpertSystemRecord* record = selectedRecord();
               record != nullptr && record->lookupHandle == systemHandle) {
        installed = record->installedVersion(slot);
    } else {
        return true;
    }
    return chosen.version() != installed;
}

// Tells whether a name stands for something in the loaded library, either as an entry's own name
// or as the text of an option that the entry and the system share.
bool CExpertPage::namesLibraryEntry(const std::string& name) const {
    const ExpertSystemRecord* record = selectedRecord();
    const OptionTexts options = record != nullptr ? record->imageOptions() : OptionTexts{};
    for (const ImageLibraryEntry& entry : stored_) {
        if (entry.name() == name)
            return true;
        for (int bit = 0; bit < 32; ++bit)
            if ((entry.optionMask() & options.Mask & (1u << bit)) != 0 &&
                options.Texts[size_t(bit)] == name)
                return true;
    }
    return false;
}

void CExpertPage::WriteImages() {
    // One slot with a known name is enough to go on.
    if (!namesLibraryEntry(imageName(1)) && !namesLibraryEntry(imageName(2))) {
        setStatus(text(IDS_IMAGE_NOT_FOUND));
        return;
    }
    if (MessageBox(text(IDS_ASK_CONTINUE).c_str(), "Warning", MB_YESNO | MB_ICONEXCLAMATION) !=
        IDYES)
        return;
    {
        // The dialog gets the page itself as its second argument, and falls back to the
        // acquisition library when no separate progress library is set.
        CFpgaProgressDlg dialog(this, *this, progressApi_.empty() ? acquisitionApi_ : progressApi_);
        dialog.DoModal();
    }
    RefreshPage();
    for (UINT id : {IDC_UNDO1, IDC_UNDO2, IDC_WRITE})
        enable(id, false);
    // Must run before changed_ is reset on the next line, because it needs to know which slots
    // were chosen. RefreshPage leaves those flags alone.
    const bool bootImageChanged = IsBootImageChanged();
    changed_ = {};
    if (!bootImageChanged)
        return;
    if (MessageBox(text(IDS_ASK_SHUTDOWN).c_str(), "Warning", MB_YESNO | MB_ICONEXCLAMATION) !=
        IDYES)
        return;
    // An ordinary power-off request: the login manager may refuse it, and the user then
    // shuts down by hand.
    if (!zarn::ui::requestShutdown(widget()))
        MessageBox(text(IDS_SHUTDOWN_FAILED).c_str(), "Warning", MB_OK | MB_ICONEXCLAMATION);
}

// Asks the system which image it currently runs from and reports whether that slot was among the
// changed ones. If this cannot be found out, the answer is false and WriteImages does not offer a
// shutdown.
bool CExpertPage::IsBootImageChanged() {
    const ExpertSystemRecord* record = selectedRecord();
    if (record == nullptr)
        return false;
    zarn::sys::Module api = zarn::sys::Module::load(acquisitionApi_, &zarn_this_module_marker);
    auto* getSystemCaps = api.entry<QxGetSystemCapsFn*>("QxGetSystemCaps");
    auto* get = api.entry<QxGetFn*>("QxGet");
    auto* freeSystem = api.entry<QxFreeSystemFn*>("QxFreeSystem");
    auto* getSystem = api.entry<QxGetSystemFn*>("QxGetSystem");
    // All four entry points are required up front, including the one that gives the system back,
    // so none is borrowed that could not be returned.
    if (getSystemCaps == nullptr || get == nullptr || freeSystem == nullptr || getSystem == nullptr)
        return false;
    const uint32_t wanted = record->lookupHandle;
    const LentSystem lent = lendSystem(getSystem, freeSystem, wanted, SystemWalk::toLastSystem());
    if (!lent.found) {
        const std::string message = format(text(IDS_NO_SYSTEM_HANDLE).c_str(), int(wanted)) + " " +
                                    text(IDS_CANNOT_TELL_BOOT);
        MessageBox(message.c_str(), "Warning", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const uint32_t handle = lent.handle;
    bool changed = false;
    int32_t current[4] = {};
    // Both calls must succeed before the value counts. If slot 2 was changed and the current image
    // is 2, the result is true; if the current image is 1, it stays false.
    if (getSystemCaps(handle, kBootImageCaps, nullptr, nullptr) >= 0 &&
        get(handle, QX_GET_SYSTEM_PARAM, kParamCurrentBootImage, current) >= 0)
        changed = (changed_[1] && current[0] == 1) || (changed_[2] && current[0] == 2);
    // Reached whether or not the queries succeeded, so a system that was lent is given back.
    freeSystem(handle);
    return changed;
}

void CExpertPage::RefreshPage() {
    if (BuildSystemList()) {
        enable(IDC_SYSTEM_LIST, true);
        FillSystemCombo();
        enable(IDC_IMAGE_LIST, true);
        if (const ExpertSystemRecord* record = selectedRecord()) {
            showSlotControls(*record);
            if (record->dataStreaming)
                ShowDataStreaming();
            else if (record->alternativeSlots >= 1)
                showSelectedImages();
        }
    } else {
        systemBox()->ResetContent();
        images_.list()->ResetContent();
        itemEntries_.clear();
        for (UINT id : {IDC_IMAGE1_NAME, IDC_IMAGE2_NAME, IDC_IMAGE1_VERSION, IDC_IMAGE2_VERSION})
            setText(id, "");
    }
    // Comes last and overrides showSlotControls: the name boxes and Add buttons stay off until
    // SelectImage turns them on for a chosen row.
    for (UINT id : {IDC_ADD1, IDC_ADD2, IDC_IMAGE1_NAME, IDC_IMAGE2_NAME})
        enable(id, false);
}

LRESULT CExpertPage::CheckSystemsIdle(WPARAM, LPARAM) {
    if (!rm_.bound())
        return 0;
    // A system whose state cannot be read does not hide the others.
    const bool busy = rm_.anyInUse(StateReadFailure::SkipsSystem);
    // The enabled state of the system box serves as memory of the last known condition, so the
    // page reacts only to a change between busy and idle. Repeated messages with the same
    // condition do nothing.
    const bool enabled = systemBox()->IsWindowEnabled();
    if (busy && enabled) {
        setStatus(text(IDS_SYSTEMS_ACTIVE));
        for (UINT id : {IDC_SYSTEM_LIST, IDC_IMAGE_LIST, IDC_ADD1, IDC_ADD2, IDC_IMAGE1_NAME,
                        IDC_IMAGE2_NAME})
            enable(id, false);
    } else if (!busy && !enabled) {
        RefreshPage();
    }
    return 0;
}

// Returns 1 while an added image is still waiting to be written or undone.
LRESULT CExpertPage::OnApply(WPARAM, LPARAM) {
    return changed_[1] || changed_[2] ? 1 : 0;
}

uint32_t CExpertPage::systemHandle() const {
    const ExpertSystemRecord* record = selectedRecord();
    return record != nullptr ? record->lookupHandle : 0;
}

uint32_t CExpertPage::boardCount() const {
    const ExpertSystemRecord* record = selectedRecord();
    return record != nullptr ? record->boardCount : 0;
}

std::string CExpertPage::libraryPath() const {
    const ExpertSystemRecord* record = selectedRecord();
    return record != nullptr ? record->libraryPath : std::string();
}

// Reads the box, so this is the installed image's name until AddImage replaces it; imageChanged
// tells the two cases apart.
std::string CExpertPage::imageName(int slot) const {
    return GetDlgItemText(int(slot == 1 ? IDC_IMAGE1_NAME : IDC_IMAGE2_NAME));
}

// The range check comes first, so a slot number other than 1 or 2 gives false instead of indexing
// outside the flags.
bool CExpertPage::imageChanged(int slot) const {
    return slot >= 1 && slot <= 2 && changed_[size_t(slot)];
}

OptionTexts CExpertPage::imageOptionTexts() const {
    const ExpertSystemRecord* record = selectedRecord();
    return record != nullptr ? record->imageOptions() : OptionTexts{};
}
