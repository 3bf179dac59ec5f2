/*
 * Shows a range of records from a waveform-parameter file as a table and saves such a range as
 * text. The path comes from the program's arguments or, on the first paint, from a file chooser;
 * LoadWfpFile() then reads the header, fills in the record fields and calls OnRefresh(), which
 * reads the entries and builds the table. The edit fields are the shared state: path and range are
 * read back from them for each refresh, save and spin step. The header from the last read supplies
 * the counts.
 */
#include "util/tervane/tervane_dialog.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zarn::tervane {
namespace {

constexpr int kSpinLow = 1;
constexpr int kSpinHigh = 32767;
// The middle of the range: (1 + 32767 + 1) / 2 = 16384.
constexpr int kSpinRest = (kSpinLow + kSpinHigh + 1) / 2;

// The layout (of `root` or one nested in it) that holds `widget`.
QLayout* layoutHolding(QLayout* root, QWidget* widget) {
    if (root == nullptr)
        return nullptr;
    if (root->indexOf(widget) >= 0)
        return root;
    // An item that is a widget or a spacer has no layout, and the null check at the top ends the
    // search there.
    for (int i = 0; i < root->count(); ++i)
        if (QLayout* found = layoutHolding(root->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

// Shows a spin as arrows only, beside its buddy edit.
void attachSpin(QWidget* dialog, QSpinBox* spin, QWidget* buddy) {
    if (auto* text = spin->findChild<QLineEdit*>())
        text->hide();
    spin->setFixedWidth(18);
    spin->setFocusPolicy(Qt::NoFocus);
    QLayout* from = layoutHolding(dialog->layout(), spin);
    auto* row = qobject_cast<QBoxLayout*>(layoutHolding(dialog->layout(), buddy));
    // Without a box layout around the buddy there is no place beside it, so the spin stays where
    // it was.
    if (from == nullptr || row == nullptr)
        return;
    // Taken out first, because removing it from the same row could shift the buddy's index, which
    // is looked up afterwards.
    from->removeWidget(spin);
    row->insertWidget(row->indexOf(buddy) + 1, spin);
}

// The window menu of a Windows dialog has no counterpart here: the dialog's context menu
// carries the about item and sends the same system command.
class WindowMenu : public QObject {
public:
    // The dialog is the parent and deletes this object with itself, so nobody else has to keep it.
    WindowMenu(QWidget* dialog, CWnd* owner) : QObject(dialog), owner_(owner) {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu)
            return false;
        QMenu menu;
        menu.addAction(QString::fromStdString(LoadStringResource(IDS_ABOUTBOX)),
                       [this] { owner_->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0); });
        // exec() returns only once the menu is closed, so the menu can live on the stack and its
        // action can use this object.
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    CWnd* owner_;
};

std::string decimal(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", long(value));
    return text;
}

} // namespace

void registerTervaneResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_ABOUTBOX, "&About Tervane...");
    // The style needs a running application, so main() constructs the Application before it
    // registers the resources.
    r.addIcon(IDR_MAINFRAME,
              QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    using T = ControlTemplate;
    r.addDialog(
        IDD_TERVANE_DIALOG,
        DialogTemplate{
            "WFP file Viewer",
            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            {T::groupBox(UINT(-1), "Work area"), T::label(IDC_FILE_LABEL, "File name:"),
             T::edit(IDC_FILE_PATH), T::pushButton(IDC_SELECT_FILE, "Select ..."),
             T::label(IDC_TOTAL_LABEL, "Total records:"), T::edit(IDC_TOTAL_RECORDS, ES_READONLY),
             T::label(IDC_START_LABEL, "Start record:"), T::edit(IDC_START_RECORD),
             T::upDown(IDC_START_SPIN), T::label(IDC_LAST_LABEL, "Last record:"),
             T::edit(IDC_LAST_RECORD), T::upDown(IDC_LAST_SPIN),
             T::pushButton(IDC_REFRESH, "Refresh"), T::listView(IDC_TABLE, LVS_REPORT),
             T::pushButton(IDC_SAVE_AS_TEXT, "Save as text"), T::pushButton(IDCANCEL, "Close")},
            684,
            462});
    r.addDialog(IDD_ABOUTBOX, DialogTemplate{"About Tervane",
                                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                             {T::label(0, "Tervane Version 1.0"),
                                              T::pushButton(IDOK, "OK", true)},
                                             0,
                                             0});
}

// Joins the arguments with blanks, so a path with blanks survives without quotes: "my" and
// "file.wfp" give "my file.wfp". A result of one character or none counts as no path.
std::string pathFromArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    if (line.size() <= 1)
        return {};
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    return line;
}

} // namespace zarn::tervane

using namespace zarn::tervane;

CTervaneDlg::CTervaneDlg(std::string commandLinePath, CWnd* parent)
    : CDialog(IDD_TERVANE_DIALOG, parent), commandLinePath_(std::move(commandLinePath)) {
    onControl(BN_CLICKED, IDC_REFRESH, &CTervaneDlg::OnRefresh);
    onControl(BN_CLICKED, IDC_SELECT_FILE, &CTervaneDlg::OnSelectFile);
    onControl(BN_CLICKED, IDC_SAVE_AS_TEXT, &CTervaneDlg::OnSaveAsText);
    onNotify(UDN_DELTAPOS, IDC_START_SPIN, &CTervaneDlg::OnDeltaPosStartRecord);
    onNotify(UDN_DELTAPOS, IDC_LAST_SPIN, &CTervaneDlg::OnDeltaPosLastRecord);
    onMessage(WM_SYSCOMMAND, &CTervaneDlg::OnSysCommand);
}

CListCtrl* CTervaneDlg::table() const {
    return static_cast<CListCtrl*>(GetDlgItem(IDC_TABLE));
}

void CTervaneDlg::show(const std::string& text) {
    zarn::ui::messageBox(widget(), QString::fromStdString(text), "Tervane", MB_OK);
}

BOOL CTervaneDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    new WindowMenu(widget(), this);
    const HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    SetIcon(icon, TRUE);
    SetWindowText("WFP file Viewer");
    // Each spin rests in the middle of its range and carries no record number; spinStep() reads
    // how far it has moved from there.
    for (UINT id : {IDC_START_SPIN, IDC_LAST_SPIN}) {
        auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(id));
        spin->SetRange32(kSpinLow, kSpinHigh);
        spin->SetPos32(kSpinRest);
        attachSpin(widget(), spin->spin(),
                   GetDlgItem(id == IDC_START_SPIN ? IDC_START_RECORD : IDC_LAST_RECORD)->widget());
    }
    for (UINT id : {IDC_START_RECORD, IDC_LAST_RECORD})
        if (auto* edit = static_cast<CEdit*>(GetDlgItem(id))->edit())
            edit->setAlignment(Qt::AlignRight);
    header_ = WfpHeader{};
    for (UINT id : {IDC_FILE_PATH, IDC_TOTAL_RECORDS, IDC_START_RECORD, IDC_LAST_RECORD})
        SetDlgItemText(id, "");
    if (!commandLinePath_.empty())
        SetDlgItemText(IDC_FILE_PATH, commandLinePath_.c_str());
    else
        SetDlgItemText(IDC_FILE_LABEL, "Select WFP file to view parameters:");
    // Stays off until OnRefresh() has filled the table.
    GetDlgItem(IDC_SAVE_AS_TEXT)->EnableWindow(FALSE);
    CListCtrl* list = table();
    list->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->view()->setAccessibleName("Parameters");
    return TRUE;
}

void CTervaneDlg::OnPaint() {
    CDialog::OnPaint();
    if (!firstPaintPending_)
        return;
    // Cleared before the file is loaded, because a message box or the chooser runs its own event
    // loop, in which the dialog can be painted again and would start a second load.
    firstPaintPending_ = false;
    if (!commandLinePath_.empty())
        LoadWfpFile(commandLinePath_);
    else
        OnSelectFile();
}

void CTervaneDlg::LoadWfpFile(const std::string& path) {
    SetDlgItemText(IDC_FILE_PATH, path.c_str());
    // Emptied before the read, so that a file that cannot be read does not leave the previous
    // file's rows under the new path.
    table()->DeleteAllItems();
    GetDlgItem(IDC_SAVE_AS_TEXT)->EnableWindow(FALSE);
    // No block is passed, so this call is for the header alone; OnRefresh() fetches the entries.
    if (ReadWfpFile(path, header_, nullptr, 1, 1, [this](const std::string& t) { show(t); }) != 0)
        return;
    const uint32_t records = header_.records();
    SetDlgItemText(IDC_START_RECORD, "1");
    SetDlgItemText(IDC_TOTAL_RECORDS, std::to_string(records).c_str());
    // At most 1000 records are shown at first: 2500 records give 1000, 40 give 40.
    const uint32_t last = records >= 1000 ? 1000 : records;
    SetDlgItemText(IDC_LAST_RECORD, std::to_string(last).c_str());
    OnRefresh();
}

// For example " 12abc" gives 12 and "-1" gives 4294967295.
uint32_t CTervaneDlg::recordOf(UINT editId) const {
    // Leading blanks and a sign are taken, reading stops at the first other character, and
    // text that is no number counts 0; the value is then used unsigned.
    return uint32_t(std::strtol(GetDlgItemText(editId).c_str(), nullptr, 10));
}

void CTervaneDlg::OnRefresh() {
    CListCtrl* list = table();
    list->DeleteAllItems();
    // The number of columns depends on the file's parameters, so they are all built anew.
    list->model()->setColumnCount(0);
    const uint32_t first = recordOf(IDC_START_RECORD);
    const uint32_t last = recordOf(IDC_LAST_RECORD);
    EntryBlock block;
    if (ReadWfpFile(GetDlgItemText(IDC_FILE_PATH), header_, &block, first, last,
                    [this](const std::string& t) { show(t); }) != 0) {
        show("Failed to load WFP from file !");
        return;
    }
    const uint32_t m = header_.perRecord();
    const uint32_t p = header_.parameters();
    list->InsertColumn(0, "#", LVCFMT_CENTER, 20);
    list->InsertColumn(1, "Record", LVCFMT_LEFT, 50);
    for (uint32_t k = 0; k < p; ++k)
        list->InsertColumn(int(k + 2), entryName(block, k).c_str(), LVCFMT_LEFT, 120);
    // Counted in 64 bits, because a 32-bit counter would wrap and never pass a last record of
    // 4294967295.
    for (uint64_t r = first; r <= last; ++r) {
        for (uint32_t g = 0; g < m; ++g) {
            // Rows count from 0 at the first record shown. With first = 5 and m = 2, record 6 and
            // g = 1 give row 3, shown as "4".
            const int64_t row = int64_t((r - first) * m + g);
            const int item = list->InsertItem(int(row), decimal(row + 1).c_str());
            list->SetItemText(item, 1, decimal(int64_t(r)).c_str());
            for (uint32_t k = 0; k < p; ++k) {
                // The block holds p entries for each row, one after the other: row 3 with p = 3
                // uses entries 9 to 11.
                const uint64_t index = uint64_t(row) * p + k;
                const std::string cell =
                    entryValueText(block, index) + " " + entryUnit(block, index);
                list->SetItemText(item, int(k + 2), cell.c_str());
            }
        }
    }
    GetDlgItem(IDC_SAVE_AS_TEXT)->EnableWindow(TRUE);
}

void CTervaneDlg::OnSelectFile() {
    const std::string current = GetDlgItemText(IDC_FILE_PATH);
    CFileDialog chooser(TRUE, "wfp", current.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "WaveFormParameter Files (*.wfp)|*.wfp||", this);
    // Cancelling leaves the path, the table and the fields as they are.
    if (chooser.DoModal() != IDOK)
        return;
    LoadWfpFile(chooser.GetPathName());
}

void CTervaneDlg::OnSaveAsText() {
    // The range is taken from the fields as they stand, not from the table, so a range typed since
    // the last refresh is the one saved.
    if (SaveAsText(GetDlgItemText(IDC_FILE_PATH), recordOf(IDC_START_RECORD),
                   recordOf(IDC_LAST_RECORD), [this](const std::string& t) { show(t); }) > 0)
        show("Failed to save as text file !");
}

// The step a spin made since its last notification. The spin shows only its arrows and
// returns to the middle of its range after every step, so that it can always step either way
// whatever record its buddy edit holds.
int CTervaneDlg::spinStep(UINT spinId) {
    auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(spinId));
    // One step up reads 16385 and gives 1, one step down reads 16383 and gives -1.
    const int step = spin->GetPos32() - kSpinRest;
    spin->SetPos32(kSpinRest);
    return step;
}

// Spins compute the new record signed and then clamp it, so that a step below 1 gives 1.
void CTervaneDlg::OnDeltaPosStartRecord(NMHDR*, LRESULT* result) {
    *result = 0;
    // Taken before the header is checked, so that the spin returns to its middle even when no file
    // has been read.
    const int step = spinStep(IDC_START_SPIN);
    const int64_t start = recordOf(IDC_START_RECORD);
    if (!header_.isRead())
        return;
    const int64_t last = recordOf(IDC_LAST_RECORD);
    // With start 1 and last 40, a step down gives 0 and is raised to 1; from 40 a step up is held
    // at 40.
    const int64_t next = std::max<int64_t>(std::min(start + step, last), 1);
    SetDlgItemText(IDC_START_RECORD, decimal(next).c_str());
}

void CTervaneDlg::OnDeltaPosLastRecord(NMHDR*, LRESULT* result) {
    *result = 0;
    const int step = spinStep(IDC_LAST_SPIN);
    const int64_t last = recordOf(IDC_LAST_RECORD);
    if (!header_.isRead())
        return;
    const int64_t start = recordOf(IDC_START_RECORD);
    // Held between the start record and the number of records: with 40 records a step up from 40
    // stays at 40, and with start 5 a step down from 5 stays at 5.
    const int64_t next = std::max(std::min<int64_t>(last + step, header_.records()), start);
    SetDlgItemText(IDC_LAST_RECORD, decimal(next).c_str());
}

LRESULT CTervaneDlg::OnSysCommand(WPARAM command, LPARAM) {
    // Windows uses the low four bits of a system command for itself, so they are masked off before
    // comparing.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CTervaneAboutDlg about(this);
        about.DoModal();
        return 0;
    }
    return Default();
}
