/*
 * Connects the save dialog's window to VTSaveSignalRules. A control's handler reads the widget and
 * passes the value to the rules; where other controls may change, show() then writes the rules'
 * state back. The flag `showing_` marks the dialog's own writes so that they are not taken for
 * typing. The rules are opened in the constructor and again in OnInitDialog, so they answer with
 * or without a window.
 */
#include "scope/app/model/save_signal_dialog.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/file_dialog_resources.h"

#include <algorithm>
#include <filesystem>

namespace {

// Copies one rule state to its control; a control missing from the template is skipped. The two
// flags name what the rules own: the comment edit has no check mark, for instance, and the format
// combo's text is its selection.
void apply(CWnd* dialog, UINT id, const VTSaveSignalRules::Control& c, bool withCheck,
           bool withText) {
    CWnd* w = dialog->GetDlgItem(int(id));
    if (w == nullptr)
        return;
    w->ShowWindow(c.Visible ? SW_SHOW : SW_HIDE);
    w->EnableWindow(c.Enabled);
    if (withCheck)
        dialog->CheckDlgButton(int(id), c.Checked ? BST_CHECKED : BST_UNCHECKED);
    // Unchanged text is not set again, which leaves the edit alone while the user types in it.
    if (withText && dialog->GetDlgItemText(int(id)) != c.Text)
        dialog->SetDlgItemText(int(id), c.Text.c_str());
}

} // namespace

// The base class is built before `rules_`, so the filter text comes from a temporary rules object.
// Both must get the same two flags, or the filter positions would no longer match rules_.Types().
VTSaveSignalDlg::VTSaveSignalDlg(std::string initialFolder, std::vector<VTSaveChannelInfo> channels,
                                 int selected, bool hasCard, bool dataAvailable,
                                 bool liveMultiRecord, CWnd* parent)
    : CFileDialog(FALSE, "*.sig", "*.sig",
                  OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLETEMPLATE,
                  VTSaveSignalRules(dataAvailable, liveMultiRecord).FilterText().c_str(), parent),
      rules_(dataAvailable, liveMultiRecord), channels_(std::move(channels)),
      initialSelection_(selected), hasCard_(hasCard) {
    VTRegisterFileDialogs();
    title = "Save Channel to File";
    initialDir = std::move(initialFolder);
    m_ofn.hInstance = ZARN_THIS_MODULE();
    m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_SAVE_SIGNAL);
    // The signal type is chosen first, wherever it stands in the list.
    const auto& types = rules_.Types();
    // The index is one-based: with the types {1, 2, 3} the signal type gives 2, with {2} alone it
    // gives 1.
    m_ofn.nFilterIndex =
        DWORD(std::find(types.begin(), types.end(), kTypeSignal) - types.begin()) + 1;
    // The rules hold from the start, so a choice answered without a window sees them too.
    rules_.Open(channels_, initialSelection_, hasCard_);
    onControl(CBN_SELCHANGE, IDC_SAVE_CHANNEL, &VTSaveSignalDlg::onChannel);
    onControl(CBN_SELCHANGE, IDC_SAVE_FORMAT, &VTSaveSignalDlg::onFormat);
    onControl(BN_CLICKED, IDC_SAVE_SPLIT_MULREC, &VTSaveSignalDlg::onSplitMulRec);
    onControl(BN_CLICKED, IDC_SAVE_WFP, &VTSaveSignalDlg::onWfp);
    onControl(BN_CLICKED, IDC_SAVE_TIME_COLUMN, &VTSaveSignalDlg::onTime);
    onControl(BN_CLICKED, IDC_SAVE_SPLIT, &VTSaveSignalDlg::onSplit);
    onControl(EN_CHANGE, IDC_SAVE_COMMENT, &VTSaveSignalDlg::onComment);
}

// Index 0 or one past the list falls back to the signal type. With the types {1, 2}, index 1 is
// ASCII and 3 is signal.
int VTSaveSignalDlg::TypeOfFilterIndex(DWORD index) const {
    const auto& types = rules_.Types();
    return index >= 1 && index <= types.size() ? types[index - 1] : kTypeSignal;
}

BOOL VTSaveSignalDlg::OnInitDialog() {
    CFileDialog::OnInitDialog();
    std::error_code ec;
    // Kept so that OnDestroy can put the process's current folder back, whatever browsing did to
    // it. On an error the string is empty and nothing is restored.
    startFolder_ = std::filesystem::current_path(ec).string();
    showing_ = true;
    auto* formats = static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_FORMAT));
    // The position in this list is the format number that reaches SaveAsAscii, "Volts" being 0 and
    // "Corrected Hex" 4, so the order must not change.
    for (const char* f : {"Volts", "Raw", "Raw Hex", "Corrected", "Corrected Hex"})
        formats->AddString(f);
    formats->SetCurSel(0);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_CHANNEL));
    // Added in the order of `channels_`, because onChannel hands the combo position to the rules
    // as the channel index.
    for (size_t i = 0; i < channels_.size(); ++i)
        combo->SetItemData(combo->AddString(channels_[i].Name.c_str()), i);
    combo->SetCurSel(initialSelection_);
    // Open() goes back to the signal type, so the type of the current filter index has to be
    // applied after it.
    rules_.Open(channels_, initialSelection_, hasCard_);
    rules_.SelectType(TypeOfFilterIndex(m_ofn.nFilterIndex));
    GetDlgItem(IDC_SAVE_SPLIT_LABEL)->ShowWindow(hasCard_ ? SW_SHOW : SW_HIDE);
    showing_ = false;
    show();
    return TRUE;
}

void VTSaveSignalDlg::OnDestroy() {
    std::error_code ec;
    if (!startFolder_.empty())
        std::filesystem::current_path(startFolder_, ec);
    CFileDialog::OnDestroy();
}

void VTSaveSignalDlg::show() {
    if (m_hWnd == nullptr)
        return; // answered without a window
    showing_ = true;
    apply(this, IDC_SAVE_FORMAT, rules_.FormatCombo, false, false);
    apply(this, IDC_SAVE_TIME_COLUMN, rules_.TimeCheck, true, false);
    apply(this, IDC_SAVE_WFP, rules_.WfpCheck, true, true);
    apply(this, IDC_SAVE_COMMENT, rules_.CommentEdit, false, true);
    apply(this, IDC_SAVE_SPLIT, rules_.SplitButton, false, false);
    apply(this, IDC_SAVE_SPLIT_MULREC, rules_.SplitMulRec, true, false);
    showing_ = false;
}

void VTSaveSignalDlg::OnTypeChange() {
    rules_.SelectType(TypeOfFilterIndex(m_ofn.nFilterIndex));
    show();
}

void VTSaveSignalDlg::onChannel() {
    rules_.SelectChannel(static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_CHANNEL))->GetCurSel());
    show();
}

void VTSaveSignalDlg::onSplitMulRec() {
    // The split choice also changes the waveform box, hence the full show() afterwards.
    rules_.ClickSplitMulRec(IsDlgButtonChecked(IDC_SAVE_SPLIT_MULREC) == BST_CHECKED);
    show();
}

void VTSaveSignalDlg::onWfp() {
    rules_.ClickWfp(IsDlgButtonChecked(IDC_SAVE_WFP) == BST_CHECKED);
    show();
}

// Time column and format affect no other control, so neither handler calls show().
void VTSaveSignalDlg::onTime() {
    rules_.SetTimeColumn(IsDlgButtonChecked(IDC_SAVE_TIME_COLUMN) == BST_CHECKED);
}

void VTSaveSignalDlg::onFormat() {
    rules_.SetFormat(static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_FORMAT))->GetCurSel());
}

void VTSaveSignalDlg::onComment() {
    // Keeps text the dialog sets itself, such as the "None" of an ASCII save, from being stored as
    // the user's comment.
    if (showing_ || !rules_.CommentEdit.Enabled)
        return;
    const std::string typed = GetDlgItemText(IDC_SAVE_COMMENT);
    const std::string kept = rules_.EditComment(typed);
    // The rules cut a long comment: 300 characters come back as 255 and replace the typed text,
    // with `showing_` set so that the change does not re-enter here.
    if (kept != typed) {
        showing_ = true;
        SetDlgItemText(IDC_SAVE_COMMENT, kept.c_str());
        showing_ = false;
    }
}

// The split command is posted, so it waits in the message queue while this dialog closes. Ending
// with IDCANCEL makes VTSaveChannelCommand return without saving.
void VTSaveSignalDlg::onSplit() {
    splitRequested_ = true;
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_COMMAND, ID_SPLIT_FILE_SAVE, 0);
    EndDialog(IDCANCEL);
}
