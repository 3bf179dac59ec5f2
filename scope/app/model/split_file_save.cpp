/*
 * Runs the split-save dialog on top of a VTSplitFileSaveRules object: edits, spins and the channel
 * list hand their texts to the rules, and the corrected numbers are written back to the controls.
 * recompute() is the centre of this loop; it needs the channel set by onChannel() and leaves fresh
 * counts for the free-space check and the comment sample. Controls that touch only the comment go
 * straight to commentRule(). onSave() recomputes once more, asks when not all files fit, and
 * passes the parameters to the Save function of the selected channel or, for "All", of each
 * channel with data.
 */
#include "scope/app/model/split_file_save.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/file_dialog_resources.h"
#include "scope/app/util/app_paths.h"

#include <QLineEdit>
#include <ctime>
#include <filesystem>

namespace {

std::string nowText() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

VTSplitFileSave::VTSplitFileSave(std::vector<VTSplitSaveChannel> channels,
                                 std::string defaultFolder, CWnd* parent)
    : CDialog(IDD_SPLIT_FILE_SAVE, parent), channels_(std::move(channels)),
      defaultFolder_(std::move(defaultFolder)) {
    VTRegisterFileDialogs();
    FreeBytes = [](const std::string& folder, int64_t* cluster) {
        return GetDiskFreeBytes(folder, cluster);
    };
    onControl(CBN_SELCHANGE, IDC_SPLIT_CHANNEL, &VTSplitFileSave::onChannel);
    onControl(BN_CLICKED, IDC_SPLIT_BROWSE, &VTSplitFileSave::onBrowse);
    onControl(BN_CLICKED, IDC_SPLIT_CUSTOM, &VTSplitFileSave::onCustom);
    for (UINT id : {IDC_SPLIT_SEQUENCE, IDC_SPLIT_WITH_DIR, IDC_SPLIT_WITH_FILE})
        onControl(BN_CLICKED, id, &VTSplitFileSave::commentRule);
    for (UINT id : {IDC_SPLIT_FILE_PREFIX, IDC_SPLIT_DIR_PREFIX, IDC_SPLIT_CUSTOM_TEXT})
        onControl(EN_CHANGE, id, &VTSplitFileSave::commentRule);
    onControl(BN_CLICKED, IDC_SPLIT_SAVE, &VTSplitFileSave::onSave);
    onNotify(UDN_DELTAPOS, IDC_SPLIT_SIZE_SPIN, &VTSplitFileSave::onSizeSpin);
    onNotify(UDN_DELTAPOS, IDC_SPLIT_FOLDER_SPIN, &VTSplitFileSave::onFolderSpin);
}

VTSplitFileSave::~VTSplitFileSave() = default;

BOOL VTSplitFileSave::OnInitDialog() {
    CDialog::OnInitDialog();
    std::error_code ec;
    // OnDestroy() returns to this directory, so a change of working directory while the dialog is
    // open does not outlast it.
    startFolder_ = std::filesystem::current_path(ec).string();
    // Setting texts can fire the change handlers; the flag makes commentRule() and onChannel()
    // return until the controls hold their start values.
    filling_ = true;
    SetDlgItemText(IDC_SPLIT_FOLDER, defaultFolder_.c_str());
    SetDlgItemText(IDC_SPLIT_FILE_SIZE, "4096");
    // A value below 2 counts as 1, but the rules start in automatic mode, so the first recompute
    // shows the maximum instead.
    SetDlgItemText(IDC_SPLIT_PER_FOLDER, "-1");
    SetDlgItemText(IDC_SPLIT_FILE_PREFIX, "AA");
    SetDlgItemText(IDC_SPLIT_DIR_PREFIX, nowText().c_str());
    CheckDlgButton(IDC_SPLIT_APPEND_CHANNEL, BST_CHECKED);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_SPLIT_CHANNEL));
    combo->ResetContent();
    combo->SetItemData(combo->AddString("All"), uintptr_t(-1));
    for (size_t i = 0; i < channels_.size(); ++i)
        combo->SetItemData(combo->AddString(channels_[i].Name.c_str()), i);
    combo->SetCurSel(channels_.empty() ? 0 : 1);
    filling_ = false;
    // selected_ starts at -2, which no combo index equals, so this first call gets past the
    // unchanged check and, given a channel, computes the numbers.
    onChannel();
    char title[64];
    std::snprintf(title, sizeof title, "Comment (max %d chars):", 255);
    SetDlgItemText(IDC_SPLIT_COMMENT_GROUP, title);
    onCustom();
    // Leaving a count edit recomputes, as the user expects of a number field.
    for (UINT id : {IDC_SPLIT_FILE_SIZE, IDC_SPLIT_PER_FOLDER}) {
        // editingFinished comes with Enter or loss of focus, so a half-typed number is not clamped
        // under the user's hands. The edit is also the context object, which drops the connection
        // when it is destroyed.
        if (auto* line = qobject_cast<QLineEdit*>(GetDlgItem(int(id))->widget()))
            QObject::connect(line, &QLineEdit::editingFinished, line, [this, id] {
                if (id == IDC_SPLIT_PER_FOLDER)
                    onLeavePerFolder();
                else
                    recompute();
            });
    }
    return TRUE;
}

void VTSplitFileSave::OnDestroy() {
    std::error_code ec;
    if (!startFolder_.empty())
        std::filesystem::current_path(startFolder_, ec);
    CDialog::OnDestroy();
}

// The channel whose capture sets the sizes: the selected one, or the first for "All"; null when
// there are no channels.
const VTSplitSaveChannel* VTSplitFileSave::reference() const {
    if (channels_.empty())
        return nullptr;
    const auto* combo = static_cast<const CComboBox*>(GetDlgItem(IDC_SPLIT_CHANNEL));
    const uintptr_t data = combo->GetItemData(combo->GetCurSel());
    return data == uintptr_t(-1) ? &channels_[0] : &channels_[data];
}

void VTSplitFileSave::onChannel() {
    if (filling_)
        return;
    const int selection = static_cast<CComboBox*>(GetDlgItem(IDC_SPLIT_CHANNEL))->GetCurSel();
    if (selection == selected_)
        return;
    selected_ = selection;
    const VTSplitSaveChannel* c = reference();
    if (c == nullptr)
        return;
    rules_.SetChannel(c->MultiRecord, c->Records, c->RecordLength, c->SampleSize);
    GetDlgItem(IDC_SPLIT_MULREC_TEXT)->ShowWindow(c->MultiRecord ? SW_SHOW : SW_HIDE);
    // A multi-record capture writes one record to each file, so the record length fixes the file
    // size and the edit is locked.
    for (UINT id : {IDC_SPLIT_FILE_SIZE, IDC_SPLIT_SIZE_SPIN})
        GetDlgItem(int(id))->EnableWindow(!c->MultiRecord);
    GetDlgItem(IDC_SPLIT_SAVE)->EnableWindow(!rules_.TooBig());
    GetDlgItem(IDC_SPLIT_TOO_BIG)->ShowWindow(rules_.TooBig() ? SW_SHOW : SW_HIDE);
    recompute(IDC_SPLIT_CHANNEL);
}

// Sends the typed numbers through the rules and shows the corrected ones, so an entry of 100
// samples turns into 1024 if a single record is at least that long. `focus` names the control that
// gets the focus afterwards; 0 leaves it alone.
void VTSplitFileSave::recompute(UINT focus) {
    const std::string folder =
        VTSplitFileSaveRules::FolderOf(GetDlgItemText(IDC_SPLIT_FOLDER), "", false);
    rules_.Recompute(GetDlgItemText(IDC_SPLIT_FILE_SIZE), GetDlgItemText(IDC_SPLIT_PER_FOLDER),
                     GetFreeFileSlots(folder));
    SetDlgItemText(IDC_SPLIT_FILE_SIZE, std::to_string(rules_.FileSize()).c_str());
    SetDlgItemText(IDC_SPLIT_FILES, std::to_string(rules_.FilesToCreate()).c_str());
    SetDlgItemText(IDC_SPLIT_PER_FOLDER, std::to_string(rules_.PerFolder()).c_str());
    // Both calls use the file count just computed, so they have to follow Recompute().
    checkFreeSpace();
    commentRule();
    // With "All" the channels share one directory prefix, and the channel suffix keeps their
    // folders apart; the box is therefore forced on and locked.
    const bool all = selected_ == 0;
    if (all)
        CheckDlgButton(IDC_SPLIT_APPEND_CHANNEL, BST_CHECKED);
    GetDlgItem(IDC_SPLIT_APPEND_CHANNEL)->EnableWindow(!all);
    if (focus != 0)
        GetDlgItem(int(focus))->SetFocus();
}

void VTSplitFileSave::onLeavePerFolder() {
    // The typed count must decide on automatic mode first: recompute() alone would overwrite it
    // with the maximum while that mode is on.
    rules_.LeftPerFolder(GetDlgItemText(IDC_SPLIT_PER_FOLDER));
    recompute();
}

void VTSplitFileSave::onSizeSpin(NMHDR* header, LRESULT* result) {
    // Takes over a typed size first, so the step starts from the number on screen. The capacity of
    // 65000 is provisional, as recompute() below counts the real free slots.
    rules_.Recompute(GetDlgItemText(IDC_SPLIT_FILE_SIZE), GetDlgItemText(IDC_SPLIT_PER_FOLDER),
                     65000);
    rules_.SpinFileSize(reinterpret_cast<NMUPDOWN*>(header)->iDelta);
    SetDlgItemText(IDC_SPLIT_FILE_SIZE, std::to_string(rules_.FileSize()).c_str());
    recompute(IDC_SPLIT_FILE_SIZE);
    *result = 0;
}

void VTSplitFileSave::onFolderSpin(NMHDR* header, LRESULT* result) {
    rules_.SpinPerFolder(reinterpret_cast<NMUPDOWN*>(header)->iDelta);
    SetDlgItemText(IDC_SPLIT_PER_FOLDER, std::to_string(rules_.PerFolder()).c_str());
    recompute(IDC_SPLIT_PER_FOLDER);
    *result = 0;
}

void VTSplitFileSave::onBrowse() {
    const auto chosen =
        zarn::ui::chooseFolder(widget(), "Split File Save Directory",
                               QString::fromStdString(GetDlgItemText(IDC_SPLIT_FOLDER)));
    if (chosen)
        SetDlgItemText(IDC_SPLIT_FOLDER, chosen->left(260).toStdString().c_str());
    // Runs after a cancel too, and so picks up a folder typed by hand, for which no change handler
    // is bound.
    recompute();
}

void VTSplitFileSave::onCustom() {
    GetDlgItem(IDC_SPLIT_CUSTOM_TEXT)
        ->EnableWindow(IsDlgButtonChecked(IDC_SPLIT_CUSTOM) == BST_CHECKED);
    commentRule();
}

void VTSplitFileSave::commentRule() {
    if (filling_)
        return;
    VTSplitFileSaveRules::CommentChoice c;
    c.withDirectory = IsDlgButtonChecked(IDC_SPLIT_WITH_DIR) == BST_CHECKED;
    c.withFile = IsDlgButtonChecked(IDC_SPLIT_WITH_FILE) == BST_CHECKED;
    c.sequence = IsDlgButtonChecked(IDC_SPLIT_SEQUENCE) == BST_CHECKED;
    c.custom = IsDlgButtonChecked(IDC_SPLIT_CUSTOM) == BST_CHECKED;
    c.directoryPrefix = GetDlgItemText(IDC_SPLIT_DIR_PREFIX);
    c.filePrefix = GetDlgItemText(IDC_SPLIT_FILE_PREFIX);
    c.customText = GetDlgItemText(IDC_SPLIT_CUSTOM_TEXT);
    rules_.BuildComment(c);
    SetDlgItemText(IDC_SPLIT_SAMPLE, rules_.Sample().c_str());
}

void VTSplitFileSave::checkFreeSpace() {
    std::string folder = GetDlgItemText(IDC_SPLIT_FOLDER);
    if (folder.empty() || folder[0] == '.')
        folder = std::filesystem::current_path().string();
    int64_t cluster = 0;
    const int64_t free = FreeBytes ? FreeBytes(folder, &cluster) : -1;
    rules_.CheckFreeSpace(free, cluster);
    GetDlgItem(IDC_SPLIT_NO_SPACE)->ShowWindow(rules_.FilesThatFit() < 0 ? SW_HIDE : SW_SHOW);
}

void VTSplitFileSave::onSave() {
    // Typed values whose edit handlers have not run yet are taken in before anything is decided.
    recompute();
    if (rules_.FilesThatFit() >= 0) {
        char question[256];
        std::snprintf(question, sizeof question,
                      "Only %lld of the %lld files that you requested \ncan be saved to this "
                      "location. \n\nContinue?",
                      static_cast<long long>(rules_.FilesThatFit()),
                      static_cast<long long>(rules_.FilesToCreate()));
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    const VTSplitFileSaveParam param =
        rules_.MakeParam(GetDlgItemText(IDC_SPLIT_FOLDER), GetDlgItemText(IDC_SPLIT_DIR_PREFIX),
                         GetDlgItemText(IDC_SPLIT_FILE_PREFIX),
                         IsDlgButtonChecked(IDC_SPLIT_APPEND_CHANNEL) == BST_CHECKED,
                         IsDlgButtonChecked(IDC_SPLIT_SEQUENCE) == BST_CHECKED);
    bool ok = true;
    if (selected_ == 0) {
        // Channels without data or a Save function are skipped; the first failure ends the loop,
        // leaving the later channels unsaved.
        for (const VTSplitSaveChannel& c : channels_) {
            if (!c.HasData || !c.Save)
                continue;
            VTSplitFileSaveParam own = param;
            if (!(ok = c.Save(own)))
                break;
        }
    } else if (const VTSplitSaveChannel* c = reference()) {
        ok = c->Save && c->Save(param);
    }
    failed_ = !ok;
    // The dialog ends with IDOK whether or not the save worked; LastSaveFailed() tells the two
    // apart.
    EndDialog(IDOK);
    if (failed_)
        AfxMessageBox("Fail to save signal file", MB_OK | MB_ICONWARNING);
}
