#include "scope/app/model/save_signal_dialog.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/file_dialog_resources.h"
#include "scope/app/model/scripted_file_dialogs.h"

#include <filesystem>

namespace {

void apply(CWnd* dialog, UINT id, const VTSaveSignalRules::Control& c, bool withCheck,
           bool withText) {
    CWnd* w = dialog->GetDlgItem(int(id));
    if (w == nullptr)
        return;
    w->ShowWindow(c.Visible ? SW_SHOW : SW_HIDE);
    w->EnableWindow(c.Enabled);
    if (withCheck)
        dialog->CheckDlgButton(int(id), c.Checked ? BST_CHECKED : BST_UNCHECKED);
    if (withText && dialog->GetDlgItemText(int(id)) != c.Text)
        dialog->SetDlgItemText(int(id), c.Text.c_str());
}

} // namespace

VTSaveSignalDlg::VTSaveSignalDlg(std::string initialFolder, std::vector<VTSaveChannelInfo> channels,
                                 int selected, bool hasCard, bool dataAvailable,
                                 bool liveMultiRecord, CWnd* parent)
    : CDialog(IDD_SAVE_SIGNAL, parent), initialFolder_(std::move(initialFolder)),
      rules_(dataAvailable, liveMultiRecord), channels_(std::move(channels)),
      initialSelection_(selected), hasCard_(hasCard) {
    VTRegisterFileDialogs();
    onControl(CBN_SELCHANGE, IDC_FILE_TYPE, &VTSaveSignalDlg::onType);
    onControl(CBN_SELCHANGE, IDC_SAVE_CHANNEL, &VTSaveSignalDlg::onChannel);
    onControl(CBN_SELCHANGE, IDC_SAVE_FORMAT, &VTSaveSignalDlg::onFormat);
    onControl(BN_CLICKED, IDC_SAVE_SPLIT_MULREC, &VTSaveSignalDlg::onSplitMulRec);
    onControl(BN_CLICKED, IDC_SAVE_WFP, &VTSaveSignalDlg::onWfp);
    onControl(BN_CLICKED, IDC_SAVE_TIME_COLUMN, &VTSaveSignalDlg::onTime);
    onControl(BN_CLICKED, IDC_SAVE_SPLIT, &VTSaveSignalDlg::onSplit);
    onControl(EN_CHANGE, IDC_SAVE_COMMENT, &VTSaveSignalDlg::onComment);
}

intptr_t VTSaveSignalDlg::DoModal() {
    if (!VTScriptedFileDialogs())
        return CDialog::DoModal();
    rules_.Open(channels_, initialSelection_, hasCard_);
    zarn::ui::FileDialogOptions options;
    options.title = "Save Channel to File";
    options.filter = QString::fromStdString(rules_.FilterText());
    options.defaultExt = QString::fromStdString(VTSaveSignalRules::Extension(rules_.Type()));
    options.initialName = "*.sig";
    options.initialDir = QString::fromStdString(initialFolder_);
    options.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    const std::optional<QString> chosen = zarn::ui::chooseSaveFile(nullptr, options);
    if (!chosen || chosen->isEmpty())
        return IDCANCEL;
    const std::string extension = std::filesystem::path(chosen->toStdString()).extension().string();
    for (int type : rules_.Types())
        if (extension == "." + VTSaveSignalRules::Extension(type))
            rules_.SelectType(type);
    path_ = VTCompleteFileName(chosen->toStdString(), initialFolder_,
                               VTSaveSignalRules::Extension(rules_.Type()));
    return IDOK;
}

BOOL VTSaveSignalDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::error_code ec;
    startFolder_ = std::filesystem::current_path(ec).string();
    showing_ = true;
    auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_FILE_TYPE));
    int signalIndex = 0;
    for (size_t i = 0; i < rules_.Types().size(); ++i) {
        const int type = rules_.Types()[i];
        const std::string pattern = "*." + VTSaveSignalRules::Extension(type);
        const char* description = type == kTypeAscii ? "ASCII file"
                                  : type == kTypeWfp ? "Velotrace waveform parameters file"
                                                     : "Velotrace signal file";
        types->SetItemData(
            types->AddString((std::string(description) + "(" + pattern + ")").c_str()),
            uintptr_t(type));
        if (type == kTypeSignal)
            signalIndex = int(i);
    }
    types->SetCurSel(signalIndex);
    auto* formats = static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_FORMAT));
    for (const char* f : {"Volts", "Raw", "Raw Hex", "Corrected", "Corrected Hex"})
        formats->AddString(f);
    formats->SetCurSel(0);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_CHANNEL));
    for (size_t i = 0; i < channels_.size(); ++i)
        combo->SetItemData(combo->AddString(channels_[i].Name.c_str()), i);
    combo->SetCurSel(initialSelection_);
    SetDlgItemText(IDC_FILE_NAME, "*.sig");
    rules_.Open(channels_, initialSelection_, hasCard_);
    GetDlgItem(IDC_SAVE_SPLIT_LABEL)->ShowWindow(hasCard_ ? SW_SHOW : SW_HIDE);
    showing_ = false;
    show();
    return TRUE;
}

void VTSaveSignalDlg::OnDestroy() {
    std::error_code ec;
    if (!startFolder_.empty())
        std::filesystem::current_path(startFolder_, ec);
    CDialog::OnDestroy();
}

void VTSaveSignalDlg::show() {
    showing_ = true;
    apply(this, IDC_SAVE_FORMAT, rules_.FormatCombo, false, false);
    apply(this, IDC_SAVE_TIME_COLUMN, rules_.TimeCheck, true, false);
    apply(this, IDC_SAVE_WFP, rules_.WfpCheck, true, true);
    apply(this, IDC_SAVE_COMMENT, rules_.CommentEdit, false, true);
    apply(this, IDC_SAVE_SPLIT, rules_.SplitButton, false, false);
    apply(this, IDC_SAVE_SPLIT_MULREC, rules_.SplitMulRec, true, false);
    showing_ = false;
}

void VTSaveSignalDlg::onType() {
    auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_FILE_TYPE));
    rules_.SelectType(int(types->GetItemData(types->GetCurSel())));
    show();
}

void VTSaveSignalDlg::onChannel() {
    rules_.SelectChannel(static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_CHANNEL))->GetCurSel());
    show();
}

void VTSaveSignalDlg::onSplitMulRec() {
    rules_.ClickSplitMulRec(IsDlgButtonChecked(IDC_SAVE_SPLIT_MULREC) == BST_CHECKED);
    show();
}

void VTSaveSignalDlg::onWfp() {
    rules_.ClickWfp(IsDlgButtonChecked(IDC_SAVE_WFP) == BST_CHECKED);
    show();
}

void VTSaveSignalDlg::onTime() {
    rules_.SetTimeColumn(IsDlgButtonChecked(IDC_SAVE_TIME_COLUMN) == BST_CHECKED);
}

void VTSaveSignalDlg::onFormat() {
    rules_.SetFormat(static_cast<CComboBox*>(GetDlgItem(IDC_SAVE_FORMAT))->GetCurSel());
}

void VTSaveSignalDlg::onComment() {
    if (showing_ || !rules_.CommentEdit.Enabled)
        return;
    const std::string typed = GetDlgItemText(IDC_SAVE_COMMENT);
    const std::string kept = rules_.EditComment(typed);
    if (kept != typed) {
        showing_ = true;
        SetDlgItemText(IDC_SAVE_COMMENT, kept.c_str());
        showing_ = false;
    }
}

void VTSaveSignalDlg::onSplit() {
    splitRequested_ = true;
    if (CWnd* main = AfxGetMainWnd())
        main->PostMessage(WM_COMMAND, ID_SPLIT_FILE_SAVE, 0);
    EndDialog(IDCANCEL);
}

void VTSaveSignalDlg::OnOK() {
    std::string name = GetDlgItemText(IDC_FILE_NAME);
    if (name.empty() || name.find('*') != std::string::npos)
        return;
    std::filesystem::path path(name);
    if (path.is_relative() && !initialFolder_.empty())
        path = std::filesystem::path(initialFolder_) / path;
    if (!path.has_extension())
        path += "." + VTSaveSignalRules::Extension(rules_.Type());
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        const std::string question =
            path.filename().string() + " already exists.\nDo you want to replace it?";
        if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
    }
    path_ = path.lexically_normal().string();
    CDialog::OnOK();
}
