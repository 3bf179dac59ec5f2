/*
 * Lets the user combine one or two channels into a calculated one. The combo boxes carry channel
 * pointers and free numbers as item data, and the operation buttons select a code and whether a
 * second operand applies. Confirming reads the combo boxes afresh, builds the channel and gives it
 * to VTFinishNewChannel, whose outcome decides whether the dialog closes.
 */
#include "scope/app/dialogs/new/new_math_page.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "scope/app/dialogs/new/new_channel_end.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_resources.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/math_stage.h"
#include "scope/app/model/system_document.h"

#include <QAbstractButton>
#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// One button serves two operations, chosen by the page's mode; the "second" flags tell whether
// that operation takes operand 2.
struct OperationButton {
    UINT button;
    int32_t plainCode, extendedCode;
    bool plainSecond, extendedSecond;
};

// The row order must match the caption arrays and tip strings, which use the same index. Extended
// codes do not rise with the buttons: the first is 6 (Integration), the second 5 (Derivative).
constexpr OperationButton kOperations[] = {
    {IDC_MATH_OP1, 1, 6, true, false},
    {IDC_MATH_OP2, 2, 5, true, false},
    {IDC_MATH_OP3, 3, 7, true, true},
    {IDC_MATH_OP4, 4, 8, true, true},
};

// Returns null for a missing combo box or no selection. The cast holds only for lists whose item
// data are channel pointers, so not for the result list, which stores numbers.
VTChannel* selectedChannel(CComboBox* combo) {
    const int i = combo != nullptr ? combo->GetCurSel() : -1;
    return i >= 0 ? reinterpret_cast<VTChannel*>(combo->GetItemData(i)) : nullptr;
}

} // namespace

VTDialogNewChannelMath::VTDialogNewChannelMath(bool extended, CWnd* host)
    : VTNewKindPage(IDD_VT_NEW_MATH, host), extended_(extended) {}

BOOL VTDialogNewChannelMath::OnInitDialog() {
    CDialog::OnInitDialog();
    VTSystem* system = VTNewDialogActiveSystem();
    auto* first = VTDialogItem<CComboBox>(*this, IDC_MATH_OPERAND1);
    auto* second = VTDialogItem<CComboBox>(*this, IDC_MATH_OPERAND2);
    auto* result = VTDialogItem<CComboBox>(*this, IDC_MATH_RESULT);
    // Without an active system the lists stay unfilled, and OnOK then returns early.
    if (system != nullptr && first != nullptr && second != nullptr && result != nullptr) {
        const bool decimated = system->FindDecDisplay() != nullptr;
        VTComboAdapter a(*first), b(*second), r(*result);
        system->FillChannelCombo(a, nullptr, false, false, decimated, false);
        system->FillChannelCombo(b, nullptr, false, false, decimated, false);
        system->FillFreeChannelNumbers(r);
    }
    // The extended mode starts on Integration, which takes a single operand.
    if (extended_) {
        if (CWnd* w = GetDlgItem(IDC_MATH_OPERAND2))
            w->ShowWindow(SW_HIDE);
        if (CWnd* w = GetDlgItem(IDC_MATH_OPERAND2_GROUP))
            w->ShowWindow(SW_HIDE);
        secondHidden_ = true;
    }
    const char* plain[] = {"+", "-", "x", "/"};
    const char* ext[] = {"Integration", "Derivative", "Correlation", "Convolution"};
    for (size_t i = 0; i < 4; ++i)
        if (CWnd* w = GetDlgItem(int(kOperations[i].button))) {
            SetDlgItemText(int(kOperations[i].button), extended_ ? ext[i] : plain[i]);
            const std::string tip = LoadStringResource(
                UINT(IDS_MATH_TIP_BASE + 2 * i + (extended_ ? 1 : 0)), VTNewDialogModule());
            w->widget()->setToolTip(QString::fromStdString(tip));
        }
    if (auto* b = VTDialogItem<CButton>(*this, IDC_MATH_OP1))
        b->SetCheck(BST_CHECKED);
    // Checking a button from code sends no click in Win32, so the code is set here to match the
    // first row: 6 or 1.
    code_ = extended_ ? 6 : 1;
    operand1_ = operand2_ = nullptr;
    return TRUE;
}

void VTDialogNewChannelMath::chooseOperation(UINT button) {
    for (const OperationButton& op : kOperations) {
        if (op.button != button)
            continue;
        code_ = extended_ ? op.extendedCode : op.plainCode;
        const bool second = extended_ ? op.extendedSecond : op.plainSecond;
        for (UINT id : {IDC_MATH_OPERAND2, IDC_MATH_OPERAND2_GROUP})
            if (CWnd* w = GetDlgItem(int(id)))
                w->ShowWindow(second ? SW_SHOW : SW_HIDE);
        // Also forgets the old operand, so switching from Correlation to Integration leaves no
        // stale second channel. The combo box keeps its selection, which readCombos picks up once
        // it is shown again.
        secondHidden_ = !second;
        if (secondHidden_)
            operand2_ = nullptr;
    }
}

BOOL VTDialogNewChannelMath::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED &&
        (id == IDC_MATH_OP1 || id == IDC_MATH_OP2 || id == IDC_MATH_OP3 || id == IDC_MATH_OP4)) {
        chooseOperation(id);
        return TRUE;
    }
    if (code == CBN_SELCHANGE &&
        (id == IDC_MATH_OPERAND1 || id == IDC_MATH_OPERAND2 || id == IDC_MATH_RESULT)) {
        readCombos();
        return TRUE;
    }
    return VTNewKindPage::OnCommand(wParam, lParam);
}

void VTDialogNewChannelMath::readCombos() {
    operand1_ = selectedChannel(VTDialogItem<CComboBox>(*this, IDC_MATH_OPERAND1));
    // A hidden combo box may still have a selection, so the flag decides and not the list.
    operand2_ = secondHidden_ ? nullptr
                              : selectedChannel(VTDialogItem<CComboBox>(*this, IDC_MATH_OPERAND2));
    auto* result = VTDialogItem<CComboBox>(*this, IDC_MATH_RESULT);
    const int i = result != nullptr ? result->GetCurSel() : -1;
    // 0 stands for no selected number, which OnOK reports.
    result_ = i >= 0 ? int32_t(result->GetItemData(i)) : 0;
}

void VTDialogNewChannelMath::OnOK() {
    // Entries preselected by code send no change notification, so the members may be out of date
    // until read here.
    readCombos();
    VTSystem* system = VTNewDialogActiveSystem();
    if (system == nullptr || operand1_ == nullptr || code_ == 0)
        return;
    if (result_ == 0) { // no free channel number left
        AfxMessageBox("Cannot load channel.");
        return;
    }
    // Takes the end address, start plus length, of the operand that ends first. With 100 + 900 and
    // 0 + 600 the result is 600, and the warning appears only if the fixed length is below that.
    int64_t end = operand1_->GetStartAddress() + operand1_->GetDataLength();
    if (operand2_ != nullptr)
        end = std::min(end, operand2_->GetStartAddress() + operand2_->GetDataLength());
    const int64_t fixed = VTMathBuffer::GetFixedLength(code_);
    if (end > fixed) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Length of the argument channel will be truncated to %" PRId64 " samples",
                      fixed);
        // Only informs: the box offers no way back, and the channel is built next.
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
    auto* channel = new VTChannel(operand1_, system, code_, operand2_);
    // The channel belongs to the callee from here on. NoData keeps the page open for other
    // settings; Added and Refused both close the dialog.
    if (VTFinishNewChannel(*system, channel, result_, nullptr) != VTNewChannelOutcome::NoData)
        CloseHost();
}
