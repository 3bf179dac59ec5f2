/*
 * Lets the user pick one entry of a firmware library. OnInitDialog reads the file into entries_
 * and adds one list item per entry; OnOK uses the selected position as the index into entries_ and
 * fills answer_. The list must therefore keep the order of entries_. The answer is meaningful only
 * after the dialog was closed through OK.
 */
#include "manager/qxoptionsfirmware/select_image_dlg.h"

#include "manager/qxoptionsfirmware/firmware_resources.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"

#include <QLabel>
#include <QListWidget>
#include <cstdio>

using namespace zarn::firmware;

CSelectImageDlg::CSelectImageDlg(std::string libraryPath, CWnd* parent)
    : CDialog(IDD_SELECT_IMAGE, parent), path_(std::move(libraryPath)) {}

// The dialog stays open to show the reason, with Cancel as the only button left to use.
void CSelectImageDlg::refuse(const std::string& text) {
    SetDlgItemText(IDC_SELECT_IMAGE_PROMPT, text.c_str());
    GetDlgItem(IDC_SELECT_IMAGE_LIST)->EnableWindow(FALSE);
    GetDlgItem(IDOK)->EnableWindow(FALSE);
}

BOOL CSelectImageDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* prompt = qobject_cast<QLabel*>(GetDlgItem(IDC_SELECT_IMAGE_PROMPT)->widget()))
        prompt->setWordWrap(true);
    FwlHeader header{};
    switch (ReadLibraryEntries(path_, header, entries_)) {
    case FileResult::Ok:
        break;
    case FileResult::BadHeader: {
        char text[1024];
        std::snprintf(text, sizeof text, kBadLibraryText, path_.c_str());
        refuse(text);
        return TRUE;
    }
    default:
        refuse(pageText(IDS_CANNOT_OPEN, path_) + kCheckFileHint);
        return TRUE;
    }
    auto* list = static_cast<CListBox*>(GetDlgItem(IDC_SELECT_IMAGE_LIST));
    for (const ImageLibraryEntry& entry : entries_) {
        const int item = list->AddString(entry.name().c_str());
        // Option masks can repeat among entries, so this value cannot identify the choice.
        list->SetItemData(item, entry.optionMask());
    }
    return TRUE;
}

void CSelectImageDlg::OnOK() {
    const auto* list = static_cast<CListBox*>(GetDlgItem(IDC_SELECT_IMAGE_LIST));
    // The focus alone puts the list on its first item; only a selected item is a choice.
    const int selected = list->GetCurSel();
    // The sign is tested before the cast, because -1 would turn into a huge size_t.
    const bool chosen = selected >= 0 && size_t(selected) < entries_.size() &&
                        list->list()->item(selected)->isSelected();
    if (!chosen) {
        MessageBox(kChooseImageText, "Info", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Items stand in file order, one per entry: the selected item is its entry, also where
    // several entries provide the same options.
    const ImageLibraryEntry& entry = entries_[size_t(selected)];
    // Filled before the base OnOK ends the dialog, so the caller finds it complete.
    answer_ = {entry.optionMask(), entry.version(), entry.size(), entry.offset(), entry.name()};
    CDialog::OnOK();
}
