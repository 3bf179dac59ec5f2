/*
 * Turns edits in the format form into the document's format fields and has the document pass them
 * to the pane after an accepted change. OnInitialUpdate fills the controls and the document first
 * and sets initialised_ last; until then the change handlers return at once, so filling the form
 * starts no reload. Input that gives no number leaves the document as it was. The jump takes
 * another way: straight to the frame's pane, without the document.
 */
#include "util/zarnviewer/main_view.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "util/zarnviewer/main_doc.h"
#include "util/zarnviewer/main_frame.h"
#include "util/zarnviewer/sample_format.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <QSpinBox>
#include <string>

using namespace zarn::zarnviewer;

CMainView::CMainView() : CFormView_WithEdit(IDD_FORMVIEW) {
    onControl(CBN_SELCHANGE, IDC_SAMPLE_SIZE, &CMainView::OnSampleSizeChange);
    onControl(EN_CHANGE, IDC_CHANNEL_COUNT, &CMainView::OnChannelCountChange);
    onNotify(UDN_DELTAPOS, IDC_CHANNEL_SPIN, &CMainView::OnChannelSpin);
    onControl(EN_CHANGE, IDC_SEGMENT_SIZE, &CMainView::OnSegmentSizeChange);
    onControl(EN_CHANGE, IDC_HEADER_BYTES, &CMainView::OnHeaderBytesChange);
    onControl(BN_CLICKED, IDC_GO, &CMainView::OnGo);
}

CMainDoc* CMainView::doc() const {
    return dynamic_cast<CMainDoc*>(GetDocument());
}

void CMainView::OnInitialUpdate() {
    if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && frame->widget() != nullptr)
        frame->widget()->adjustSize(); // the frame shrinks to fit the form and the pane
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SAMPLE_SIZE));
    // The item data holds the table row, so OnSampleSizeChange finds the right format even if the
    // list's order differs from the table's.
    for (size_t row = 0; row < kSampleFormats.size(); ++row) {
        const int item = combo->AddString(kSampleFormats[row].name);
        combo->SetItemData(item, row);
    }
    combo->SetCurSel(0);
    CMainDoc* d = doc();
    // While initialised_ is false OnSampleSizeChange does nothing, so the format of the row
    // selected above is copied into the document here.
    d->kind = kSampleFormats[0].kind;
    d->isUnsigned = kSampleFormats[0].isUnsigned != 0;
    d->packed = kSampleFormats[0].packed != 0;
    auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_CHANNEL_SPIN));
    spin->SetRange32(1, 8);
    spin->SetPos32(1);
    form()->SetDlgItemText(IDC_CHANNEL_COUNT, "1");
    form()->SetDlgItemText(IDC_SEGMENT_SIZE, "0");
    form()->SetDlgItemText(IDC_HEADER_BYTES, "0");
    d->form = this;
    // A file named on the command line is shown at once; the jump waits for a file the user
    // opens.
    if (!d->GetPathName().empty())
        d->PassFormatToPane();
    initialised_ = true;
}

BOOL CMainView::OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe) {
    // Turned away before the base class can look for a handler, both when the command runs and
    // when its menu state is asked for.
    if (id == ID_FILE_PRINT || id == ID_FILE_PRINT_DIRECT || id == ID_FILE_PRINT_PREVIEW)
        return FALSE;
    return CFormView_WithEdit::OnCmdMsg(id, code, ui, probe);
}

void CMainView::EnableJump(bool on) {
    GetDlgItem(IDC_SAMPLE_NUMBER)->EnableWindow(on);
    GetDlgItem(IDC_GO)->EnableWindow(on);
}

std::optional<uint64_t> CMainView::ParseEditNumber(UINT id) const {
    const std::string text = form()->GetDlgItemText(int(id));
    if (text.empty())
        return std::nullopt;
    return parseNumberText(text);
}

void CMainView::OnSampleSizeChange() {
    if (!initialised_)
        return;
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SAMPLE_SIZE));
    const int item = combo->GetCurSel();
    if (item < 0)
        return;
    const uintptr_t row = combo->GetItemData(item);
    if (row >= kSampleFormats.size())
        return;
    CMainDoc* d = doc();
    d->kind = kSampleFormats[row].kind;
    d->isUnsigned = kSampleFormats[row].isUnsigned != 0;
    d->packed = kSampleFormats[row].packed != 0;
    d->PassFormatToPane();
}

void CMainView::OnChannelCountChange() {
    if (!initialised_)
        return;
    const auto value = ParseEditNumber(IDC_CHANNEL_COUNT);
    if (!value)
        return;
    CMainDoc* d = doc();
    // Zero beeps and leaves the text for the user to correct; the document keeps its last accepted
    // count.
    if (*value == 0) {
        MessageBeep(MB_ICONHAND);
        return;
    }
    if (*value == 1 || *value == 2 || *value == 4 || *value == 8) {
        d->channelCount = int(*value);
        setSpinPosition(d->channelCount);
        d->PassFormatToPane();
        return;
    }
    // Any other count is replaced by the last accepted one: with 2 in the document, typing 3
    // brings back 2.
    form()->SetDlgItemText(IDC_CHANNEL_COUNT, std::to_string(d->channelCount).c_str());
}

void CMainView::OnChannelSpin(NMHDR* header, LRESULT* result) {
    *result = 0;
    if (!initialised_)
        return;
    const auto* change = reinterpret_cast<NMUPDOWN*>(header);
    const int current = std::atoi(form()->GetDlgItemText(IDC_CHANNEL_COUNT).c_str());
    // The step's direction: where the spin went from the count it showed (the spin follows the
    // count, so an arrow moves it one past the count).
    const int position = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_CHANNEL_SPIN))->GetPos32();
    // Only the sign matters to channelCountAfterStep. With 4 shown and the spin at 5, delta is 1
    // and next is 8; with the spin at 3, next is 2. At an end of the range the spin cannot move,
    // position equals current, and iDelta gives the direction instead.
    const int delta = position != current ? position - current : change->iDelta;
    const int next = channelCountAfterStep(current, delta);
    form()->SetDlgItemText(IDC_CHANNEL_COUNT, std::to_string(next).c_str());
    // The arrow left the spin one past the old count: after a step from 4 to 8 it would otherwise
    // stand at 5.
    setSpinPosition(next);
}

// The spin follows its buddy's value without reporting a step.
void CMainView::setSpinPosition(int position) {
    auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_CHANNEL_SPIN));
    if (QSpinBox* box = spin->spin()) {
        QSignalBlocker quiet(box);
        box->setValue(position);
    }
}

void CMainView::OnSegmentSizeChange() {
    if (!initialised_)
        return;
    // An emptied edit gives no number, so the old size stays in force while the user retypes.
    if (const auto value = ParseEditNumber(IDC_SEGMENT_SIZE)) {
        doc()->segmentSize = *value;
        doc()->PassFormatToPane();
    }
}

void CMainView::OnHeaderBytesChange() {
    if (!initialised_)
        return;
    if (const auto value = ParseEditNumber(IDC_HEADER_BYTES)) {
        doc()->headerBytes = uint32_t(*value);
        doc()->PassFormatToPane();
    }
}

void CMainView::OnGo() {
    const auto target = parseNumberText(form()->GetDlgItemText(IDC_SAMPLE_NUMBER));
    if (!target)
        return;
    // Without a CMainFrame or its pane the jump is dropped silently.
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()); frame && frame->pane())
        frame->pane()->JumpToSample(*target);
}
