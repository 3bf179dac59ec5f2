/*
 * Lets the user choose a part of a file that fits the capture buffer. The dialog reads its edits
 * into Entries, the rules object corrects them and works out the fit, and show() writes the result
 * back, so the rules hold the valid selection and the edits only unconfirmed text. Open() has to
 * run before the first show(), since it sets the starting count and the fit.
 */
#include "scope/app/model/partial_load.h"

#include "scope/app/model/file_dialog_resources.h"
#include "scope/app/util/format_values.h"

#include <QLineEdit>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr int64_t kEntryBound = 2147483647;

// Reads up to the first character that is not part of a number: empty text gives 0, and a value
// too large for 64 bits becomes the nearest limit. Validate then brings the result into range.
int64_t readNumber(const CWnd* dialog, UINT id) {
    const std::string text = dialog->GetDlgItemText(int(id));
    return std::strtoll(text.c_str(), nullptr, 10);
}

void writeNumber(CWnd* dialog, UINT id, int64_t value) {
    dialog->SetDlgItemText(int(id), std::to_string(value).c_str());
}

} // namespace

// The file's own bounds are kept as given; only the starting window is clamped. The byte size is
// divided by 4, so 4096 bytes allow 1024 samples.
VTPartialLoadRules::VTPartialLoadRules(int32_t records, int64_t pre, int64_t post,
                                       int64_t bufferBytes)
    : filePre_(pre), filePost_(post), fileRecords_(records),
      pre_(std::clamp(pre, -kEntryBound, kEntryBound)),
      post_(std::clamp(post, -kEntryBound, kEntryBound)), count_(records),
      limit_(bufferBytes >> 2) {}

// Whole records of the current window that fit: a limit of 1000000 samples and a window of 100 +
// 900 give 1000. The lower bound of 1 prevents a division by zero.
int64_t VTPartialLoadRules::fitCount() const {
    return limit_ / std::max<int64_t>(1, pre_ + post_);
}

void VTPartialLoadRules::Open() {
    if (!SingleRecord()) {
        count_ = fitCount();
        automatic_ = true;
    }
    Validate(Shown());
}

// Works in a fixed order: the window first, because fitCount() uses it, then the first record,
// because it limits the count. Start stops one sample short of the file's end: in a file from -200
// to 800, typed entries of 900 and 5000 become 799 and 800. pre_ is then -799, negative for a
// window that starts after the trigger.
void VTPartialLoadRules::Validate(const Entries& typed) {
    int64_t start = std::clamp(typed.start, -filePre_, std::max(-filePre_, filePost_ - 1));
    int64_t end = std::clamp(typed.end, start + 1, std::max(start + 1, filePost_));
    pre_ = -start;
    post_ = end;
    first_ = std::clamp<int64_t>(typed.first, 1, std::max(1, fileRecords_));
    int64_t count = automatic_ ? fitCount() : typed.count;
    // At least one record, and none past the file's end: with 50 records and first at 41, at most
    // 10. If one record alone exceeds the limit, the fit is 0, the count still 1, and fits_
    // becomes false.
    count_ = std::clamp<int64_t>(count, 1, std::max<int64_t>(1, fileRecords_ - first_ + 1));
    automatic_ = count_ >= fitCount();
    fits_ = SelectedSize() <= limit_;
}

void VTPartialLoadRules::Spin(int which, Entries e, int delta) {
    int64_t* field[] = {&e.start, &e.end, &e.first, &e.count};
    const int64_t value = *field[std::clamp(which, 0, 3)] - delta;
    switch (which) {
    case 0:
        e.start = value;
        break;
    case 1:
        e.end = value;
        break;
    case 2:
        e.first = value;
        break;
    default:
        e.count = value;
        // Without this, Validate would replace a count spun below the fit with the fit again.
        automatic_ = value >= fitCount();
        break;
    }
    Validate(e);
}

std::string VTPartialLoadRules::LimitText() const {
    // The size is made non-negative before the unsigned cast, which would turn a negative one into
    // a huge number.
    return FormatSizeShort(uint64_t(std::max<int64_t>(0, limit_))) + "Samples";
}

std::string VTPartialLoadRules::SelectedText() const {
    return FormatSizeShort(uint64_t(std::max<int64_t>(0, SelectedSize()))) + "Samples";
}

void VTPartialLoadRules::GetSelection(int64_t& post, int64_t& pre, int32_t& first,
                                      int32_t& count) const {
    post = post_;
    pre = pre_;
    first = int32_t(first_);
    count = int32_t(count_);
}

VTPartialLoadDlg::VTPartialLoadDlg(int32_t records, int64_t pre, int64_t post, int64_t bufferBytes,
                                   CWnd* parent)
    : CDialog(IDD_PARTIAL_LOAD, parent), rules_(records, pre, post, bufferBytes) {
    VTRegisterFileDialogs();
    for (UINT id : {IDC_PARTIAL_START, IDC_PARTIAL_END, IDC_PARTIAL_FIRST})
        onControl(EN_CHANGE, id, &VTPartialLoadDlg::onEdited);
    onControl(EN_CHANGE, IDC_PARTIAL_COUNT, &VTPartialLoadDlg::onCountEdited);
    // Relies on the four spin ids being consecutive; onSpin also derives the field index from
    // them.
    for (UINT id = IDC_PARTIAL_START_SPIN; id <= IDC_PARTIAL_COUNT_SPIN; ++id)
        onNotify(UDN_DELTAPOS, id, &VTPartialLoadDlg::onSpin);
}

BOOL VTPartialLoadDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    writeNumber(this, IDC_PARTIAL_FILE_START, -rules_.FilePre());
    writeNumber(this, IDC_PARTIAL_FILE_END, rules_.FilePost());
    writeNumber(this, IDC_PARTIAL_FILE_FIRST, 1);
    writeNumber(this, IDC_PARTIAL_FILE_RECORDS, rules_.FileRecords());
    const BOOL records = !rules_.SingleRecord();
    for (UINT id :
         {IDC_PARTIAL_FIRST, IDC_PARTIAL_COUNT, IDC_PARTIAL_FIRST_SPIN, IDC_PARTIAL_COUNT_SPIN})
        GetDlgItem(int(id))->EnableWindow(records);
    SetDlgItemText(IDC_PARTIAL_LIMIT, rules_.LimitText().c_str());
    rules_.Open();
    show();
    // Leaving an edit validates it, as the user expects of a number field.
    for (UINT id : {IDC_PARTIAL_START, IDC_PARTIAL_END, IDC_PARTIAL_FIRST, IDC_PARTIAL_COUNT}) {
        // The edit is the connection's context object, so Qt drops the connection when the edit is
        // destroyed.
        if (auto* line = qobject_cast<QLineEdit*>(GetDlgItem(int(id))->widget()))
            QObject::connect(line, &QLineEdit::editingFinished, line, [this] { validate(); });
    }
    return TRUE;
}

VTPartialLoadRules::Entries VTPartialLoadDlg::typed() const {
    return {readNumber(this, IDC_PARTIAL_START), readNumber(this, IDC_PARTIAL_END),
            readNumber(this, IDC_PARTIAL_FIRST), readNumber(this, IDC_PARTIAL_COUNT)};
}

void VTPartialLoadDlg::validate() {
    rules_.Validate(typed());
    show();
}

void VTPartialLoadDlg::show() {
    // Writing the edits raises the same change notices as typing. Without the flag, writing the
    // count would switch the automatic count off.
    showing_ = true;
    const VTPartialLoadRules::Entries e = rules_.Shown();
    writeNumber(this, IDC_PARTIAL_START, e.start);
    writeNumber(this, IDC_PARTIAL_END, e.end);
    writeNumber(this, IDC_PARTIAL_FIRST, e.first);
    writeNumber(this, IDC_PARTIAL_COUNT, e.count);
    SetDlgItemText(IDC_PARTIAL_SELECTED, rules_.SelectedText().c_str());
    GetDlgItem(IDOK)->EnableWindow(rules_.Fits());
    edited_ = false;
    showing_ = false;
}

void VTPartialLoadDlg::onCountEdited() {
    if (showing_)
        return;
    edited_ = true;
    rules_.TypedCount();
}

void VTPartialLoadDlg::onSpin(NMHDR* header, LRESULT* result) {
    const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
    const int which = int(header->idFrom - IDC_PARTIAL_START_SPIN);
    VTPartialLoadRules::Entries e = typed();
    // The edits of first and count are read as int, start and end as 64-bit numbers.
    e.first = int32_t(e.first);
    e.count = int32_t(e.count);
    rules_.Spin(which, e, change->iDelta);
    show();
    *result = 0;
}

void VTPartialLoadDlg::OnOK() {
    // With unchecked typing, OK only validates and shows the corrected values; it takes another OK
    // to accept them.
    if (edited_) {
        validate();
        return;
    }
    if (rules_.Fits())
        CDialog::OnOK();
}
