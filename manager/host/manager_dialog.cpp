/*
 * Runs the manager's tab dialog from startup to teardown. OnInitDialog binds the acquisition
 * library, lets scanSystems set the filter flags, then finds, orders and loads the page libraries;
 * the flags come first because discovery filters by them. The later steps share pages_: a tab
 * stores the order of its record, and recordOfTab turns a tab position back into an index in
 * pages_. Tab notifications hide the old page and show the new one, and registered messages are
 * passed on to the pages. At the end the pages are freed by their own libraries before those are
 * unloaded.
 */
#include "manager/host/manager_dialog.h"

#include "middle/qxrmproto/system_state.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QSizePolicy>
#include <QTabBar>
#include <algorithm>
#include <cstring>

using namespace zarn::manager;

namespace {

constexpr const char* kPagesNotLoaded = "One or more pages could not be loaded";
// Used as a printf format in OnOK; the one %s takes the page title.
constexpr const char* kPendingQuestion =
    "There are pending operations on the %s page. Do you wish to process them?";

// Libraries are looked up beside the program first, as the standard search order does.
const void* programAddress() {
    // The address of a function linked into this program tells the loader which module is asking.
    return reinterpret_cast<const void*>(&registerManagerResources);
}

// Drawn in code, so no image file has to be found. A QPixmap needs the Qt GUI application to
// exist, so the resources can be registered only once that is running.
QIcon managerIcon() {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents; without the fill the area around the drawing would show
    // them.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x32, 0x5A, 0x87));
    p.setBrush(QColor(0xA0, 0xBE, 0xDC));
    p.drawRect(2, 6, 27, 20);
    p.setPen(QPen(QColor(0x32, 0x5A, 0x87), 2));
    p.drawPolyline(QPolygon({{4, 20}, {9, 12}, {14, 22}, {19, 10}, {24, 18}, {28, 14}}));
    return QIcon(pixmap);
}

} // namespace

// Has to run before the dialog is created, which looks its template up by id. The module must also
// be the one given to AfxSetInstanceHandle, because OnInitDialog loads the icon through
// AfxGetInstanceHandle.
void registerManagerResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_COMPONENTS_MISSING, "One or more components needed for this application to "
                                        "function properly could not be found.");
    r.addString(IDS_COMPONENTS_NOT_LOADED, "One or more components needed for this application "
                                           "to function properly cound load be loaded.");
    r.addIcon(IDR_MAINFRAME, managerIcon());
    // The label takes the place of the tabs when startup fails. The "Exit" button carries IDOK, so
    // pressing it goes through OnOK and its question about pending work.
    r.addDialog(IDD_QUADRALYNXMANAGER_DIALOG,
                DialogTemplate{kManagerCaption,
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                               {ControlTemplate::tabControl(IDC_PAGE_TABS),
                                ControlTemplate::label(IDC_STARTUP_ERROR, ""),
                                ControlTemplate::pushButton(IDOK, "Exit", true)},
                               0,
                               0});
}

// Only the library name is stored here; loading waits for OnInitDialog, when there are controls to
// show an error in.
CQuadralynxManagerDlg::CQuadralynxManagerDlg(std::string acquisitionApi)
    : CDialog(IDD_QUADRALYNXMANAGER_DIALOG), acquisitionApiName_(std::move(acquisitionApi)) {
    // The two notifications work as a pair: the first hides the page being left, the second places
    // and shows the page being entered.
    onNotify(TCN_SELCHANGING, IDC_PAGE_TABS, &CQuadralynxManagerDlg::OnTabChanging);
    onNotify(TCN_SELCHANGE, IDC_PAGE_TABS, &CQuadralynxManagerDlg::OnTabChange);
    onMessage(UWM_ZARN_SYSTEM_RESET, &CQuadralynxManagerDlg::OnSystemReset);
    onMessage(UWM_ZARN_SYSTEM_STATUS_CHANGE, &CQuadralynxManagerDlg::OnSystemStatusChange);
    onMessage(UWM_ZARN_UPDATE_FPGA_LIST, &CQuadralynxManagerDlg::OnUpdateFpgaList);
    onMessage(UWM_ZARN_ENABLE_REMOTE, &CQuadralynxManagerDlg::OnEnableRemote);
}

CQuadralynxManagerDlg::~CQuadralynxManagerDlg() {
    // A dialog torn down without OK or Cancel still frees its pages before their libraries go.
    if (!pagesFreed_)
        tellAndFreePages(0);
    // The code that deletes a page lives in its library, so a module may go only after
    // tellAndFreePages has run, either just above or earlier in OnOK or OnCancel.
    for (QxOptionsPageRecord& r : pages_)
        r.module.reset();
    pages_.clear();
    acquisitionApi_.reset();
}

CTabCtrl* CQuadralynxManagerDlg::tabControl() const {
    // The cast holds because the template creates this id as a tab control.
    return static_cast<CTabCtrl*>(GetDlgItem(IDC_PAGE_TABS));
}

// Returns TRUE on the failing paths too, so the dialog still opens with the error text and the
// Exit button.
BOOL CQuadralynxManagerDlg::OnInitDialog() {
    // The base class goes first, since the code below already reaches for the dialog's controls.
    CDialog::OnInitDialog();
    HICON icon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    if (QWidget* tabs = tabControl()->widget()) {
        tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        tabs->setMinimumSize(760, 500);
        if (auto* bar = qobject_cast<QTabBar*>(tabs)) {
            bar->setExpanding(false);
            bar->setDrawBase(true);
        }
    }
    // A fixed size, as the dialog template has: pages are placed once per tab change.
    if (QLayout* layout = widget()->layout()) {
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->activate(); // the tab control has its place before the first page is laid on it
    }
    if (auto* error = qobject_cast<QLabel*>(GetDlgItem(IDC_STARTUP_ERROR)->widget())) {
        error->setWordWrap(true);
        error->hide();
    }

    // Held in a member so that the library stays loaded while the dialog lives; reInitialize_
    // points into it.
    acquisitionApi_ = std::make_unique<zarn::sys::Module>(
        zarn::sys::Module::load(acquisitionApiName_, programAddress()));
    auto initialize = acquisitionApi_->entry<int32_t (*)()>("QxInitialize");
    reInitialize_ = acquisitionApi_->entry<int32_t (*)(int32_t)>("QxReInitialize");
    if (!acquisitionApi_->valid() || initialize == nullptr || reInitialize_ == nullptr) {
        showStartupError(IDS_COMPONENTS_MISSING, "QxSSM.dll");
        return TRUE;
    }
    // Zero or a negative result is no startup error. The scan is skipped, both filter flags stay
    // false, and discovery then leaves out the boot and firmware page libraries.
    const int32_t systems = initialize();
    if (systems > 0)
        scanSystems(systems);
    // Both 0 (everything filtered out) and -1 (nothing found, or a search error) end startup here.
    if (discoverPages(flags_, pages_) <= 0) {
        showStartupError(IDS_COMPONENTS_MISSING, nullptr);
        return TRUE;
    }
    orderPages(pages_);
    loadPages();
    // True once a single library has delivered a page, so this error means that none did.
    // Libraries that failed singly are reported by loadPages itself.
    if (!pagesLoaded_)
        showStartupError(IDS_COMPONENTS_NOT_LOADED, nullptr);
    return TRUE;
}

// Swaps the tab control for the error label and leaves the Exit button usable. A null `missing`
// leaves out the list of components.
void CQuadralynxManagerDlg::showStartupError(UINT stringId, const char* missing) {
    tabControl()->ShowWindow(SW_HIDE);
    std::string text = LoadStringResource(stringId);
    if (missing != nullptr)
        text += std::string("\n\nMissing Components:\n") + missing;
    SetDlgItemText(IDC_STARTUP_ERROR, text.c_str());
    GetDlgItem(IDC_STARTUP_ERROR)->ShowWindow(SW_SHOW);
}

// Only the two flags outlive this call; the client library is a local and is released on return.
// If the entry is not found, the flags stay false and startup goes on.
void CQuadralynxManagerDlg::scanSystems(int systemCount) {
    zarn::sys::Module client = zarn::sys::Module::load("QxRmDLL.dll", programAddress());
    auto stateByIndex =
        client.entry<int32_t (*)(int16_t, QXSYSTEMSTATE*)>("QxRmGetSystemStateByIndex");
    if (stateByIndex == nullptr)
        return;
    // Systems are numbered from 1. The entry takes a 16-bit index, so the loop stops at INT16_MAX
    // rather than let the cast wrap to a negative number.
    for (int i = 1; i <= systemCount && i <= INT16_MAX; ++i) {
        // Cleared and sized anew in each round, so nothing read for one system carries over to the
        // next.
        QXSYSTEMSTATE state{};
        state.Size = sizeof state;
        if (stateByIndex(int16_t(i), &state) < 0)
            continue;
        uint32_t bootSupport = 0;
        // Copied out bytewise because the value is addressed by its offset and not through a
        // member; memcpy keeps clear of alignment and aliasing trouble. Only its low byte is
        // tested below.
        std::memcpy(&bootSupport, reinterpret_cast<const uint8_t*>(&state) + 1264,
                    sizeof bootSupport);
        // The flags are only ever switched on, so one matching system is enough for the whole
        // computer.
        if ((bootSupport & 0xFF) != 0)
            flags_.bootPage = true;
        if (isFirmwareBoardType(state.BoardType))
            flags_.firmwarePage = true;
    }
}

// Expects pages_ already sorted by orderPages, so that tabs are inserted in ascending order. Each
// record ends in one of three states: library not loaded (reported and erased below), library
// loaded without a page (kept silently), or page created, with or without a tab.
void CQuadralynxManagerDlg::loadPages() {
    CTabCtrl* tabs = tabControl();
    bool anyFailed = false;
    for (size_t i = 0; i < pages_.size(); ++i) {
        QxOptionsPageRecord& r = pages_[i];
        auto module = std::make_unique<zarn::sys::Module>(
            zarn::sys::Module::load(r.fileName, programAddress()));
        if (!module->valid()) {
            r.loadFailed = true;
            anyFailed = true;
            continue;
        }
        r.createEntry = module->entry<QxOptionsGetClassPointerFn>(kGetClassPointerEntry);
        r.freeEntry = module->entry<QxOptionsFreeClassPointerFn>(kFreeClassPointerEntry);
        r.nameEntry = module->entry<QxOptionsGetPageNameFn>(kGetPageNameEntry);
        // Stored before the entries are checked, so a library lacking one stays loaded until the
        // destructor. A page is requested only when all three entries exist; elsewhere a non-null
        // page therefore implies a usable freeEntry and nameEntry.
        r.module = std::move(module);
        if (r.createEntry == nullptr || r.freeEntry == nullptr || r.nameEntry == nullptr)
            continue;
        r.page = r.createEntry(tabs->m_hWnd);
        if (r.page == nullptr)
            continue;
        pagesLoaded_ = true;
        // The page lies over the tab control's area as a child of the dialog: the tab bar
        // tells assistive technology only about its tabs, never about widgets inside it.
        r.page->SetParent(this);
        // A page is made hidden and stays so until its tab is chosen, also when the dialog
        // around it is shown afterwards.
        if (!(r.page->GetStyle() & WS_VISIBLE))
            r.page->ShowWindow(SW_HIDE);
        r.nameEntry(&r.pageName);
        int tab = -1;
        // This second filter goes by title, not file name. A page turned down here still exists
        // without a tab: it receives relayed messages, and OnEnableRemote can give the remote page
        // its tab later.
        if (acceptPageTitle(r.pageName, flags_))
            tab = insertTab(r.order, i);
        if (r.order == 0 && tab >= 0) {
            placePage(tab);
            r.page->ShowWindow(SW_SHOW);
        }
    }
    if (anyFailed) {
        // Erased only after the loop, which walks pages_ by index. The tabs already made stay
        // right because they store orders, not indices.
        std::erase_if(pages_, [](const QxOptionsPageRecord& r) { return r.loadFailed; });
        AfxMessageBox(kPagesNotLoaded, MB_OK);
    }
    tabs->SetCurSel(0);
    // Without the resource-manager page the first tab's page is shown all the same: with a
    // single tab the user could never choose it.
    const int first = recordOfTab(0);
    // Order 0 was already placed and shown in the loop. With no tabs at all recordOfTab gives -1
    // and nothing is shown.
    if (first >= 0 && pages_[size_t(first)].order != 0 && pages_[size_t(first)].page != nullptr) {
        placePage(0);
        pages_[size_t(first)].page->ShowWindow(SW_SHOW);
    }
}

// Each tab carries the order of its record (orders are distinct), so a record without a tab
// never shifts which page a later tab shows.
int CQuadralynxManagerDlg::insertTab(int index, size_t record) {
    CTabCtrl* tabs = tabControl();
    // The order is stored on the position the control reports, not on the one asked for. A
    // negative result means no tab was made and is passed on to the caller.
    int at = tabs->InsertItem(index, pages_[record].pageName.toLocal8Bit().constData());
    if (at >= 0)
        tabs->tabs()->setTabData(at, pages_[record].order);
    return at;
}

// Looks the record up afresh on every call, so the answer stays right after tabs are added or
// removed. The index is good only as long as pages_ is not reordered or shortened.
int CQuadralynxManagerDlg::recordOfTab(int tab) const {
    CTabCtrl* tabs = tabControl();
    if (tab < 0 || tab >= tabs->GetItemCount())
        return -1;
    const int order = tabs->tabs()->tabData(tab).toInt();
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].order == order)
            return int(i);
    }
    return -1;
}

void CQuadralynxManagerDlg::placePage(int tab) {
    const int record = recordOfTab(tab);
    if (record < 0 || pages_[size_t(record)].page == nullptr)
        return;
    CTabCtrl* tabs = tabControl();
    CRect client;
    tabs->GetClientRect(&client);
    CRect item;
    tabs->GetItemRect(tab, &item);
    // The rows of tabs take a strip off one side, and a margin of 4 is kept all round. With a 760
    // by 500 client area and one row 30 high on top, t is 30 and the page gets position (4, 34)
    // and size 752 by 462. With tabs at the bottom y is 4 and the size is the same.
    const int rows = tabs->GetRowCount();
    const DWORD style = tabs->GetStyle();
    const int w = client.Width();
    const int h = client.Height();
    CRect place;
    if (style & TCS_VERTICAL) {
        const int t = rows * item.Width();
        const int x = (style & TCS_RIGHT) ? 4 : t + 4;
        place = CRect(CPoint(x, 4), CSize(w - t - 8, h - 8));
    } else {
        const int t = rows * item.Height();
        const int y = (style & TCS_BOTTOM) ? 4 : t + 4;
        place = CRect(CPoint(4, y), CSize(w - 8, h - t - 8));
    }
    CDialog* page = pages_[size_t(record)].page;
    // Client coordinates of the tab control, on the dialog the page belongs to.
    const QPoint origin = tabs->widget()->mapTo(widget(), QPoint(0, 0));
    place.OffsetRect(origin.x(), origin.y());
    page->MoveWindow(place);
    // Page and tab control are siblings on the dialog, so the page must be raised to lie on top.
    page->widget()->raise();
    ::SendMessage(page->m_hWnd, WM_CHILDACTIVATE, 0, 0);
}

void CQuadralynxManagerDlg::OnTabChanging(NMHDR*, LRESULT* result) {
    // The selection has not moved yet, so this is still the page being left. The zero result lets
    // the change go ahead.
    const int record = recordOfTab(tabControl()->GetCurSel());
    if (record >= 0 && pages_[size_t(record)].page != nullptr)
        pages_[size_t(record)].page->ShowWindow(SW_HIDE);
    *result = 0;
}

void CQuadralynxManagerDlg::OnTabChange(NMHDR*, LRESULT* result) {
    const int tab = tabControl()->GetCurSel();
    const int record = recordOfTab(tab);
    if (record >= 0 && pages_[size_t(record)].page != nullptr) {
        placePage(tab);
        pages_[size_t(record)].page->ShowWindow(SW_SHOW);
    }
    *result = 0;
}

// Sends synchronously to every page, those without a tab included. The original parameters are not
// passed on; the pages receive zeros.
LRESULT CQuadralynxManagerDlg::OnRelay(UINT message) {
    for (QxOptionsPageRecord& r : pages_) {
        if (r.page != nullptr)
            ::SendMessage(r.page->m_hWnd, message, 0, 0);
    }
    return 0;
}

LRESULT CQuadralynxManagerDlg::OnSystemReset(WPARAM, LPARAM) {
    return OnRelay(UWM_ZARN_SYSTEM_RESET);
}
LRESULT CQuadralynxManagerDlg::OnSystemStatusChange(WPARAM, LPARAM) {
    return OnRelay(UWM_ZARN_SYSTEM_STATUS_CHANGE);
}
LRESULT CQuadralynxManagerDlg::OnUpdateFpgaList(WPARAM, LPARAM) {
    return OnRelay(UWM_ZARN_UPDATE_FPGA_LIST);
}

// Nonzero adds the remote page's tab, zero removes it. The page itself is neither created nor
// freed here, so the tab can come and go repeatedly.
LRESULT CQuadralynxManagerDlg::OnEnableRemote(WPARAM enable, LPARAM) {
    CTabCtrl* tabs = tabControl();
    if (enable != 0) {
        auto remote = std::find_if(pages_.begin(), pages_.end(), [](const QxOptionsPageRecord& r) {
            return r.page != nullptr && r.pageName == kRemotePageTitle;
        });
        if (remote == pages_.end())
            return 0;
        // A second enable does not add a second tab for the same page.
        bool hasTab = false;
        for (int t = 0; t < tabs->GetItemCount(); ++t)
            hasTab = hasTab || recordOfTab(t) == int(remote - pages_.begin());
        if (!hasTab)
            insertTab(remote->order, size_t(remote - pages_.begin()));
    } else {
        for (int t = 0; t < tabs->GetItemCount(); ++t) {
            QString title = QString::fromLocal8Bit(tabs->GetItemText(t).substr(0, 259));
            if (title.compare(kRemotePageTitle, Qt::CaseInsensitive) != 0)
                continue;
            const bool wasShown = tabs->GetCurSel() == t;
            // Both values are read before DeleteItem, after which position t may belong to another
            // tab.
            const int record = recordOfTab(t);
            tabs->DeleteItem(t);
            // The removed tab's page goes with it; the tab now selected shows its own.
            if (wasShown) {
                if (record >= 0 && pages_[size_t(record)].page != nullptr)
                    pages_[size_t(record)].page->ShowWindow(SW_HIDE);
                const int now = tabs->GetCurSel();
                const int shown = recordOfTab(now);
                if (shown >= 0 && pages_[size_t(shown)].page != nullptr) {
                    placePage(now);
                    pages_[size_t(shown)].page->ShowWindow(SW_SHOW);
                }
            }
            break;
        }
    }
    // The resource manager page is redrawn after either change, even if no tab was added or
    // removed. Enabling without a remote page returns earlier and skips this.
    for (QxOptionsPageRecord& r : pages_) {
        if (r.page != nullptr && r.pageName == kResourceManagerTitle)
            r.page->Invalidate(TRUE);
    }
    return 0;
}

// Asks the library again instead of using the stored title. The record must have a page, which
// guarantees that nameEntry is set.
QString CQuadralynxManagerDlg::pageNameOf(const QxOptionsPageRecord& record) const {
    QString name;
    record.nameEntry(&name);
    return name;
}

void CQuadralynxManagerDlg::OnOK() {
    // With no page there is nothing to ask or free, so the dialog closes at once.
    if (!pagesLoaded_) {
        EndDialog(IDOK);
        return;
    }
    for (size_t i = 0; i < pages_.size(); ++i) {
        QxOptionsPageRecord& r = pages_[i];
        // A nonzero answer means the page has pending operations. Pages are asked in pages_ order,
        // hidden and tabless ones too.
        if (r.page == nullptr || ::SendMessage(r.page->m_hWnd, UWM_ZARN_APPLY, 0, 0) == 0)
            continue;
        QByteArray name = pageNameOf(r).toLocal8Bit();
        char text[512];
        std::snprintf(text, sizeof text, kPendingQuestion, name.constData());
        // Any answer but Yes moves on to the next page. Yes keeps the dialog open with every page
        // intact, and the next OK asks them all from the start.
        if (MessageBox(text, "Warning", MB_YESNO | MB_ICONWARNING) != IDYES)
            continue;
        CTabCtrl* tabs = tabControl();
        for (int t = 0; t < tabs->GetItemCount(); ++t) {
            if (recordOfTab(t) == int(i)) {
                tabs->SetCurFocus(t);
                break;
            }
        }
        return;
    }
    tellAndFreePages(IDOK);
    EndDialog(IDOK);
}

void CQuadralynxManagerDlg::OnCancel() {
    // Cancel asks no page about pending work.
    tellAndFreePages(IDCANCEL);
    EndDialog(IDCANCEL);
}

// Command 0 frees without telling (the dialog went away without OK or Cancel).
void CQuadralynxManagerDlg::tellAndFreePages(int command) {
    if (command != 0) {
        // All pages are told before the first is freed, so a message relayed while one handles the
        // command still finds the others alive.
        for (QxOptionsPageRecord& r : pages_) {
            if (r.page != nullptr)
                ::SendMessage(r.page->m_hWnd, WM_COMMAND, WPARAM(command), 0);
        }
    }
    for (QxOptionsPageRecord& r : pages_) {
        if (r.page != nullptr && r.freeEntry != nullptr)
            r.freeEntry(r.page);
        // The relays and tab handlers test this pointer, so clearing it keeps them off a freed
        // page. The module stays loaded until the destructor.
        r.page = nullptr;
    }
    pagesFreed_ = true;
}

void CQuadralynxManagerDlg::OnPaint() {
    CDialog::OnPaint();
}
