#include "scope/app/model/sig_open_dialog.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/file_dialog_resources.h"
#include "scope/app/model/scripted_file_dialogs.h"

#include <QLabel>
#include <algorithm>
#include <filesystem>

VTSigOpenDialog::VTSigOpenDialog(std::string initialFolder, CWnd* parent)
    : CDialog(IDD_SIG_OPEN, parent), folder_(std::move(initialFolder)) {
    VTRegisterFileDialogs();
    onControl(LBN_SELCHANGE, IDC_OPEN_FILES, &VTSigOpenDialog::onSelect);
    onControl(BN_CLICKED, IDC_OPEN_SHOW, &VTSigOpenDialog::onShow);
}

intptr_t VTSigOpenDialog::DoModal() {
    if (!VTScriptedFileDialogs())
        return CDialog::DoModal();
    zarn::ui::FileDialogOptions options;
    options.title = "Load channel";
    options.filter = "Velotrace signal file(*.sig)|*.sig||";
    options.defaultExt = "sig";
    options.initialName = "*.sig";
    options.initialDir = QString::fromStdString(folder_);
    options.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const std::optional<QString> chosen = zarn::ui::chooseOpenFile(nullptr, options);
    if (!chosen || chosen->isEmpty())
        return IDCANCEL;
    const std::string path = VTCompleteFileName(chosen->toStdString(), folder_, "sig");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return IDCANCEL;
    files_ = {path};
    return IDOK;
}

VTSigOpenDialog::~VTSigOpenDialog() = default;

BOOL VTSigOpenDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (folder_.empty()) {
        std::error_code ec;
        folder_ = std::filesystem::current_path(ec).string();
    }
    CWnd* pane = GetDlgItem(IDC_OPEN_PREVIEW);
    if (auto* label = qobject_cast<QLabel*>(pane->widget())) {
        label->setMinimumSize(320, 200);
        label->setFixedSize(320, 200);
    }
    preview_ = std::make_unique<VTPreview>(pane);
    preview_->MinimumBufferBytes = MinimumBufferBytes;
    CheckDlgButton(IDC_OPEN_SHOW, show_ ? BST_CHECKED : BST_UNCHECKED);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (entry.path().extension() == ".sig")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    filling_ = true;
    auto* list = static_cast<CListBox*>(GetDlgItem(IDC_OPEN_FILES));
    for (const std::string& n : names)
        list->AddString(n.c_str());
    filling_ = false;
    preview_->Draw(320, 200); // the cleared pane
    return TRUE;
}

void VTSigOpenDialog::onSelect() {
    if (filling_)
        return;
    auto* list = static_cast<CListBox*>(GetDlgItem(IDC_OPEN_FILES));
    const int index = list->GetCurSel();
    if (index < 0)
        return;
    const std::string name = list->GetText(index);
    SetDlgItemText(IDC_OPEN_NAME, name.c_str());
    preview_->SetFileName((std::filesystem::path(folder_) / name).string());
    update();
}

void VTSigOpenDialog::onShow() {
    show_ = IsDlgButtonChecked(IDC_OPEN_SHOW) == BST_CHECKED;
    update();
}

void VTSigOpenDialog::update() {
    preview_->SetShow(show_);
    preview_->Draw(320, 200);
    SetDlgItemText(IDC_OPEN_DEPTH, preview_->GetSampleCountText().c_str());
    SetDlgItemText(IDC_OPEN_RECORDS, preview_->GetRecordCountText().c_str());
    SetDlgItemText(IDC_OPEN_DATA, preview_->GetSampleFormatText().c_str());
    SetDlgItemText(IDC_OPEN_COMMENT, preview_->GetComment().c_str());
    SetDlgItemText(IDC_OPEN_BYTES, preview_->GetBytesPerSampleText().c_str());
}

// The names typed: one name, or several each in double quotes.
std::vector<std::string> VTSigOpenDialog::typedNames() const {
    const std::string text = GetDlgItemText(IDC_OPEN_NAME);
    std::vector<std::string> names;
    if (text.find('"') == std::string::npos) {
        if (!text.empty())
            names.push_back(text);
        return names;
    }
    for (size_t at = text.find('"'); at != std::string::npos;) {
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            break;
        if (end > at + 1)
            names.push_back(text.substr(at + 1, end - at - 1));
        at = text.find('"', end + 1);
    }
    return names;
}

void VTSigOpenDialog::OnOK() {
    std::vector<std::string> files;
    for (const std::string& name : typedNames()) {
        std::filesystem::path p(name);
        if (p.is_relative())
            p = std::filesystem::path(folder_) / p;
        if (!p.has_extension())
            p += ".sig";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec))
            return; // the common dialog keeps its window for a name that is not there
        files.push_back(p.lexically_normal().string());
    }
    if (files.empty())
        return;
    files_ = std::move(files);
    CDialog::OnOK();
}
