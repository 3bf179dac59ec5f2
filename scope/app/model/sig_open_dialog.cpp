/*
 * Extends the common open dialog with a preview of the selected signal file. Changes of file,
 * folder or check box end in update, which redraws the preview and copies its texts into the
 * dialog's fields. The preview exists only once OnInitDialog has run, so the handlers depend on
 * that.
 */
#include "scope/app/model/sig_open_dialog.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "scope/app/model/file_dialog_resources.h"

#include <QLabel>

VTSigOpenDialog::VTSigOpenDialog(std::string initialFolder, CWnd* parent)
    : CFileDialog(TRUE, "sig", "*.sig",
                  OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
                      OFN_ENABLETEMPLATE,
                  "Velotrace signal file(*.sig)|*.sig||", parent) {
    VTRegisterFileDialogs();
    title = "Load channel";
    initialDir = std::move(initialFolder);
    m_ofn.hInstance = ZARN_THIS_MODULE();
    m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_SIG_OPEN);
    onControl(BN_CLICKED, IDC_OPEN_SHOW, &VTSigOpenDialog::onShow);
}

VTSigOpenDialog::~VTSigOpenDialog() = default;

BOOL VTSigOpenDialog::OnInitDialog() {
    CFileDialog::OnInitDialog();
    CWnd* pane = GetDlgItem(IDC_OPEN_PREVIEW);
    if (auto* label = qobject_cast<QLabel*>(pane->widget()))
        label->setFixedSize(320, 200);
    preview_ = std::make_unique<VTPreview>(pane);
    // Copied once here, so a caller must set the limit before the dialog is initialised.
    preview_->MinimumBufferBytes = MinimumBufferBytes;
    CheckDlgButton(IDC_OPEN_SHOW, show_ ? BST_CHECKED : BST_UNCHECKED);
    preview_->Draw(320, 200); // the cleared pane
    return TRUE;
}

void VTSigOpenDialog::OnFileNameChange() {
    preview_->SetFileName(GetPathName());
    update(show_);
}

void VTSigOpenDialog::OnFolderChange() {
    preview_->SetFileName("");
    // Passes false without touching show_, so the next file chosen is previewed again if the box
    // is still checked.
    update(false);
}

void VTSigOpenDialog::onShow() {
    show_ = IsDlgButtonChecked(IDC_OPEN_SHOW) == BST_CHECKED;
    update(show_);
}

void VTSigOpenDialog::update(bool show) {
    preview_->SetShow(show);
    // Draw must precede the texts, because it reads the file and decides whether they are valid or
    // blank.
    preview_->Draw(320, 200);
    SetDlgItemText(IDC_OPEN_DEPTH, preview_->GetSampleCountText().c_str());
    SetDlgItemText(IDC_OPEN_RECORDS, preview_->GetRecordCountText().c_str());
    SetDlgItemText(IDC_OPEN_DATA, preview_->GetSampleFormatText().c_str());
    SetDlgItemText(IDC_OPEN_COMMENT, preview_->GetComment().c_str());
    SetDlgItemText(IDC_OPEN_BYTES, preview_->GetBytesPerSampleText().c_str());
}
