/*
 * Lists the record sets found in a folder and loads the ticked ones as channels. Two members set
 * the variant: defaultFolder_ decides the starting folder and prefix and whether autosave series
 * are searched, and separator_ decides whether a split-file set needs confirming. The free channel
 * numbers are collected when the page opens, and each row takes the number at its own position.
 * Editing the folder or prefix empties the list, and a search fills it again. rows_ and the list
 * control must stay in step, as they are matched by index.
 */
#include "scope/app/dialogs/new/multi_file_page.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/system_document.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>
#include <cinttypes>
#include <cstdio>

namespace {

// Collects the free channel numbers as the hidden combo holds them.
class FreeNumbers : public VTComboTarget {
public:
    void ResetContent() override { items.clear(); }
    int AddString(const std::string& text) override {
        // Entries arrive in two calls, text first and then data, so the number is 0 until
        // SetItemData sets it.
        items.emplace_back(text, 0);
        return int(items.size()) - 1;
    }
    void SetItemData(int index, uintptr_t data) override {
        items[size_t(index)].second = int32_t(data);
    }
    void SetCurSel(int) override {}
    std::vector<std::pair<std::string, int32_t>> items;
};

class WaitCursor {
public:
    // Qt stacks override cursors, so each set needs one restore; the destructor provides it on
    // every way out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

VTDialogNewChannelMultiFileAb::VTDialogNewChannelMultiFileAb(bool defaultFolder,
                                                             std::string separator, CWnd* host)
    : VTNewKindPage(IDD_VT_NEW_MULTI_FILE, host), defaultFolder_(defaultFolder),
      separator_(std::move(separator)) {
    // The autosave settings of the application: its folder and the prefix "AS".
    directory_ = VTGetAppSettings().AutoSavePath;
    prefix_ = "AS";
}

BOOL VTDialogNewChannelMultiFileAb::OnInitDialog() {
    CDialog::OnInitDialog();
    if (defaultFolder_) {
        VTSystem* system = VTNewDialogActiveSystem();
        // Without a system or a last save folder, the autosave path set by the constructor stays.
        directory_ = system != nullptr && !system->LastSaveFolder.empty() ? system->LastSaveFolder
                                                                          : directory_;
        prefix_ = "AA";
    }
    // Setting the text can raise EN_CHANGE, which OnCommand would take for an edit by the user and
    // clear the list.
    filling_ = true;
    SetDlgItemText(IDC_MF_DIRECTORY, directory_.c_str());
    SetDlgItemText(IDC_MF_PREFIX, prefix_.c_str());
    filling_ = false;
    if (CListCtrl* list = SourceList()) {
        list->InsertColumn(0, LoadStringResource(IDS_MF_SOURCE_CHANNEL).c_str(), LVCFMT_LEFT, 90);
        list->InsertColumn(1, LoadStringResource(IDS_MF_DEST_CHANNEL).c_str(), LVCFMT_LEFT, 80);
        list->InsertColumn(2, LoadStringResource(IDS_MF_RECORDS).c_str(), LVCFMT_LEFT, 80);
    }
    if (CWnd* hidden = GetDlgItem(IDC_MF_FREE_NUMBERS))
        hidden->ShowWindow(SW_HIDE);
    FreeNumbers free;
    // The numbers must be there before Search runs, because AddSourceRow lists no more rows than
    // there are numbers.
    if (VTSystem* system = VTNewDialogActiveSystem())
        system->FillFreeChannelNumbers(free);
    freeNumbers_ = free.items;
    if (auto* combo = VTDialogItem<CComboBox>(*this, IDC_MF_FREE_NUMBERS))
        for (const auto& [text, number] : freeNumbers_)
            combo->SetItemData(combo->AddString(text.c_str()), uintptr_t(number));
    // C++17 does not let a lambda capture a structured binding by name, hence the init capture of
    // leave.
    for (auto [id, leave] :
         {std::pair{IDC_MF_PREFIX, &VTDialogNewChannelMultiFileAb::OnPrefixKillFocus},
          std::pair{IDC_MF_DIRECTORY, &VTDialogNewChannelMultiFileAb::OnDirectoryKillFocus}})
        if (auto* edit = VTDialogItem<CEdit>(*this, id))
            QObject::connect(edit->edit(), &QLineEdit::editingFinished, edit->edit(),
                             [this, leave = leave] { (this->*leave)(); });
    Search();
    return TRUE;
}

CListCtrl* VTDialogNewChannelMultiFileAb::SourceList() const {
    return VTDialogItem<CListCtrl>(const_cast<VTDialogNewChannelMultiFileAb&>(*this),
                                   IDC_MF_SOURCES);
}

// Both halves are cleared together, since item i of the list belongs to rows_[i].
void VTDialogNewChannelMultiFileAb::clearList() {
    rows_.clear();
    if (CListCtrl* list = SourceList())
        list->DeleteAllItems();
}

BOOL VTDialogNewChannelMultiFileAb::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == IDC_MF_BROWSE && code == BN_CLICKED) {
        Browse();
        return TRUE;
    }
    if (id == IDC_MF_SEARCH && code == BN_CLICKED) {
        OnSearch();
        return TRUE;
    }
    if ((id == IDC_MF_PREFIX || id == IDC_MF_DIRECTORY) && code == EN_CHANGE) {
        if (!filling_)
            clearList();
        return TRUE;
    }
    return VTNewKindPage::OnCommand(wParam, lParam);
}

// A cancelled choice changes nothing. Because filling_ holds back the EN_CHANGE handler, the old
// rows have to be cleared here; the new folder is not searched yet.
void VTDialogNewChannelMultiFileAb::Browse() {
    const std::optional<QString> chosen = zarn::ui::chooseFolder(
        widget(), "Select Directory", QString::fromStdString(GetDlgItemText(IDC_MF_DIRECTORY)));
    if (!chosen || chosen->isEmpty())
        return;
    filling_ = true;
    SetDlgItemText(IDC_MF_DIRECTORY, chosen->toStdString().c_str());
    filling_ = false;
    clearList();
}

// Only text that differs from the last searched prefix starts a search, so merely passing through
// the edit keeps the rows and their ticks.
void VTDialogNewChannelMultiFileAb::OnPrefixKillFocus() {
    if (GetDlgItemText(IDC_MF_PREFIX) != searchedPrefix_)
        OnSearch();
}

void VTDialogNewChannelMultiFileAb::OnDirectoryKillFocus() {
    if (GetDlgItemText(IDC_MF_DIRECTORY) != searchedDirectory_)
        OnSearch();
}

void VTDialogNewChannelMultiFileAb::OnSearch() {
    directory_ = GetDlgItemText(IDC_MF_DIRECTORY);
    prefix_ = GetDlgItemText(IDC_MF_PREFIX);
    Search();
}

void VTDialogNewChannelMultiFileAb::Search() {
    WaitCursor wait;
    ++searches_;
    clearList();
    // The text is remembered before the slash is added, because the focus handlers compare it with
    // the raw text of the edits.
    searchedDirectory_ = directory_;
    searchedPrefix_ = prefix_;
    const std::string directory = VTWithTrailingSlash(directory_);
    // Autosave rows come before split-file rows and so take the first free numbers. Folder
    // "/data/" and channel 3 give the label "/data/Ch 03".
    if (!defaultFolder_)
        for (VTAutoSaveSeries& s : VTFindAutoSaveSeries(directory, prefix_)) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "Ch %02d", s.Channel);
            Row row;
            row.autosave = true;
            row.series = s;
            AddSourceRow(std::move(row), s.Folder + tag, s.Files);
        }
    for (VTSplitFileSet& set : VTFindSplitFileSets(directory, prefix_)) {
        Row row;
        row.set = set;
        AddSourceRow(std::move(row), set.Name, set.Files);
    }
}

// With free numbers 2 and 5, the first row goes to channel 2, the second to 5, and a third is left
// out. rows_ grows only at the end, so until then its size is the new row's position.
void VTDialogNewChannelMultiFileAb::AddSourceRow(Row row, const std::string& text, int32_t files) {
    CListCtrl* list = SourceList();
    // A row takes the free channel number of its position; rows beyond them are not listed.
    if (list == nullptr || rows_.size() >= freeNumbers_.size())
        return;
    const auto& [destText, destination] = freeNumbers_[rows_.size()];
    row.destination = destination;
    const int item = list->InsertItem(list->GetItemCount(), text.c_str());
    list->SetItemText(item, 1, destText.c_str());
    list->SetItemText(item, 2, std::to_string(files).c_str());
    list->SetItemData(item, uintptr_t(destination));
    if (QStandardItem* cell = list->model()->item(item, 0)) {
        cell->setCheckable(true);
        cell->setCheckState(Qt::Checked);
        cell->setToolTip(QString::fromStdString(text));
    }
    rows_.push_back(std::move(row));
}

bool VTDialogNewChannelMultiFileAb::IsRowChecked(int row) const {
    CListCtrl* list = SourceList();
    QStandardItem* cell = list != nullptr ? list->model()->item(row, 0) : nullptr;
    return cell != nullptr && cell->checkState() == Qt::Checked;
}

void VTDialogNewChannelMultiFileAb::SetRowChecked(int row, bool checked) {
    CListCtrl* list = SourceList();
    if (QStandardItem* cell = list != nullptr ? list->model()->item(row, 0) : nullptr)
        cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void VTDialogNewChannelMultiFileAb::OnOK() {
    directory_ = GetDlgItemText(IDC_MF_DIRECTORY);
    prefix_ = GetDlgItemText(IDC_MF_PREFIX);
    VTSystem* system = VTNewDialogActiveSystem();
    if (system == nullptr)
        return;
    const std::vector<Row> rows = rows_; // adding channels may refresh the page
    // Unticked rows do not shift the numbers of the others, since each destination was fixed when
    // its row was added.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!IsRowChecked(int(i)))
            continue;
        const Row& row = rows[i];
        VTChannel* channel = nullptr;
        if (row.autosave) {
            channel = new VTChannel83DosFlat(system, row.series.FirstFile, row.series.Mask,
                                             row.series.Folder);
        } else {
            if (row.set.FirstFile.empty()) {
                AfxMessageBox("This folder does not contain a Multi File record set.\nMaybe you "
                              "should select one of it's subfolders.");
                continue;
            }
            auto* tree = new VTChannelLongNameTree(system, row.set.Folder, row.set.FirstFile);
            // Of the two pages below only the split-file one passes "_", so only it asks. With a
            // data length of 1000 and 4 records per file, the question shows 4000 samples.
            if (separator_ == "_") {
                char text[256];
                const int64_t samples = tree->GetDataLength() * tree->RecordsPerFile();
                std::snprintf(text, sizeof text,
                              "This set of SplitFiles contains:  \n\n%d\tFiles \n%" PRId64
                              "\tSamples per file \n\nProceed with load?",
                              row.set.Files, samples);
                if (AfxMessageBox(text, MB_YESNO) != IDYES) {
                    // The system has not been given the tree yet, so it is still this method's to
                    // delete.
                    delete tree;
                    continue;
                }
            }
            channel = tree;
        }
        // The channel gets its number before it joins the system. When AddChannel refuses, the
        // channel still belongs to this method, which deletes it and goes on with the next row.
        channel->SetNumber(row.destination);
        if (!system->AddChannel(channel, VTSystem::kNoView)) {
            delete channel;
            AfxMessageBox("Cannot load channel.");
        }
    }
}

// Searches both autosave series and split-file sets, starting from the autosave folder and the
// prefix "AS", and loads without a question.
VTDialogNewChannelAutoSave::VTDialogNewChannelAutoSave(CWnd* host)
    : VTDialogNewChannelMultiFileAb(false, ".", host) {}

// Searches split-file sets only, starting from the last save folder if there is one and the prefix
// "AA", and asks before loading each set.
VTDialogNewChannelSplitFile::VTDialogNewChannelSplitFile(CWnd* host)
    : VTDialogNewChannelMultiFileAb(true, "_", host) {}
