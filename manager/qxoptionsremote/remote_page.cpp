/*
 * Builds the device table from three sources in order: instruments that answer discovery and
 * identify themselves with the maker's name, the Include values of the registry, then the Exclude
 * values. Refresh gathers them in records_ and copies them to the rows. The menu, double-click and
 * add handlers then work from the row texts alone, so records_ does not follow their edits until
 * the next Refresh. The status text in column 1 decides which menu item is offered and which
 * registry key a removal touches.
 */
#include "manager/qxoptionsremote/remote_page.h"

#include "manager/host/qxoptions_page_contract.h"
#include "platform/registry/registry.h"
#include "platform/system/module.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <strings.h>

using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Result;
using zarn::reg::Value;

namespace {

constexpr const char* kColumns[] = {"IP Address", "Status", "Model"};
// Room for the 199 characters IdentifyInstrument delivers at most, plus the terminator.
constexpr size_t kIdentificationCapacity = 200;
constexpr size_t kValueNameLimit = 260;

// Keeps the columns at their shares of the list's client width: a fifth, a fifth, a half.
class ColumnShares : public QObject {
public:
    // The view is the QObject parent and deletes this object, so the creator keeps no pointer to
    // it.
    explicit ColumnShares(QTreeView* view) : QObject(view), view_(view) {
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = view_->viewport()->width();
            // Integer shares: a viewport 480 pixels wide gives 96, 96 and 240, which leaves 48
            // pixels unused.
            view_->setColumnWidth(0, width / 5);
            view_->setColumnWidth(1, width / 5);
            view_->setColumnWidth(2, width / 2);
        }
        // False lets the viewport handle the resize as well; true would swallow the event.
        return false;
    }

private:
    QTreeView* view_;
};

// The second comma-separated field of an identification, empty when there is none.
std::string modelOf(const std::string& identification) {
    const size_t first = identification.find(',');
    if (first == std::string::npos)
        return {};
    const size_t second = identification.find(',', first + 1);
    // In "Zarn Instruments,QxNet 1608,SN0001,1.2.0" the commas are at 16 and 27, so 10 characters
    // from position 17 give "QxNet 1608". With a single comma the rest of the text is taken,
    // including any line end.
    return identification.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                        : second - first - 1);
}

// Matches in any letter case and anywhere in the text, not just in the first field.
bool namesTheMaker(const std::string& identification) {
    std::string upper = identification;
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast to unsigned char.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("ZARN") != std::string::npos;
}

bool isDottedIpv4(const std::string& address) {
    in_addr parsed{};
    // inet_pton accepts only the full four-part decimal form, so host names and short forms such
    // as "10.1" fail.
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

} // namespace

void registerRemoteResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_REQUIRES_ADMIN, "Requires administrator permission");
    r.addString(IDS_CANNOT_ADD_ADDRESS, "Can not add IP address to registry");
    // The order of the items matters: OnRightClick deletes one by position, with Exclude at 0 and
    // Remove at 1.
    r.addMenu(IDR_DEVICE_MENU,
              MenuTemplate{MenuItemTemplate::submenu(
                  "Device", {MenuItemTemplate::item("Exclude", ID_DEVICE_EXCLUDE),
                             MenuItemTemplate::item("Remove", ID_DEVICE_REMOVE)})});
    ControlTemplate add = ControlTemplate::pushButton(IDC_REMOTE_ADD, "Add ...");
    add.style &= ~DWORD(WS_VISIBLE); // created hidden, never shown
    r.addDialog(
        IDD_REMOTE_PAGE,
        DialogTemplate{"Remote Devices",
                       WS_CHILD,
                       {ControlTemplate::listView(IDC_DEVICE_LIST, LVS_REPORT | LVS_SINGLESEL),
                        ControlTemplate::label(IDC_REMOTE_STATIC, ""),
                        ControlTemplate::pushButton(IDC_REMOTE_REFRESH, "Refresh"),
                        ControlTemplate::pushButton(IDC_REMOTE_ATTACH, "Attach"), add},
                       0,
                       0});
    r.addDialog(IDD_ADD_ADDRESS, DialogTemplate{"Add IP Address",
                                                WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                                {ControlTemplate::label(0xFFFF, "Address"),
                                                 ControlTemplate::ipAddress(IDC_ADDRESS),
                                                 ControlTemplate::pushButton(IDOK, "OK", true),
                                                 ControlTemplate::pushButton(IDCANCEL, "Cancel")},
                                                0,
                                                0});
}

void CAddAddressDlg::OnOK() {
    DWORD address = 0;
    if (auto* field = dynamic_cast<CIPAddressCtrl*>(GetDlgItem(IDC_ADDRESS)))
        field->GetAddress(address);
    char text[16];
    // The highest byte is the first number: 0xC0A80105 gives 192, 168, 1 and 5.
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (unsigned long)(address >> 24),
                  (unsigned long)((address >> 16) & 0xFF), (unsigned long)((address >> 8) & 0xFF),
                  (unsigned long)(address & 0xFF));
    // Stored before the base class closes the dialog, because OnAdd reads it as soon as DoModal
    // returns.
    m_address = text;
    CDialog::OnOK();
}

QxRemotePage::QxRemotePage() : CDialog(IDD_REMOTE_PAGE), isAdmin_(zarn::ui::isUserAnAdmin) {
    onControl(BN_CLICKED, IDC_REMOTE_REFRESH, &QxRemotePage::OnRefresh);
    onControl(BN_CLICKED, IDC_REMOTE_ATTACH, &QxRemotePage::OnAttach);
    onControl(BN_CLICKED, IDC_REMOTE_ADD, &QxRemotePage::OnAdd);
    onNotify(NM_DBLCLK, IDC_DEVICE_LIST, &QxRemotePage::OnDoubleClick);
    onNotify(NM_RCLICK, IDC_DEVICE_LIST, &QxRemotePage::OnRightClick);
}

CListCtrl* QxRemotePage::list() const {
    return static_cast<CListCtrl*>(GetDlgItem(IDC_DEVICE_LIST));
}

BOOL QxRemotePage::OnInitDialog() {
    CDialog::OnInitDialog();
    CListCtrl* devices = list();
    for (int c = 0; c < 3; ++c)
        devices->InsertColumn(c, kColumns[c]);
    QTreeView* view = devices->view();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->setAccessibleName("Devices");
    view->setMinimumSize(480, 220);
    new ColumnShares(view);
    // A right click chooses the row under the cursor and asks for the row's menu.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [devices, view](QPoint at) {
        const QModelIndex index = view->indexAt(at);
        // The row must be selected before the notification goes out, because OnRightClick works
        // from the selection and ignores iItem.
        if (index.isValid())
            devices->userSelect(index.row());
        NMLISTVIEW click;
        click.iItem = index.isValid() ? index.row() : -1;
        devices->notify(NM_RCLICK, &click.hdr);
    });
    // Comes last because the rows it fills need the three columns to exist.
    Refresh();
    return TRUE;
}

// Works on the calling thread, so the page is blocked while replies are collected (by default at
// least a second when the socket works) and during each identification that follows.
void QxRemotePage::Refresh() {
    records_.clear();
    list()->DeleteAllItems();
    discover();
    // The Exclude list has to be read last, since it changes records that the earlier steps have
    // already added. Read first, it would leave an excluded instrument listed a second time as
    // "Found".
    readList(kIncludeKey, "Include");
    readList(kExcludeKey, "Exclude");
    CListCtrl* devices = list();
    for (size_t i = 0; i < records_.size(); ++i) {
        const RemoteDeviceRecord& record = records_[i];
        const int row = devices->InsertItem(int(i), record.address.c_str());
        devices->SetItemText(row, 1, record.status.c_str());
        devices->SetItemText(row, 2, record.model.c_str());
    }
    // Each cell's tool tip is its text, for addresses and models wider than their column.
    QStandardItemModel* model = devices->model();
    // The tips are copies made now, so code that changes a cell later must set its tip again, as
    // excludeRow does.
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (QStandardItem* item = model->item(r, c))
                item->setToolTip(item->text());
}

void QxRemotePage::discover() {
    std::vector<zarn::remote::DiscoveredInstrument> found;
    int error = 0;
    // Only a negative result is a failure; zero means that nobody answered. After the message
    // Refresh still goes on to the registry lists.
    if (zarn::remote::DiscoverInstruments(found, error, timing_) < 0) {
        char text[256];
        std::snprintf(text, sizeof text, "Socket Error: %s", std::strerror(error));
        showMessage(text);
        return;
    }
    for (const auto& instrument : found) {
        char answer[kIdentificationCapacity] = {};
        // An instrument that gives no identification is left out without a message. The queries
        // run one after another, so several mute hosts add up their waits.
        if (zarn::remote::IdentifyInstrument(instrument.address.c_str(), instrument.port, answer,
                                             sizeof answer, callLimitSeconds_) <= 0)
            continue;
        const std::string identification(answer);
        // There is no check for duplicates: a host that answered discovery twice gets two records.
        if (namesTheMaker(identification))
            records_.push_back({instrument.address, "Found", modelOf(identification)});
    }
}

void QxRemotePage::readList(const char* key, const char* status) {
    std::vector<Value> values;
    // A key that is missing or cannot be read adds no records and shows no message.
    if (Registry::instance().values(Hive::LocalMachine, key, values) != Result::Success)
        return;
    const bool exclude = std::strcmp(status, "Exclude") == 0;
    for (const Value& value : values) {
        // With the limit at 260, a name of 259 characters is the longest that passes.
        if (value.name.size() >= kValueNameLimit)
            continue; // a name longer than the read buffer is not read
        if (exclude) {
            auto same =
                std::find_if(records_.begin(), records_.end(),
                             [&](const RemoteDeviceRecord& r) { return r.address == value.name; });
            if (same != records_.end()) {
                same->status = "Exclude";
                continue;
            }
        }
        records_.push_back({value.name, status, "Unknown"});
    }
}

void QxRemotePage::showMessage(const std::string& text) {
    MessageBox(text.c_str(), nullptr, MB_OK);
}

void QxRemotePage::OnAttach() {
    // The selection is only a condition for going on; which row it is never reaches the API.
    if (list()->GetNextItem(-1, LVNI_SELECTED) < 0)
        return;
    zarn::sys::Module api = zarn::sys::Module::load(acquisitionApi_, &zarn_this_module_marker);
    // The function type must match the library's real entry, as the compiler cannot check it.
    // Without such an entry the click does nothing.
    if (auto reInitialize = api.entry<int32_t (*)(int32_t)>("QxReInitialize"))
        reInitialize(-1);
}

void QxRemotePage::OnDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    const int row = list()->GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return;
    const std::string address = list()->GetItemText(row, 0);
    if (strcasecmp(list()->GetItemText(row, 1).c_str(), "Exclude") == 0)
        return;
    // Only an address is ever handed to the URL opener; other registry names are listed only.
    if (!isDottedIpv4(address))
        return;
    zarn::ui::shellOpen(widget(), QString::fromStdString("http://" + address + "/"));
}

void QxRemotePage::OnRightClick(NMHDR*, LRESULT* result) {
    *result = 0;
    const int row = list()->GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return;
    CMenu menu;
    if (!menu.LoadMenu(IDR_DEVICE_MENU, ZARN_THIS_MODULE()))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (popup == nullptr)
        return;
    const bool found = list()->GetItemText(row, 1) == "Found";
    // One item is left in either case. A "Found" row comes from discovery, not from a registry
    // value, so it loses Remove; an "Include" or "Exclude" row loses Exclude.
    popup->DeleteMenu(found ? 1 : 0, MF_BYPOSITION);
    const QPoint at = QCursor::pos();
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command. Dismissing
    // the menu gives 0, which matches neither branch.
    const UINT command = UINT(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                    at.x(), at.y(), this));
    if (command == ID_DEVICE_EXCLUDE)
        excludeRow(row);
    else if (command == ID_DEVICE_REMOVE)
        removeRow(row);
}

void QxRemotePage::excludeRow(int row) {
    const std::string address = list()->GetItemText(row, 0);
    // The address is the value's name; the data, 0, is not used by readList. The row changes only
    // after the write succeeds, so it does not show an exclusion that was not stored.
    if (Registry::instance().setValue(Hive::LocalMachine, kExcludeKey, Value::dword(address, 0)) ==
        Result::Success) {
        list()->SetItemText(row, 1, "Exclude");
        if (QStandardItem* item = list()->model()->item(row, 1))
            item->setToolTip(item->text());
        return;
    }
    showMessage(LoadStringResource(isAdmin_() ? IDS_CANNOT_ADD_ADDRESS : IDS_REQUIRES_ADMIN,
                                   ZARN_THIS_MODULE()));
}

void QxRemotePage::removeRow(int row) {
    const std::string address = list()->GetItemText(row, 0);
    // The status picks the key the address was read from. "Found" rows do not get here, because
    // their menu has no Remove item.
    const bool excluded = list()->GetItemText(row, 1) == "Exclude";
    if (Registry::instance().deleteValue(Hive::LocalMachine, excluded ? kExcludeKey : kIncludeKey,
                                         address) == Result::Success) {
        // The row goes only once the value is deleted; otherwise the next Refresh would bring it
        // back.
        list()->DeleteItem(row);
        return;
    }
    showMessage(isAdmin_() ? std::string("Can not remove IP Address from registry")
                           : LoadStringResource(IDS_REQUIRES_ADMIN, ZARN_THIS_MODULE()));
}

void QxRemotePage::OnAdd() {
    CAddAddressDlg dialog(this);
    // The template was registered under this library's module, so the dialog is told to look there
    // before DoModal needs it.
    dialog.setResourceModule(ZARN_THIS_MODULE());
    if (dialog.DoModal() != IDOK)
        return;
    const int row = list()->InsertItem(list()->GetItemCount(), dialog.m_address.c_str());
    // The same texts readList gives an Include value, so the row reads the same after a Refresh.
    list()->SetItemText(row, 1, "Include");
    list()->SetItemText(row, 2, "Unknown");
    (void)Registry::instance().setValue(Hive::LocalMachine, kIncludeKey,
                                        Value::dword(dialog.m_address, 0));
}
