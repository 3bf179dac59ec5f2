/*
 * Lets the user choose what the auxiliary connectors and the clock output of one acquisition board
 * do. runAuxIoConfiguration() finds and holds the board, asks for its kind and opens the matching
 * dialog. Init() reads the current records and the possible choices from the driver before any
 * window exists, OnInitDialog() shows them, and OnOK() puts the selections into the same records
 * and writes them back. The three dialogs share one base class, whose code branches on `kind_`.
 */
#include "manager/qxoptionsrm/aux_io_dialogs.h"

#include "manager/qxoptionsrm/rm_resources.h"
#include "platform/ui/prompts/prompts.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace zarn::rmpage;

namespace {

// One entry is a text field of 128 bytes followed by a 4-byte value, 132 bytes in all.
constexpr uint32_t kChoiceSize = 132;
constexpr uint32_t kChoiceTextSize = 128;

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The value is
// in the byte order of the host.
uint16_t u16At(const uint8_t* record, size_t offset) {
    uint16_t v = 0;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}
void putU16(uint8_t* record, size_t offset, uint16_t v) {
    std::memcpy(record + offset, &v, sizeof v);
}

void tell(CWnd* owner, const char* text, const char* caption, UINT icon) {
    zarn::ui::messageBox(owner != nullptr ? owner->widget() : nullptr, text, caption, MB_OK | icon);
}

} // namespace

namespace zarn::rmpage {

// Asks the driver twice: without a buffer for the size, then for the data. False means that a
// driver call failed; a size below one entry is a success with no choices. With 300 bytes
// reported, two entries are read and the last 36 bytes ignored.
bool readChoices(const AcquisitionApi& api, uint32_t handle, uint32_t capsId,
                 std::vector<AuxChoice>& out) {
    out.clear();
    uint32_t size = 0;
    if (api.getSystemCaps(handle, capsId, nullptr, &size) < 0)
        return false;
    if (size < kChoiceSize)
        return true;
    // The buffer takes every byte the driver reported; only whole entries are read from it.
    std::vector<uint8_t> buffer(size);
    if (api.getSystemCaps(handle, capsId, buffer.data(), &size) < 0)
        return false;
    // The second call may change `size`, so the smaller of it and the buffer sets the count and
    // reading stays within the buffer.
    const uint32_t count = uint32_t(std::min<size_t>(size, buffer.size()) / kChoiceSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = buffer.data() + size_t(i) * kChoiceSize;
        const char* text = reinterpret_cast<const char*>(entry);
        uint32_t value = 0;
        std::memcpy(&value, entry + kChoiceTextSize, sizeof value);
        // A text that fills its whole field has no terminating zero, so its length is limited to
        // the field.
        out.push_back({std::string(text, strnlen(text, kChoiceTextSize)), value});
    }
    return true;
}

// Obtains the systems 1 to `rowCount` in turn until one returns the wanted handle. Systems that do
// not match are released at once; the matching one is held until this function returns. With no
// rows, or no match, the user is told that the system could not be obtained.
void runAuxIoConfiguration(const AcquisitionApi& api, uint32_t handle, int rowCount, CWnd* parent) {
    if (api.getSystem == nullptr || api.freeSystem == nullptr) {
        tell(parent, "Could not get function pointers", "Error", MB_ICONERROR);
        return;
    }
    uint32_t found = 0;
    bool held = false;
    for (int i = 1; i <= rowCount && !held; ++i) {
        uint32_t h = 0;
        if (api.getSystem(&h, 0, 0, 0, int16_t(i)) < 0)
            continue;
        if (h == handle) {
            found = h;
            held = true;
        } else {
            api.freeSystem(h);
        }
    }
    if (!held) {
        tell(parent, "Could not get system", "Error", MB_ICONERROR);
        return;
    }
    // Releases the board on every way out from here on. The dialog is declared later and thus
    // destroyed earlier, so the board is still held for as long as the dialog exists.
    struct Release {
        const AcquisitionApi& api;
        uint32_t h;
        ~Release() { api.freeSystem(h); }
    } release{api, found};
    if (api.getSystemCaps == nullptr) {
        tell(parent, "Could not get function pointers", "Error", MB_ICONERROR);
        return;
    }
    // The record begins with its own size, 28, which is filled in before the call; byte 4 of the
    // answer is the kind of dialog.
    uint8_t kindRecord[28] = {};
    uint32_t size = sizeof kindRecord;
    std::memcpy(kindRecord, &size, sizeof size);
    bool known = api.getSystemCaps(found, QX_CAPS_AUX_KIND, nullptr, &size) >= 0;
    // The first call, without a buffer, may have overwritten the size, so it is set again.
    size = sizeof kindRecord;
    known = known && api.getSystemCaps(found, QX_CAPS_AUX_KIND, kindRecord, &size) >= 0;
    if (!known) {
        tell(parent, "This functionality is not supported by this model", "Info",
             MB_ICONINFORMATION);
        return;
    }
    std::unique_ptr<CAuxIOConfigBase> dialog;
    switch (kindRecord[4]) {
    case 1:
        dialog = std::make_unique<CSimpleAuxIOConfig>(parent);
        break;
    case 2:
        dialog = std::make_unique<CMirrowAuxIOConfig>(parent);
        break;
    case 3:
        dialog = std::make_unique<CCorvaneAuxIOConfig>(parent);
        break;
    default:
        tell(parent, "Could not load Aux IO Configuration dialog", "Info", MB_ICONINFORMATION);
        return;
    }
    // If Init() fails, no dialog opens and no message is shown.
    if (dialog->Init(api, found))
        dialog->DoModal();
}

} // namespace zarn::rmpage

CAuxIOConfigBase::CAuxIOConfigBase(int kind, UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), kind_(kind) {
    onControl(BN_CLICKED, IDC_AS_OUTPUT, &CAuxIOConfigBase::OnAsOutput);
    onControl(BN_CLICKED, IDC_AS_INPUT, &CAuxIOConfigBase::OnAsInput);
    onControl(BN_CLICKED, IDC_TIMESTAMP_RESET, &CAuxIOConfigBase::OnTimestampReset);
}

CSimpleAuxIOConfig::CSimpleAuxIOConfig(CWnd* parent)
    : CAuxIOConfigBase(1, IDD_SIMPLE_AUX_IO, parent) {}
CMirrowAuxIOConfig::CMirrowAuxIOConfig(CWnd* parent)
    : CAuxIOConfigBase(2, IDD_MIRROW_AUX_IO, parent) {}
CCorvaneAuxIOConfig::CCorvaneAuxIOConfig(CWnd* parent)
    : CAuxIOConfigBase(3, IDD_CORVANE_AUX_IO, parent) {}

// Returns false if a needed function is missing or a required read fails. The two aux records of
// kind 3 are optional: their failure is only remembered in hasAuxOut_ and hasAuxIn_, which later
// disable the controls concerned.
bool CAuxIOConfigBase::Init(const AcquisitionApi& api, uint32_t handle) {
    api_ = api;
    handle_ = handle;
    if (api_.get == nullptr || api_.getSystemCaps == nullptr)
        return false;
    std::memset(clock_, 0, sizeof clock_);
    std::memset(trigger_, 0, sizeof trigger_);
    if (api_.get(handle, 0, QX_CLOCK_OUT, clock_) < 0 ||
        api_.get(handle, 0, QX_TRIGGER_OUT, trigger_) < 0)
        return false;
    // A mode whose low four bits are 0 names no direction. It becomes 1, output, so that
    // OnInitDialog() preselects the current value in the output list.
    if (kind_ == 2 && (u16At(trigger_, 0) & 0xF) == 0)
        putU16(trigger_, 0, 1);
    if (kind_ == 3) {
        hasAuxOut_ = api_.get(handle, 0, QX_AUX_OUT, auxOut_) >= 0;
        hasAuxIn_ = api_.get(handle, 0, QX_AUX_IN, auxIn_) >= 0;
    }
    if (!readChoices(api_, handle, QX_CAPS_CLOCK_OUT, clockChoices_) ||
        !readChoices(api_, handle, QX_CAPS_TRIGGER_OUT, triggerOutChoices_))
        return false;
    if (kind_ == 3 && !readChoices(api_, handle, QX_CAPS_AUX_OUT, auxOutChoices_))
        return false;
    if (kind_ >= 2 && !readChoices(api_, handle, QX_CAPS_TRIGGER_IN, triggerInChoices_))
        return false;
    if (kind_ == 3 && !readChoices(api_, handle, QX_CAPS_TIMESTAMP_RESET, timestampChoices_))
        return false;
    return true;
}

CComboBox* CAuxIOConfigBase::combo(UINT id) const {
    return static_cast<CComboBox*>(GetDlgItem(int(id)));
}

// The driver's value is stored with each entry, and selection() reads it back from there, so the
// position in the list carries no meaning. If nothing equals `current`, no entry is selected.
void CAuxIOConfigBase::fill(UINT id, const std::vector<AuxChoice>& choices, uint32_t current,
                            bool preselect) {
    CComboBox* box = combo(id);
    for (const AuxChoice& c : choices) {
        const int index = box->AddString(c.text.c_str());
        box->SetItemData(index, c.value);
        if (preselect && c.value == current)
            box->SetCurSel(index);
    }
}

// Keeps one list of a pair usable. The disabled one goes back to its first entry, or to no
// selection (-1) if it is empty.
void CAuxIOConfigBase::useList(UINT enable, UINT disable) {
    combo(enable)->EnableWindow(TRUE);
    combo(disable)->EnableWindow(FALSE);
    combo(disable)->SetCurSel(combo(disable)->GetCount() > 0 ? 0 : -1);
}

// Each pair of radio buttons is one group: choosing one clears the other.
void CAuxIOConfigBase::OnAsOutput() {
    CheckDlgButton(IDC_AS_OUTPUT, BST_CHECKED);
    CheckDlgButton(IDC_AS_INPUT, BST_UNCHECKED);
    useList(IDC_OUTPUT_LIST, IDC_INPUT_LIST);
}

// The input button has a different partner in each dialog: the output button for kind 2, the
// timestamp reset button otherwise.
void CAuxIOConfigBase::OnAsInput() {
    CheckDlgButton(IDC_AS_INPUT, BST_CHECKED);
    if (kind_ == 2) {
        CheckDlgButton(IDC_AS_OUTPUT, BST_UNCHECKED);
        useList(IDC_INPUT_LIST, IDC_OUTPUT_LIST);
    } else {
        CheckDlgButton(IDC_TIMESTAMP_RESET, BST_UNCHECKED);
        useList(IDC_TRIGGER_IN_LIST, IDC_TIMESTAMP_RESET_LIST);
    }
}

void CAuxIOConfigBase::OnTimestampReset() {
    CheckDlgButton(IDC_TIMESTAMP_RESET, BST_CHECKED);
    CheckDlgButton(IDC_AS_INPUT, BST_UNCHECKED);
    useList(IDC_TIMESTAMP_RESET_LIST, IDC_TRIGGER_IN_LIST);
}

BOOL CAuxIOConfigBase::OnInitDialog() {
    CDialog::OnInitDialog();
    // The trigger record holds its mode at offset 0 and its value at offset 4.
    const uint16_t mode = u16At(trigger_, 0);
    const uint16_t triggerValue = u16At(trigger_, 4);
    fill(IDC_CLOCK_OUT_LIST, clockChoices_, u16At(clock_, 0), true);
    if (kind_ == 1) {
        fill(IDC_TRIGGER_OUT_LIST, triggerOutChoices_, triggerValue, true);
    } else if (kind_ == 2) {
        // Both lists share the one trigger value, so it is preselected only in the list that fits
        // the mode. Mode 1 gives 1 & 3 = 1, the output list; mode 4 gives 4 & 3 = 0, so only the
        // input list takes it.
        fill(IDC_TRIGGER_OUT_LIST, triggerOutChoices_, triggerValue, (mode & 3) != 0);
        fill(IDC_TRIGGER_IN_LIST, triggerInChoices_, triggerValue, mode == 4);
        const bool asInput = mode == 4;
        CheckDlgButton(IDC_AS_INPUT, asInput ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_AS_OUTPUT, asInput ? BST_UNCHECKED : BST_CHECKED);
        if (asInput)
            useList(IDC_TRIGGER_IN_LIST, IDC_TRIGGER_OUT_LIST);
        else
            useList(IDC_TRIGGER_OUT_LIST, IDC_TRIGGER_IN_LIST);
    } else {
        if (!hasAuxOut_)
            putU16(auxOut_, 0, 1);
        // The aux input record is laid out the other way round from the trigger record: value at
        // offset 0, mode at offset 2.
        const uint16_t auxValue = u16At(auxIn_, 0);
        const uint16_t auxMode = u16At(auxIn_, 2);
        fill(IDC_TRIGGER_OUT_LIST, triggerOutChoices_, triggerValue, true);
        fill(IDC_AUX_OUT_LIST, auxOutChoices_, u16At(auxOut_, 0), true);
        fill(IDC_TRIGGER_IN_LIST, triggerInChoices_, auxValue, true);
        fill(IDC_TIMESTAMP_RESET_LIST, timestampChoices_, auxValue, true);
        if (!hasAuxOut_)
            combo(IDC_AUX_OUT_LIST)->EnableWindow(FALSE);
        const bool trigger = auxMode == 4;
        CheckDlgButton(IDC_AS_INPUT, trigger ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_TIMESTAMP_RESET, trigger ? BST_UNCHECKED : BST_CHECKED);
        if (trigger)
            useList(IDC_TRIGGER_IN_LIST, IDC_TIMESTAMP_RESET_LIST);
        else
            useList(IDC_TIMESTAMP_RESET_LIST, IDC_TRIGGER_IN_LIST);
        // Has to follow the useList() calls, which would enable one of these lists again.
        if (!hasAuxIn_) {
            for (UINT id :
                 {IDC_AS_INPUT, IDC_TIMESTAMP_RESET, IDC_TRIGGER_IN_LIST, IDC_TIMESTAMP_RESET_LIST})
                GetDlgItem(int(id))->EnableWindow(FALSE);
        }
    }
    return TRUE;
}

// False means that nothing is selected, and `value` is then left unchanged; callers skip the field
// in that case. The stored value is cut to the 16 bits the records use.
bool CAuxIOConfigBase::selection(UINT id, uint16_t& value) const {
    CComboBox* box = combo(id);
    const int index = box->GetCurSel();
    if (index < 0)
        return false;
    value = uint16_t(box->GetItemData(index));
    return true;
}

// Only a negative status is a failure; zero and positive ones count as written.
bool CAuxIOConfigBase::write(int32_t id, void* record) {
    const int32_t status = api_.set(handle_, id, record);
    if (status >= 0)
        return true;
    // A value the board refused is reported, and the dialog stays open for another choice.
    zarn::ui::messageBox(widget(), QString::fromStdString(errorText(api_, status)), "Error",
                         MB_OK | MB_ICONERROR);
    return false;
}

// Writes trigger, clock, aux input and aux output in this order. The first refused write stops the
// sequence and keeps the dialog open, while the writes before it remain in effect. The records
// still hold what Init() read, so bytes not set here go back unchanged.
void CAuxIOConfigBase::OnOK() {
    if (api_.set == nullptr) {
        zarn::ui::messageBox(widget(), "Could not get function pointer", "Error",
                             MB_OK | MB_ICONERROR);
        // Nothing can be written without the function, so the dialog closes after the message.
        EndDialog(IDOK);
        return;
    }
    uint16_t value = 0;
    UINT triggerList = IDC_TRIGGER_OUT_LIST;
    if (kind_ == 1) {
        putU16(trigger_, 0, 1);
    } else if (kind_ == 2) {
        const bool asInput = IsDlgButtonChecked(IDC_AS_INPUT) == BST_CHECKED;
        // Mode 4 is input and 1 is output, matching the test in OnInitDialog(). The value must
        // come from the list of the same direction, as the other one was reset to its first entry.
        putU16(trigger_, 0, asInput ? 4 : 1);
        triggerList = asInput ? IDC_TRIGGER_IN_LIST : IDC_TRIGGER_OUT_LIST;
    }
    if (selection(triggerList, value)) {
        putU16(trigger_, 4, value);
        if (!write(QX_TRIGGER_OUT, trigger_))
            return;
    }
    if (selection(IDC_CLOCK_OUT_LIST, value)) {
        putU16(clock_, 0, value);
        if (!write(QX_CLOCK_OUT, clock_))
            return;
    }
    if (kind_ == 3) {
        const bool trigger = IsDlgButtonChecked(IDC_AS_INPUT) == BST_CHECKED;
        // Writes 4 for trigger input and 8 for timestamp reset. When reading, OnInitDialog() takes
        // any mode except 4 as timestamp reset.
        putU16(auxIn_, 2, trigger ? 4 : 8);
        if (selection(trigger ? IDC_TRIGGER_IN_LIST : IDC_TIMESTAMP_RESET_LIST, value))
            putU16(auxIn_, 0, value);
        if (!write(QX_AUX_IN, auxIn_))
            return;
        if (selection(IDC_AUX_OUT_LIST, value)) {
            putU16(auxOut_, 0, value);
            if (!write(QX_AUX_OUT, auxOut_))
                return;
        }
    }
    // Comes last, so saving is requested only once none of the writes above has been refused.
    if (IsDlgButtonChecked(IDC_SAVE_CONFIGURATION) == BST_CHECKED) {
        uint32_t keep = 1;
        if (!write(QX_SAVE_AUX_CONFIG, &keep))
            return;
    }
    EndDialog(IDOK);
}
