/*
 * Runs the page that lists the systems known to the resource-manager service, keeps their status
 * current and lets the user refresh, configure and reset them. Initialisation binds the client and
 * the API, fills the list and starts a timer. Each tick or click hands one job to a worker thread,
 * which stores its answer under a mutex and posts kTickDone; applyTick then updates the controls
 * on the window's thread. Entry r of rows_ always describes row r of the list, so both are cleared
 * and filled together. The refresh, menu and double-click commands call the libraries directly and
 * block the window meanwhile.
 */
#include "manager/qxoptionsrm/rm_settings_page.h"

#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsrm/aux_io_dialogs.h"
#include "manager/qxoptionsrm/firmware_status.h"
#include "manager/qxoptionsrm/rm_resources.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTreeView>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

using namespace zarn::rmpage;
using zarn::reg::Hive;
using zarn::reg::Registry;

namespace {

constexpr const char* kResourceManagerKey = "SOFTWARE\\Zarn\\ResourceManager";
constexpr const char* kRemoteSystemsKey = "SOFTWARE\\Zarn\\RemoteSystems";
constexpr const char* kDriversKey = "SOFTWARE\\Zarn\\Drivers";
// Posted by the worker to the page itself. It must stay distinct from the other messages
// WindowProc handles.
constexpr UINT kTickDone = WM_APP + 0x34;
// The count the client returns when there is no service; readState returns it too, so callers need
// only test for a negative status.
constexpr int32_t kNoService = -20;
constexpr int kParameterReset = 28;
// For this parameter and the next, value 0 means automatic and 1 factory calibration, the same
// order as the menu command ids.
constexpr int kParameterCalibration = 58;
constexpr int kParameterDefaultCalibration = 59;

struct Column {
    const char* heading;
    int width;
};
// The position in this table is the column number used throughout: buildList fills nine cells in
// this order, checkFirmware writes column 1 and the status methods write column 8. A reordering
// has to change all of them.
constexpr Column kColumns[] = {{"Handle", 50},    {"FW Status", 74}, {"Board Name", 70},
                               {"Serial #", 113}, {"Boards", 48},    {"Channels", 60},
                               {"Bits", 40},      {"Memory", 50},    {"Status", 60}};

// A value that is absent and one that does not convert to a number both come back empty, so each
// caller supplies its own default: 300 for the refresh period, 0 for the remote switch.
std::optional<uint32_t> readDword(const char* key, const char* name) {
    auto value = Registry::instance().getValue(Hive::LocalMachine, key, name);
    return value ? value->asDword() : std::nullopt;
}

// Writes to the machine-wide hive; setupOptionalControls disables the two controls that lead here
// when the user is not an administrator.
void writeDword(const char* key, const char* name, uint32_t v) {
    Registry::instance().setValue(Hive::LocalMachine, key, zarn::reg::Value::dword(name, v));
}

// Whether the Drivers key opens, and whether it names `library` (case ignored).
bool driverListed(const char* library, bool& keyOpens) {
    std::vector<zarn::reg::Value> values;
    keyOpens = Registry::instance().values(Hive::LocalMachine, kDriversKey, values) ==
               zarn::reg::Result::Success;
    // If the key did not open there is nothing to walk and the answer is false, so a caller that
    // cares about the difference must look at keyOpens. Names longer than 50 characters are passed
    // over.
    for (const auto& v : values)
        if (v.name.size() <= 50 && strcasecmp(v.name.c_str(), library) == 0)
            return true;
    return false;
}

bool inSystemFolder(const char* moduleName) {
    zarn::paths::Resolved found;
    return zarn::paths::resolve((zarn::paths::systemFolder() / moduleName).string(), found) ==
               zarn::paths::Error::Success &&
           found.exists;
}

// Applies the refresh period when the edit loses the focus.
class FocusOutFilter : public QObject {
public:
    // The parent owns the filter, so the callback lives exactly as long as the watched edit.
    FocusOutFilter(QObject* parent, std::function<void()> onLeave)
        : QObject(parent), onLeave_(std::move(onLeave)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut)
            onLeave_();
        // False lets the edit go on to process the event itself; true would swallow the focus
        // change.
        return false;
    }

private:
    std::function<void()> onLeave_;
};

// Tied to a scope so that early returns restore the cursor as well.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void tell(CWnd* owner, const std::string& text, const char* caption, UINT icon) {
    zarn::ui::messageBox(owner->widget(), QString::fromStdString(text), caption, MB_OK | icon);
}

} // namespace

// Reads the refresh period before any control exists; OnInitDialog later puts the text into the
// edit. The process id is kept because a system held by this very process is shown as free.
CRmSettingsPage::CRmSettingsPage()
    : CDialog(IDD_RM_SETTINGS_PAGE), isAdmin_([] { return zarn::ui::isUserAnAdmin(); }),
      driversFolder_(zarn::paths::driversFolder()), ownProcessId_(uint32_t(::getpid())) {
    refreshValue_ = readDword(kResourceManagerKey, "Refresh").value_or(300);
    refreshText_ = std::to_string(refreshValue_);
    onControl(BN_CLICKED, IDC_REFRESH_NOW, &CRmSettingsPage::OnRefreshNow);
    onControl(BN_CLICKED, IDC_VIRTUAL_SYSTEM, &CRmSettingsPage::OnVirtualSystem);
    onControl(BN_CLICKED, IDC_ENABLE_REMOTE, &CRmSettingsPage::OnEnableRemote);
    // A choice made through assistive technology arrives as the list's click notification; the
    // double-click always does.
    onNotify(NM_CLICK, IDC_SYSTEM_LIST, &CRmSettingsPage::OnListNotify);
    onNotify(NM_DBLCLK, IDC_SYSTEM_LIST, &CRmSettingsPage::OnListDoubleClickNotify);
}

CRmSettingsPage::~CRmSettingsPage() {
    // Destroying a std::thread that is still joinable terminates the program, and the worker
    // writes into members of this object, so it has to finish first.
    if (worker_.joinable())
        worker_.join();
}

// Stops the timer and then waits for the worker. The wait can last as long as the service call in
// progress.
void CRmSettingsPage::OnDestroy() {
    KillTimer(kTimerId);
    if (worker_.joinable())
        worker_.join();
    CDialog::OnDestroy();
}

// A host set explicitly takes precedence over the application's main window. The result can be
// null, in which case sendToHost drops the message.
CWnd* CRmSettingsPage::host() const {
    return host_ != nullptr ? host_ : AfxGetMainWnd();
}

void CRmSettingsPage::sendToHost(UINT message, WPARAM w) {
    if (CWnd* h = host())
        h->SendMessage(message, w, 0);
}

BOOL CRmSettingsPage::OnInitDialog() {
    CDialog::OnInitDialog();
    list_.SubclassDlgItem(IDC_SYSTEM_LIST, this);
    SetDlgItemText(IDC_REFRESH_EDIT, refreshText_.c_str());
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REFRESH_EDIT)->widget())) {
        // Only digits can be typed, as in a numeric edit.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        // The edit is the filter's parent, so both go together. Apply ignores an unchanged number,
        // so merely passing through the field writes nothing.
        edit->installEventFilter(new FocusOutFilter(edit, [this] { Apply(); }));
    }
    if (auto* owner = qobject_cast<QLabel*>(GetDlgItem(IDC_MESSAGE_STATIC)->widget()))
        owner->setWordWrap(true);

    std::string missing;
    clientModule_ = loadModule(names_.client);
    if (clientModule_.valid())
        client_.bind(clientModule_);
    // A module that did not load leaves the function pointers null, so one test covers both an
    // absent library and one that lacks a function.
    if (!client_.complete())
        missing += "QxRmDLL.dll\n";
    apiModule_ = loadModule(names_.api);
    if (apiModule_.valid())
        api_.bind(apiModule_);
    // Only the set function is required for the page to work. The other API functions are tested
    // where they are used, and a feature without its functions is left out or reports an error.
    if (api_.set == nullptr)
        missing += "QxSSM.dll\n";
    componentsMissing_ = !missing.empty();

    if (componentsMissing_) {
        showErrorView(IDS_COMPONENTS_MISSING, missing);
    } else {
        QTreeView* view = listCtrl()->view();
        for (int c = 0; c < int(std::size(kColumns)); ++c)
            listCtrl()->InsertColumn(c, kColumns[c].heading, LVCFMT_LEFT, kColumns[c].width);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setAccessibleName("Systems");
        view->setMinimumHeight(160);
        // The view is also the context object, so the connection ends with it.
        QObject::connect(view, &QAbstractItemView::clicked, view, [this] { OnListClick(); });
        QObject::connect(view, &QWidget::customContextMenuRequested, view,
                         [this] { OnSystemMenu(); });
        listCtrl()->drawCell = nullptr;
        setupOptionalControls();
        if (buildList())
            checkFirmware();
    }
    // The timer starts even when components could not be loaded, because Tick still has to pass
    // the status message on to the host.
    SetTimer(kTimerId, kTimerPeriodMs);
    return TRUE;
}

void CRmSettingsPage::addDisabledTip(UINT controlId, UINT stringId) {
    CWnd* control = GetDlgItem(int(controlId));
    if (control == nullptr)
        return;
    // The tip window is created on first use, so a page with nothing disabled never makes one.
    if (!tipsCreated_) {
        disabledTips_.Create(this);
        disabledTips_.Activate(TRUE);
        tipsCreated_ = true;
    }
    // Disabled before the text is loaded, so the control stays off even when the string turns out
    // empty.
    control->EnableWindow(FALSE);
    const std::string text = LoadStringResource(stringId, ZARN_THIS_MODULE());
    if (!text.empty())
        disabledTips_.AddTool(control, text.c_str());
}

// Decides which of the virtual-system button, the refresh edit and the remote box the user may
// use. OnInitDialog calls it once, and only when all components are present.
void CRmSettingsPage::setupOptionalControls() {
    // Needs both the library in the system folder and the ZarnDir environment variable; the
    // variable's mere presence counts, not its content.
    const bool virtualAvailable = inSystemFolder("QxDemo.dll") && std::getenv("ZarnDir");
    bool driversOpen = false;
    if (!virtualAvailable)
        addDisabledTip(IDC_VIRTUAL_SYSTEM, IDS_DEMO_MISSING);
    else if (!driverListed("QxDemo.dll", driversOpen))
        addDisabledTip(IDC_VIRTUAL_SYSTEM, IDS_DEMO_NOT_LISTED);
    else {
        GetDlgItem(IDC_VIRTUAL_SYSTEM)->ShowWindow(SW_SHOW);
        GetDlgItem(IDC_VIRTUAL_SYSTEM)->EnableWindow(TRUE);
    }
    const bool admin = isAdmin_();
    if (!admin)
        addDisabledTip(IDC_REFRESH_EDIT, IDS_REFRESH_NEEDS_ADMIN);
    // This call also sets driversOpen for the test that follows, so the two lines must keep their
    // order.
    const bool remoteListed = driverListed("QxDevRemote.dll", driversOpen);
    // The file is required in any case. When the Drivers key opens, the library must be named in
    // it as well; when the key does not open, the file alone is enough.
    const bool remoteSupport = inSystemFolder("QxDevRemote.dll") && (!driversOpen || remoteListed);
    CButton* remote = static_cast<CButton*>(GetDlgItem(IDC_ENABLE_REMOTE));
    if (!remoteSupport) {
        remote->ShowWindow(SW_HIDE);
        return;
    }
    remote->ShowWindow(SW_SHOW);
    // Remembers the stored setting, so that OnEnableRemote can tell a real change from a click
    // that ends where it began.
    remoteState_ = readDword(kRemoteSystemsKey, "RemoteActive").value_or(0) != 0;
    remote->SetCheck(remoteState_ ? BST_CHECKED : BST_UNCHECKED);
    if (!admin)
        addDisabledTip(IDC_ENABLE_REMOTE, IDS_REMOTE_NEEDS_ADMIN);
}

// Replaces the list by a message. Each name in `missing` ends with a line break, so the names
// appear one below the other.
void CRmSettingsPage::showErrorView(UINT stringId, const std::string& missing) {
    for (UINT id : {IDC_SYSTEM_LIST, IDC_OWNER_STATIC, IDC_ACTIVE_TIME_STATIC, IDC_REFRESH_EDIT,
                    IDC_REFRESH_LABEL, IDC_REFRESH_NOW})
        GetDlgItem(int(id))->ShowWindow(SW_HIDE);
    // When the list is merely empty the button stays, so that a virtual system can still be
    // created.
    if (stringId == IDS_COMPONENTS_MISSING)
        GetDlgItem(IDC_VIRTUAL_SYSTEM)->ShowWindow(SW_HIDE);
    std::string text = LoadStringResource(stringId, ZARN_THIS_MODULE());
    if (!missing.empty())
        text += "\n\nMissing Components:\n" + missing;
    SetDlgItemText(IDC_MESSAGE_STATIC, text.c_str());
    GetDlgItem(IDC_MESSAGE_STATIC)->ShowWindow(SW_SHOW);
}

void CRmSettingsPage::showListView(bool haveSystems) {
    for (UINT id : {IDC_SYSTEM_LIST, IDC_REFRESH_EDIT, IDC_REFRESH_LABEL, IDC_REFRESH_NOW})
        GetDlgItem(int(id))->ShowWindow(haveSystems ? SW_SHOW : SW_HIDE);
    // The detail lines are only ever hidden here. Showing them is left to applySelection, which
    // does so when another process holds the selected system.
    if (!haveSystems) {
        GetDlgItem(IDC_OWNER_STATIC)->ShowWindow(SW_HIDE);
        GetDlgItem(IDC_ACTIVE_TIME_STATIC)->ShowWindow(SW_HIDE);
    }
    GetDlgItem(IDC_MESSAGE_STATIC)->ShowWindow(haveSystems ? SW_HIDE : SW_SHOW);
}

// Expects an empty list control: only rows_ is cleared here, and rebuild deletes the items before
// calling. Returns whether at least one row was made.
bool CRmSettingsPage::buildList() {
    const int32_t n = client_.getNumberOfSystems();
    showListView(n > 0);
    rows_.clear();
    CListCtrl* list = listCtrl();
    // The service counts systems from 1 and takes a 16-bit index, hence the upper limit. A
    // negative count, such as -20 for no service, skips the loop and ends in the no-system
    // message.
    for (int32_t i = 1; i <= n && i <= 0x7FFF; ++i) {
        QXSYSTEMSTATE s{};
        // The record carries its own size, which has to be set before the call.
        s.Size = sizeof s;
        if (client_.getStateByIndex(int16_t(i), &s) < 0 || !acceptsSystem(s))
            continue;
        // The row comes from the number of rows kept, not from i, so a refused system leaves no
        // gap: if the second of three is refused, the third becomes row 1.
        const int r = int(rows_.size());
        list->InsertItem(r, std::to_string(s.LookupHandle).c_str());
        const char* name = s.BoardName;
        const std::string board(name, strnlen(name, 31));
        const std::string serial(s.SerialNumber[0], strnlen(s.SerialNumber[0], 32));
        const StatusText status = statusText(s, ownProcessId_);
        // The "OK" in column 1 and the matching tip are provisional; checkFirmware overwrites them
        // right after the list is built.
        const std::string cells[] = {std::to_string(s.LookupHandle),
                                     "OK",
                                     board,
                                     serial,
                                     std::to_string(s.BoardCount),
                                     std::to_string(s.ChannelCount),
                                     std::to_string(s.SampleBits),
                                     memoryText(s.MaxMemory),
                                     status.text};
        const std::string tips[] = {handleTip(s),
                                    LoadStringResource(IDS_FIRMWARE_VALID, ZARN_THIS_MODULE()),
                                    "Quadralynx " + board,
                                    serialTip(s),
                                    countText(s.BoardCount, " board", " boards"),
                                    countText(s.ChannelCount, " channel", " channels"),
                                    std::to_string(s.SampleBits) + " bits",
                                    "Memory size: " + memoryText(s.MaxMemory),
                                    status.tip};
        for (int c = 0; c < 9; ++c) {
            list->SetItemText(r, c, cells[c].c_str());
            list_.SetItemToolTipText(r, c, tips[c]);
        }
        // Item data 0 marks a row without a firmware problem; checkFirmware sets 1 for a flagged
        // one.
        list->SetItemData(r, 0);
        rows_.push_back(rowFromState(s, ownProcessId_));
    }
    // The service may have reported systems that were all refused. The list is visible by then, so
    // the error view has to hide it again.
    if (!rows_.empty())
        list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    else
        showErrorView(IDS_NO_SYSTEM, {});
    return !rows_.empty();
}

void CRmSettingsPage::checkFirmware() {
    FirmwareQueries queries;
    // A query whose function the library does not export is left unset.
    if (api_.getFwlQxiInfo != nullptr)
        queries.fwlQxiInfo = api_.getFwlQxiInfo;
    if (api_.getOptionText != nullptr)
        queries.optionText = api_.getOptionText;
    CListCtrl* list = listCtrl();
    for (size_t r = 0; r < rows_.size(); ++r) {
        const RmSystemRow& row = rows_[r];
        std::string text = "N/A";
        UINT tip = IDS_FIRMWARE_UNREADABLE;
        bool flagged = false;
        // Emulated and remote systems are not checked and keep "N/A" without a flag. Handle
        // 0x40001 masked with 0xC0000 gives 0x40000 and is skipped; handle 1 gives 0 and is
        // checked.
        if ((row.handle & (kEmulatedHandleBit | kRemoteHandleBit)) == 0) {
            // The qualified name is needed because the member function of the same name hides the
            // free one.
            const int32_t result = zarn::rmpage::checkFirmware(row, queries, driversFolder_);
            text = firmwareResultText(result);
            flagged = result != kFirmwareOk;
            tip = flagged ? IDS_FIRMWARE_UNSUPPORTED : IDS_FIRMWARE_VALID;
        }
        list->SetItemText(int(r), 1, text.c_str());
        list_.SetItemToolTipText(int(r), 1, LoadStringResource(tip, ZARN_THIS_MODULE()));
        list->SetItemData(int(r), flagged ? 1 : 0);
        // Only a failure is drawn in bold italic, and only in its own cell.
        list->SetSubItemFont(int(r), 1, flagged, flagged);
    }
    // A column is as wide as its layout says, or as its texts need in the font in use.
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        list->view()->resizeColumnToContents(c);
        if (list->view()->columnWidth(c) < kColumns[c].width)
            list->view()->setColumnWidth(c, kColumns[c].width);
    }
}

bool CRmSettingsPage::rebuild() {
    list_.DeleteAllItems();
    rows_.clear();
    // Without the components the client pointers may be null, and buildList calls them without a
    // test. A reset message from the host can arrive in that state too.
    if (componentsMissing_)
        return false;
    const bool made = buildList();
    if (made)
        checkFirmware();
    return made;
}

// Gives -1 both when nothing is selected and when there is no list control yet; callers also
// compare the result with the size of rows_.
int CRmSettingsPage::selectedRow() const {
    return listCtrl() != nullptr ? listCtrl()->GetNextItem(-1, LVNI_SELECTED) : -1;
}

// Answers of the worker are matched by handle, since the list may have been rebuilt while it was
// running.
int CRmSettingsPage::rowOfHandle(uint32_t handle) const {
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].handle == handle)
            return int(r);
    return -1;
}

// Clears the record and sets its size, so the caller can pass an uninitialised one. On a negative
// status the contents are not to be used.
int32_t CRmSettingsPage::readState(uint32_t handle, QXSYSTEMSTATE& state) const {
    std::memset(&state, 0, sizeof state);
    state.Size = sizeof state;
    // Skips the call while the last full tick found no service, so the window does not wait for an
    // answer already known.
    if (serviceMissing_)
        return kNoService;
    return client_.getStateByHandle(handle, &state);
}

void CRmSettingsPage::OnListNotify(NMHDR*, LRESULT*) {
    OnListClick();
}

void CRmSettingsPage::OnListDoubleClickNotify(NMHDR*, LRESULT*) {
    OnListDoubleClick();
}

void CRmSettingsPage::OnListClick() {
    updateSelection();
}

void CRmSettingsPage::updateSelection() {
    if (componentsMissing_)
        return;
    const int row = selectedRow();
    if (row < 0 || size_t(row) >= rows_.size()) {
        GetDlgItem(IDC_OWNER_STATIC)->ShowWindow(SW_HIDE);
        GetDlgItem(IDC_ACTIVE_TIME_STATIC)->ShowWindow(SW_HIDE);
        return;
    }
    // Kept so that OnRefreshNow can select the same system again after the list is rebuilt.
    rememberedHandle_ = rows_[size_t(row)].handle;
    // The state is read on the worker, so a slow or stopped service never holds up a click.
    if (tickRunning_)
        selectionPending_ = true;
    else
        startWorker(false);
}

// Shows who holds the selected system and for how long, or hides both lines when it is free or
// held by this process.
void CRmSettingsPage::applySelection(uint32_t handle, int32_t status, const QXSYSTEMSTATE& s) {
    const int row = selectedRow();
    // The user may have moved to another row while the worker was reading; an answer for a handle
    // that is no longer selected is dropped.
    if (status < 0 || row < 0 || size_t(row) >= rows_.size() || rows_[size_t(row)].handle != handle)
        return;
    if (s.State != 0 && s.OwnerProcessId != ownProcessId_) {
        const char* text = s.State == zarn::qxrm::kStateRemoteInUse ? "Remote"
                           : s.State == zarn::qxrm::kStateLocked    ? "Active"
                                                                    : "Active64";
        listCtrl()->SetItemText(row, 8, text);
        SetDlgItemText(IDC_OWNER_STATIC, ownerText(s).c_str());
        const std::string age = activeTimeText(s);
        if (!age.empty())
            SetDlgItemText(IDC_ACTIVE_TIME_STATIC, age.c_str());
        GetDlgItem(IDC_OWNER_STATIC)->ShowWindow(SW_SHOW);
        GetDlgItem(IDC_ACTIVE_TIME_STATIC)->ShowWindow(SW_SHOW);
    } else {
        listCtrl()->SetItemText(row, 8, "Inactive");
        GetDlgItem(IDC_OWNER_STATIC)->ShowWindow(SW_HIDE);
        GetDlgItem(IDC_ACTIVE_TIME_STATIC)->ShowWindow(SW_HIDE);
    }
}

// Also updates the stored row, because OnVirtualSystem and OnEnableRemote decide from it whether a
// system is in use. The row must be valid; it is not checked here.
void CRmSettingsPage::applyStatus(int row, const QXSYSTEMSTATE& s) {
    const StatusText status = statusText(s, ownProcessId_);
    listCtrl()->SetItemText(row, 8, status.text.c_str());
    list_.SetItemToolTipText(row, 8, status.tip);
    rows_[size_t(row)].state = s.OwnerProcessId == ownProcessId_ ? 0 : s.State;
    rows_[size_t(row)].ownerProcessId = s.OwnerProcessId;
}

void CRmSettingsPage::OnTimer(uintptr_t id) {
    if (id == kTimerId)
        Tick();
    else
        CDialog::OnTimer(id);
}

// Runs on the window's thread and makes no service call itself.
void CRmSettingsPage::Tick() {
    if (componentsMissing_) {
        // Nothing can be asked without the libraries, but the other pages still hear the tick.
        sendToHost(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0);
        return;
    }
    if (tickRunning_) {
        // One job at a time: a slow service makes ticks wait, never pile up; a tick that
        // meets a selection read runs right after it.
        tickPending_ = !fullTickRunning_;
        return;
    }
    startWorker(true);
}

// Collects on the window's thread everything the job needs, because the worker must not touch the
// list or rows_. Callers make sure no job is running.
void CRmSettingsPage::startWorker(bool fullTick) {
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (worker_.joinable())
        worker_.join();
    TickResult request;
    request.fullTick = fullTick;
    // A handle of 0 in the request means no selection; acceptsSystem refuses such systems, so no
    // row can have it.
    const int selected = selectedRow();
    if (selected >= 0 && size_t(selected) < rows_.size())
        request.selectedHandle = rows_[size_t(selected)].handle;
    if (fullTick)
        for (const RmSystemRow& row : rows_)
            request.handles.push_back(row.handle);
    tickRunning_ = true;
    fullTickRunning_ = fullTick;
    // Every job reads the selected system, so starting one satisfies a waiting selection read. A
    // waiting full tick is satisfied only by a full one.
    selectionPending_ = false;
    if (fullTick)
        tickPending_ = false;
    // The worker gets its own copies of the function pointers and the window handle, so of this
    // object it uses only the result and its mutex.
    const RmClient client = client_;
    const HWND page = m_hWnd;
    worker_ = std::thread([this, client, page, request]() mutable {
        if (request.selectedHandle != 0) {
            request.selected.Size = sizeof request.selected;
            request.selectedStatus =
                client.getStateByHandle(request.selectedHandle, &request.selected);
        }
        if (request.fullTick) {
            // A count of zero or less ends the job here: there is nothing to refresh, and the
            // count itself tells applyTick whether the service is there.
            request.count = client.getNumberOfSystems();
            if (request.count > 0)
                request.refreshStatus = client.refreshAll();
            if (request.count > 0 && request.refreshStatus >= 0) {
                // Reads no more states than the service reports or the list knows: with three rows
                // and a count of 2, only the first two are read. If the refresh failed, no states
                // are read at all and the rows keep their texts.
                const size_t rows = std::min(request.handles.size(), size_t(request.count));
                request.states.resize(rows);
                request.statuses.resize(rows, -1);
                for (size_t r = 0; r < rows; ++r) {
                    request.states[r].Size = sizeof(QXSYSTEMSTATE);
                    request.statuses[r] =
                        client.getStateByHandle(request.handles[r], &request.states[r]);
                }
            }
        }
        {
            // The answer is stored before the message is posted, so applyTick always finds it
            // complete.
            std::lock_guard guard(resultMutex_);
            result_ = std::move(request);
        }
        ::PostMessage(page, kTickDone, 0, 0);
    });
}

void CRmSettingsPage::applyTick() {
    // Posting the message is the last thing the worker does, so this wait is short.
    if (worker_.joinable())
        worker_.join();
    // Cleared before the follow-up job at the end, which sets it again.
    tickRunning_ = false;
    TickResult result;
    {
        std::lock_guard guard(resultMutex_);
        result = std::move(result_);
    }
    if (result.selectedHandle != 0) {
        applySelection(result.selectedHandle, result.selectedStatus, result.selected);
    }
    for (size_t r = 0; r < result.states.size(); ++r) {
        // A system that has left the list in the meantime has no row, and its answer is ignored.
        const int row = rowOfHandle(result.handles[r]);
        if (row >= 0 && result.statuses[r] >= 0)
            applyStatus(row, result.states[r]);
    }
    if (result.fullTick) {
        // Only a full tick asks for the count, so only it may change this flag. Ticks keep asking
        // while the service is gone, which is how the flag is cleared once it returns.
        serviceMissing_ = result.count == kNoService;
        if (!serviceMissing_)
            sendToHost(UWM_ZARN_SYSTEM_STATUS_CHANGE, 0);
    }
    // The full tick goes first because it reads the selected system as well, so both waiting
    // requests are met by one job.
    if (tickPending_)
        startWorker(true);
    else if (selectionPending_)
        startWorker(false);
}

// Brings the worker's answer and the host's requests to their handlers; everything here runs on
// the window's thread.
LRESULT CRmSettingsPage::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == kTickDone) {
        applyTick();
        return 0;
    }
    if (msg == UWM_ZARN_APPLY) {
        Apply();
        return 0;
    }
    if (msg == UWM_ZARN_SYSTEM_RESET) {
        rebuild();
        return 0;
    }
    return CDialog::WindowProc(msg, w, l);
}

// Called both on loss of focus and on the host's request; comparing with the last stored value
// keeps the second call from writing again. An empty field counts as 0.
void CRmSettingsPage::Apply() {
    const uint32_t value = leadingNumber(GetDlgItemText(IDC_REFRESH_EDIT));
    if (value == refreshValue_)
        return;
    writeDword(kResourceManagerKey, "Refresh", value);
    refreshValue_ = value;
}

void CRmSettingsPage::OnRefreshNow() {
    if (componentsMissing_)
        return;
    // When the last tick found no service, asking again would only hold up the window until
    // the client gives up; the answer is the same.
    const int32_t n = serviceMissing_ ? kNoService : client_.getNumberOfSystems();
    const int32_t status = serviceMissing_ ? kNoService : client_.refreshAll();
    // On failure the old list stays in place.
    if (status < 0) {
        tell(this, "Error: Could not refresh system. Error code " + std::to_string(status), "Error",
             MB_ICONERROR);
        return;
    }
    // Looks for a system in use by this process before anything is rebuilt. The first state that
    // cannot be read ends the search, and the rebuild goes ahead.
    for (size_t r = 0; r < rows_.size() && int32_t(r) < n; ++r) {
        QXSYSTEMSTATE s;
        if (readState(rows_[r].handle, s) < 0)
            break;
        if (s.OwnerProcessId == ownProcessId_ && s.State != 0)
            return; // a system of this very process: the list stays as it is
    }
    if (!rebuild())
        return;
    // Both -1 and 0 stand for no remembered system.
    if (rememberedHandle_ != uint32_t(-1) && int32_t(rememberedHandle_) > 0) {
        int row = rowOfHandle(rememberedHandle_);
        // The remembered system is gone; the first row exists, since rebuild reported at least
        // one.
        if (row < 0)
            row = 0;
        listCtrl()->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        listCtrl()->SetFocus();
    }
}

void CRmSettingsPage::OnListDoubleClick() {
    const int row = selectedRow();
    if (row < 0 || size_t(row) >= rows_.size() || api_.set == nullptr)
        return;
    WaitCursor wait;
    const uint32_t handle = rows_[size_t(row)].handle;
    QXSYSTEMSTATE s;
    // Resets only a system whose state can still be read, and never an emulated one, recognised by
    // the bit 0x40000 in its handle.
    if (readState(handle, s) < 0 || handle == 0 || (handle & kEmulatedHandleBit) != 0)
        return;
    for (int i = 0; i < 5; ++i)
        api_.set(handle, kParameterReset, nullptr);
}

// The API hands out systems by index, not by handle, so each index is acquired in turn and
// released again until the handle matches. With three rows and the second one wanted, index 1 is
// acquired and freed, index 2 is kept and index 3 is never tried. On true the caller holds the
// system and must free it.
bool CRmSettingsPage::findSystem(uint32_t handle, uint32_t& held) const {
    for (size_t i = 1; i <= rows_.size(); ++i) {
        uint32_t h = 0;
        if (api_.getSystem(&h, 0, 0, 0, int16_t(i)) < 0)
            continue;
        if (h == handle) {
            held = h;
            return true;
        }
        api_.freeSystem(h);
    }
    return false;
}

// Acquires the selected system, sets one calibration parameter and releases it again. With
// `reportFailure` false only a failed set goes unreported; the errors before it are shown either
// way.
void CRmSettingsPage::setCalibration(int32_t parameter, uint32_t value, bool reportFailure) {
    if (api_.getSystem == nullptr || api_.freeSystem == nullptr || api_.set == nullptr) {
        tell(this, "Could not get function pointers", "Error", MB_ICONERROR);
        return;
    }
    const int row = selectedRow();
    uint32_t held = 0;
    if (rows_.empty() || row < 0 || !findSystem(rows_[size_t(row)].handle, held)) {
        tell(this, "Could not get system", "Error", MB_ICONERROR);
        return;
    }
    const int32_t status = api_.set(held, parameter, &value);
    // Released before a message box can open, so the system is not held while the user reads it.
    api_.freeSystem(held);
    if (reportFailure && status < 0)
        tell(this, "Could not set caltable flag. Error code " + std::to_string(status), "Error",
             MB_ICONERROR);
}

void CRmSettingsPage::OnSystemMenu() {
    const int row = selectedRow();
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    const uint32_t handle = rows_[size_t(row)].handle;
    QXSYSTEMSTATE s;
    // The state is read afresh rather than taken from the row, because it decides which items are
    // offered.
    if (readState(handle, s) < 0)
        return;
    CMenu menu;
    if (!menu.LoadMenu(IDR_SYSTEM_MENU, ZARN_THIS_MODULE()))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (popup == nullptr)
        return;
    popup->DeleteMenu(0, MF_BYPOSITION); // "Reset System" is never offered
    // Positions now: 0 separator, 1 Aux I/O, 2 separator, 3 calibration, 4 default calibration.
    if (s.State != 0) {
        popup->EnableMenuItem(ID_AUX_IO_CONFIGURATION, MF_BYCOMMAND | MF_GRAYED);
        // Deleted from the highest position down, so that no deletion shifts one still to come.
        for (UINT p : {4u, 3u, 2u})
            popup->DeleteMenu(p, MF_BYPOSITION);
    } else if (api_.getSystem != nullptr && api_.freeSystem != nullptr && api_.get != nullptr) {
        uint32_t held = 0;
        // If the system cannot be acquired, both submenus stay as the template made them, grayed.
        if (findSystem(handle, held)) {
            uint32_t v = 0;
            // The default mode at position 4 is handled before the mode at 3; deleting 3 first
            // would move it up. The separator at 2 goes last, and only when both submenus are
            // gone.
            const bool defaultMode = api_.get(held, 0, kParameterDefaultCalibration, &v) >= 0;
            if (defaultMode) {
                popup->EnableMenuItem(4, MF_BYPOSITION | MF_ENABLED);
                // The value is the offset from the automatic item: 0 checks 32825, automatic, and
                // 1 checks 32826, factory.
                popup->CheckMenuItem(ID_DEFAULT_CALIBRATION_AUTO + v, MF_BYCOMMAND | MF_CHECKED);
            } else {
                popup->DeleteMenu(4, MF_BYPOSITION);
            }
            // Cleared so that the default mode read above cannot carry over into this one.
            v = 0;
            const bool mode = api_.get(held, 0, kParameterCalibration, &v) >= 0;
            if (mode) {
                popup->EnableMenuItem(3, MF_BYPOSITION | MF_ENABLED);
                popup->CheckMenuItem(ID_CALIBRATION_AUTO + v, MF_BYCOMMAND | MF_CHECKED);
            } else {
                popup->DeleteMenu(3, MF_BYPOSITION);
            }
            if (!defaultMode && !mode)
                popup->DeleteMenu(2, MF_BYPOSITION);
            // Released before the menu opens, since the user may leave it open for long.
            // setCalibration therefore acquires the system again.
            api_.freeSystem(held);
        }
    }
    UINT command = 0;
    // A chooser, when set, takes the place of the popup and returns the command directly.
    if (chooseCommand_) {
        command = chooseCommand_(*popup);
    } else {
        const QPoint at = QCursor::pos();
        // TPM_RETURNCMD makes the call return the chosen id instead of sending a command;
        // dismissing the menu gives 0, which falls to the default case.
        command = UINT(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                             at.x(), at.y(), this));
    }
    menu.DestroyMenu();
    switch (command) {
    case ID_CALIBRATION_AUTO:
    case ID_CALIBRATION_FACTORY:
        // The reverse of the check mark above: 32828 - 32827 gives 1 for factory.
        setCalibration(kParameterCalibration, command - ID_CALIBRATION_AUTO, false);
        break;
    case ID_DEFAULT_CALIBRATION_AUTO:
    case ID_DEFAULT_CALIBRATION_FACTORY:
        setCalibration(kParameterDefaultCalibration, command - ID_DEFAULT_CALIBRATION_AUTO, true);
        break;
    case ID_AUX_IO_CONFIGURATION:
        runAuxIoConfiguration(api_, handle, int(rows_.size()), this);
        break;
    default:
        break;
    }
}

// Refreshes first, so that the test for running systems works on the newest rows available, then
// collects the emulated systems for the dialog.
void CRmSettingsPage::OnVirtualSystem() {
    OnRefreshNow();
    virtualSystems_.clear();
    for (const RmSystemRow& row : rows_) {
        // One system locked by another process is enough to refuse; the entries gathered so far
        // are discarded.
        if (row.state == zarn::qxrm::kStateLocked && row.ownerProcessId != ownProcessId_) {
            tell(this, LoadStringResource(IDS_SYSTEMS_RUNNING, ZARN_THIS_MODULE()), "Info",
                 MB_ICONINFORMATION);
            virtualSystems_.clear();
            return;
        }
        if (row.handle & kEmulatedHandleBit) {
            VirtualSystemEntry entry;
            entry.handle = row.handle;
            entry.sampleBits = row.sampleBits;
            std::memcpy(entry.name, row.boardName, 31);
            virtualSystems_.push_back(entry);
        }
    }
    CDemoDialog dialog(this, virtualSystems_, names_.api);
    // The dialog's template and strings are registered with this library's module, so it has to be
    // set before DoModal.
    dialog.setResourceModule(ZARN_THIS_MODULE());
    dialog.setHostWindow(host());
    dialog.DoModal();
}

void CRmSettingsPage::OnEnableRemote() {
    const bool wanted =
        static_cast<CButton*>(GetDlgItem(IDC_ENABLE_REMOTE))->GetCheck() == BST_CHECKED;
    if (wanted != remoteState_) {
        // The registry is written before the host is told, so the stored value is already the new
        // one when the message arrives.
        writeDword(kRemoteSystemsKey, "RemoteActive", wanted ? 1 : 0);
        sendToHost(UWM_ZARN_ENABLE_REMOTE, wanted ? 1 : 0);
        remoteState_ = wanted;
    }
    // The setting is saved by now; a system locked by another process only holds back the
    // re-initialisation below.
    for (const RmSystemRow& row : rows_) {
        if (row.state == zarn::qxrm::kStateLocked && row.ownerProcessId != ownProcessId_) {
            tell(this,
                 "Changes can only be applied when no Quadralynx systems are active.\n"
                 "Please close all active systems to effect the changes now,\n"
                 "otherwise changes will take effect next time you restart.",
                 "Info", MB_ICONINFORMATION);
            return;
        }
    }
    reInitializeSystems(names_.api, widget(), host());
}

// Has to be called from within this library, as ZARN_THIS_MODULE must name the same module here as
// in the string and menu loads above.
void registerRmSettingsResources() {
    registerRmResources(ZARN_THIS_MODULE());
}
