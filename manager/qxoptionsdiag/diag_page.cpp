/*
 * Fills a sortable list with event records, shows the message of the selected row and writes the
 * shown rows to a text file. Refresh reads both logs into records_, sorts them and calls fillList,
 * which builds one row per record in the same order and stores the record's index with the row.
 * Selection and saving go back to the record through that index, so code that reorders records_
 * must refill the list before a row is used again. Creating the dialog only restores the chosen
 * period; the first reading comes with WM_CHILDACTIVATE.
 */
#include "manager/qxoptionsdiag/diag_page.h"

#include "manager/host/qxoptions_page_contract.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/resources.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <fstream>

using namespace zarn::diag;

namespace {

// Under HKEY_CURRENT_USER, so each user keeps an own choice; the value is a DWORD holding the
// index of the period.
constexpr const char* kSettingsKey = "SOFTWARE\\Zarn\\QuadralynxManager";
constexpr const char* kPeriodValue = "EventLogDisplayTime";
// The position of a title is also the column number sortEvents takes and the index into
// headerData_, so the three must keep one order.
constexpr const char* kColumns[] = {"Type", "Date", "Time", "Source", "Event ID"};
constexpr int kItemDataRole = Qt::UserRole + 1; // where the list keeps each row's record index

// Keeps the columns at their shares of the list's client width: four fifths and a sixth.
class ColumnShares : public QObject {
public:
    // Watches the viewport rather than the view, because its width already leaves out a vertical
    // scroll bar. The view is the parent and deletes this object.
    explicit ColumnShares(QTreeView* view) : QObject(view), view_(view) {
        view->viewport()->installEventFilter(this);
    }
    // A 780-pixel viewport gives four columns of 156 and one of 130, 754 together, so the widths
    // asked for stay within the list. Returning false lets the viewport handle the resize itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = view_->viewport()->width();
            for (int c = 0; c < 4; ++c)
                view_->setColumnWidth(c, width / 5);
            view_->setColumnWidth(4, width / 6);
        }
        return false;
    }

private:
    QTreeView* view_;
};

// The icon comes from the application's current style, so the QApplication must exist before this
// is called.
QIcon standardIcon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

} // namespace

// Must run for a module before a page is created from it. Icon and control numbers overlap (21004
// is both the ascending arrow and the save button), which works because they are looked up as
// different kinds.
void registerDiagnosticResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addIcon(IDI_SORT_ASCENDING, standardIcon(QStyle::SP_ArrowUp));
    r.addIcon(IDI_SORT_DESCENDING, standardIcon(QStyle::SP_ArrowDown));
    r.addDialog(
        IDD_DIAGNOSTIC_PAGE,
        DialogTemplate{"Diagnostics",
                       WS_CHILD,
                       {ControlTemplate::listView(IDC_EVENT_LIST, LVS_REPORT | LVS_SINGLESEL),
                        ControlTemplate::label(IDC_EVENT_MESSAGE, ""),
                        ControlTemplate::label(0xFFFF, "Display Since:"),
                        ControlTemplate::comboBox(IDC_DISPLAY_SINCE),
                        ControlTemplate::pushButton(IDC_REFRESH, "Refresh"),
                        ControlTemplate::pushButton(IDC_SAVE_AS_FILE, "Save As File ...")},
                       0,
                       0});
}

CDiagnosticPage::CDiagnosticPage() : CDialog(IDD_DIAGNOSTIC_PAGE) {
    onControl(BN_CLICKED, IDC_REFRESH, &CDiagnosticPage::OnRefresh);
    onControl(BN_CLICKED, IDC_SAVE_AS_FILE, &CDiagnosticPage::OnSaveAsFile);
    onControl(CBN_SELCHANGE, IDC_DISPLAY_SINCE, &CDiagnosticPage::OnPeriodChange);
    onNotify(LVN_COLUMNCLICK, IDC_EVENT_LIST, &CDiagnosticPage::OnColumnClick);
    // Both notifications lead to one handler: a click on the row already selected changes no item,
    // yet has to bring its message back after a save has cleared it.
    onNotify(LVN_ITEMCHANGED, IDC_EVENT_LIST, &CDiagnosticPage::OnSelectionChange);
    onNotify(NM_CLICK, IDC_EVENT_LIST, &CDiagnosticPage::OnSelectionChange);
}

// Looks the control up on each call, so it works only once the dialog has been created; the cast
// relies on the template giving this id to a list view.
CListCtrl* CDiagnosticPage::list() const {
    return static_cast<CListCtrl*>(GetDlgItem(IDC_EVENT_LIST));
}
CComboBox* CDiagnosticPage::period() const {
    return static_cast<CComboBox*>(GetDlgItem(IDC_DISPLAY_SINCE));
}

// The columns must be inserted here, because fillList later uses their header items without
// checking for null.
BOOL CDiagnosticPage::OnInitDialog() {
    CDialog::OnInitDialog();
    CListCtrl* events = list();
    for (int c = 0; c < 5; ++c)
        events->InsertColumn(c, kColumns[c]);
    QTreeView* view = events->view();
    view->setIconSize(QSize(16, 16));
    view->header()->setSectionsClickable(true);
    // The page marks the sorted column with its own arrow icons, so Qt's indicator stays off.
    view->header()->setSortIndicatorShown(false);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->setAccessibleName("Events");
    view->setEditTriggers(QAbstractItemView::NoEditTriggers); // cells are read, never edited
    new ColumnShares(view);
    // A row chosen without moving the current one (assistive technology) shows its message too.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                     [this] { showSelectedMessage(); });
    headerData_.fill(0);
    if (auto* message = qobject_cast<QLabel*>(GetDlgItem(IDC_EVENT_MESSAGE)->widget())) {
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setMinimumHeight(48);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    CComboBox* box = period();
    for (const char* name : kPeriodNames)
        box->AddString(name);
    // Index 0, "Boot", stands when the value is missing, is no DWORD or lies past the list: with
    // five entries 4 is taken and 9 is not.
    int stored = 0;
    auto value = zarn::reg::Registry::instance().getValue(zarn::reg::Hive::CurrentUser,
                                                          kSettingsKey, kPeriodValue);
    auto number = value ? value->asDword() : std::nullopt;
    if (number && *number < uint32_t(box->GetCount()))
        stored = int(*number);
    box->SetCurSel(stored);
    // Starts as the shown choice, so OnPeriodChange writes only when another one is picked.
    storedPeriod_ = stored;
    return TRUE;
}

// Each activation rereads the logs, so a page shown again has current entries.
LRESULT CDiagnosticPage::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CHILDACTIVATE) {
        // The host has just placed the page in its tab area.
        clearMessage();
        Refresh();
        return 0;
    }
    return CDialog::WindowProc(msg, w, l);
}

void CDiagnosticPage::clearMessage() {
    SetDlgItemText(IDC_EVENT_MESSAGE, "");
}

// records_ is emptied before the rows, so a selection signal raised during the removal finds no
// record to show. When neither log can be read, the list stays empty.
void CDiagnosticPage::Refresh() {
    records_.clear();
    list()->DeleteAllItems();
    clearMessage();
    cutoff_ = cutoffFor(period()->GetCurSel(), clock_);
    drivers_ = driverSources();
    // Lives for this one refresh and serves both logs; message files changed later are seen by the
    // next refresh.
    MessageTexts texts;
    bool anyRead = false;
    // readEvents stands left of the ||, so the second log is read even after the first succeeded;
    // swapped, the short circuit would skip "Application".
    for (const char* log : {"System", "Application"})
        anyRead = readEvents(log, cutoff_, drivers_, texts, records_) || anyRead;
    if (!anyRead)
        return;
    // Every refresh that read a log goes back to date, newest first. The sort is needed because
    // the two logs were appended one after the other.
    sortColumn_ = 1;
    sortDirection_ = 1;
    sortEvents(records_, sortColumn_, sortDirection_);
    fillList();
}

void CDiagnosticPage::fillList() {
    const bool twelveHour = twelveHourClockSet();
    QStandardItemModel* model = list()->model();
    QTreeView* view = list()->view();
    view->setUpdatesEnabled(false);
    model->removeRows(0, model->rowCount());
    // Only the sorted column keeps its direction; the others go to 0, the same number as
    // ascending, which OnColumnClick turns into descending.
    for (int c = 0; c < 5; ++c) {
        QStandardItem* header = model->horizontalHeaderItem(c);
        const bool sorted = c == sortColumn_;
        header->setIcon(sorted ? QIcon(*IconFromHandle(LoadIcon(
                                     ZARN_THIS_MODULE(),
                                     MAKEINTRESOURCE(sortDirection_ == 0 ? IDI_SORT_ASCENDING
                                                                         : IDI_SORT_DESCENDING))))
                               : QIcon());
        headerData_[size_t(c)] = sorted ? sortDirection_ : 0;
    }
    // The order must match EventRow::image: 0 information, 1 error, 2 warning.
    const QIcon typeIcons[] = {standardIcon(QStyle::SP_MessageBoxInformation),
                               standardIcon(QStyle::SP_MessageBoxCritical),
                               standardIcon(QStyle::SP_MessageBoxWarning)};
    // The rows arrive in one insertion; their cells are filled quietly and announced in one
    // change, so a long log fills quickly.
    const int count = int(records_.size());
    // Has to come before the signals are blocked, or the view would not learn of the new rows.
    model->setRowCount(count);
    const bool wasBlocked = model->blockSignals(true);
    for (int i = 0; i < count; ++i) {
        const EventRow row = formatRow(records_[size_t(i)], twelveHour);
        auto* type = new QStandardItem(typeIcons[row.image], row.type);
        // The link from the row back to records_, read through GetItemData.
        type->setData(QVariant::fromValue(quintptr(i)), kItemDataRole);
        const QString* texts[] = {&row.date, &row.time, &row.source, &row.eventId};
        model->setItem(i, 0, type);
        for (int c = 1; c < 5; ++c) {
            model->setItem(i, c, new QStandardItem(*texts[c - 1]));
        }
    }
    model->blockSignals(wasBlocked);
    // With no rows the last index would be row -1, so nothing is announced.
    if (count > 0)
        emit model->dataChanged(model->index(0, 0), model->index(count - 1, 4));
    view->setUpdatesEnabled(true);
}

void CDiagnosticPage::OnColumnClick(NMHDR* header, LRESULT* result) {
    const auto* click = reinterpret_cast<const NMLISTVIEW*>(header);
    const int column = click->iSubItem;
    if (column < 0 || column >= 5)
        return;
    sortColumn_ = column;
    // After a refresh "Date" holds 1, so its first click gives 0, ascending; "Source" holds 0, so
    // its clicks give 1, 0, 1.
    sortDirection_ = headerData_[size_t(column)] == 0 ? 1 : 0;
    sortEvents(records_, sortColumn_, sortDirection_);
    fillList();
    *result = 0;
}

void CDiagnosticPage::OnSelectionChange(NMHDR*, LRESULT*) {
    showSelectedMessage();
}

// Reached from the list's notifications and from the selection model; a repeated call just sets
// the same text. With no row selected the shown message stays.
void CDiagnosticPage::showSelectedMessage() {
    const int row = list()->GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return;
    const size_t index = size_t(list()->GetItemData(row));
    if (index < records_.size())
        SetDlgItemText(IDC_EVENT_MESSAGE, records_[index].messageText.c_str());
}

void CDiagnosticPage::OnRefresh() {
    Refresh();
}

// storedPeriod_ moves only after a successful write, so picking the same period again after a
// failure tries once more. The list is reread in either case.
void CDiagnosticPage::OnPeriodChange() {
    const int index = period()->GetCurSel();
    if (index != storedPeriod_) {
        auto& registry = zarn::reg::Registry::instance();
        if (registry.setValue(zarn::reg::Hive::CurrentUser, kSettingsKey,
                              zarn::reg::Value::dword(kPeriodValue, uint32_t(index))) ==
            zarn::reg::Result::Success)
            storedPeriod_ = index;
    }
    Refresh();
}

void CDiagnosticPage::OnSaveAsFile() {
    CFileDialog chooser(FALSE, "txt", "*.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this);
    if (chooser.DoModal() != IDOK) {
        clearMessage();
        return;
    }
    const std::string path = chooser.GetPathName();
    // Binary, because listingText already ends lines with CR LF and a text-mode stream on Windows
    // would add a second CR.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        char text[512];
        std::snprintf(text, sizeof text, "Cannot open %s", chooser.GetFileName().c_str());
        MessageBox(text, "Error", MB_OK | MB_ICONERROR);
        return;
    }
    std::vector<EventRow> rows;
    std::vector<std::string> messages;
    CListCtrl* events = list();
    const bool twelveHour = twelveHourClockSet();
    // Walks the rows, not records_, to save in the shown order; rows and messages grow together,
    // so equal positions belong to one entry.
    for (int i = 0; i < events->GetItemCount(); ++i) {
        const size_t index = size_t(events->GetItemData(i));
        if (index >= records_.size())
            continue;
        rows.push_back(formatRow(records_[index], twelveHour));
        messages.push_back(records_[index].messageText);
    }
    out << listingText(rows, messages);
    out.close();
    clearMessage();
}
