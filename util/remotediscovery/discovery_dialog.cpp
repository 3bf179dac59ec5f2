/*
 * Builds the search window and its about box, and registers the templates, menu text and icon both
 * of them look up by id. Opening the window runs one search from OnInitDialog, and the Refresh
 * button runs the same OnRefresh again: discovered addresses go to identification one after
 * another, and the answers become rows of the list. A double-click reads the address back from the
 * selected row. The about item travels as a WM_SYSCOMMAND message from the context menu to
 * OnSysCommand, which runs the about box. Registration must come before either dialog is created.
 */
#include "util/remotediscovery/discovery_dialog.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/version/version.h"
#include "util/remotediscovery/excluded_addresses.h"
#include "util/remotediscovery/identification.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QStyle>
#include <QTreeView>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zarn::remotediscovery {
namespace {

constexpr const char* kProgramName = "ZarnRemoteDiscovery";
constexpr size_t kIdentificationCapacity = 200;

// The position in kColumns is the column index: OnRefresh writes the address to column 0 and the
// four identification fields to 1 to 4, and OnDoubleClick reads column 0, so a reordering must
// change all three.
struct Column {
    const char* heading;
    int width;
};
constexpr Column kColumns[] = {
    {"IP Address", 80}, {"Manufacturer", 160}, {"Model", 80}, {"Serial #", 120}, {"Version", 80}};

bool isDottedIpv4(const std::string& address) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// The error_code overload keeps an unreadable link from throwing; the caller then gets an empty
// path.
std::string programPath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// The first translation's string `key` of the program's version record, or "".
std::string versionString(const char* key) {
    const auto record = zarn::version::readVersionRecord(std::filesystem::path(programPath()));
    if (!record)
        return {};
    const auto translations = record->translations();
    if (translations.empty())
        return {};
    const auto value = record->string(translations.front(), key);
    return value ? std::string(*value) : std::string();
}

// The window menu of a Windows dialog has no counterpart here: the dialog's own context menu
// carries its item and sends the same system command.
class WindowMenu : public QObject {
public:
    // Making the dialog's widget the QObject parent lets Qt delete this filter along with it, so
    // the plain new in OnInitDialog needs no matching delete. The owner is borrowed, not owned.
    WindowMenu(QWidget* dialog, CWnd* owner) : QObject(dialog), owner_(owner) {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu)
            return false;
        QMenu menu;
        const std::string about = LoadStringResource(IDS_ABOUTBOX);
        menu.addAction(QString::fromStdString(about),
                       [this] { owner_->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0); });
        // exec blocks until the menu closes, so the menu can live on the stack. Returning true
        // afterwards stops the event from reaching the dialog's own handling.
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    CWnd* owner_;
};

} // namespace

void registerDiscoveryResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_ABOUTBOX, "&About ZarnRemoteDiscovery...");
    // The icon is taken from the application's style, which is why the application object has to
    // exist first.
    r.addIcon(IDR_MAINFRAME, QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
    r.addDialog(IDD_ZARNREMOTEDISCOVERY_DIALOG,
                DialogTemplate{kProgramName,
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                   WS_MAXIMIZEBOX,
                               {ControlTemplate::listView(IDC_INSTRUMENT_LIST, LVS_REPORT),
                                ControlTemplate::pushButton(IDC_REFRESH, "Refresh")},
                               560,
                               320});
    // The empty labels are placeholders that CAboutDlg::OnInitDialog fills in when the box opens.
    r.addDialog(IDD_ABOUTBOX, DialogTemplate{"About ZarnRemoteDiscovery",
                                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                             {ControlTemplate::label(IDC_ABOUT_ICON, ""),
                                              ControlTemplate::label(IDC_ABOUT_NAME, kProgramName),
                                              ControlTemplate::label(IDC_ABOUT_DESCRIPTION, ""),
                                              ControlTemplate::label(IDC_ABOUT_LEGAL, ""),
                                              ControlTemplate::pushButton(IDOK, "OK", true)},
                                             0,
                                             0});
}

std::string versionTextOf(const std::string& path) {
    const auto record = zarn::version::readVersionRecord(std::filesystem::path(path));
    if (!record)
        return "Unknown";
    const VS_FIXEDFILEINFO f = record->fixed();
    char text[64];
    // Each 32-bit half holds two 16-bit numbers, high word first: MS 0x00010002 with LS 0x00030004
    // gives "1.02.03 (4)". Four numbers of at most five digits and the punctuation need 25
    // characters, well inside the buffer.
    std::snprintf(text, sizeof text, "%d.%02d.%02d (%d)", int(f.dwFileVersionMS >> 16),
                  int(f.dwFileVersionMS & 0xFFFF), int(f.dwFileVersionLS >> 16),
                  int(f.dwFileVersionLS & 0xFFFF));
    return text;
}

} // namespace zarn::remotediscovery

using namespace zarn::remotediscovery;

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* icon = dynamic_cast<QLabel*>(GetDlgItem(IDC_ABOUT_ICON)->widget())) {
        if (const QIcon* image = IconFromHandle(LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME))))
            icon->setPixmap(image->pixmap(32, 32));
    }
    const std::string name =
        std::string("ZarnRemoteDiscovery") + "\nVersion: " + versionTextOf(programPath());
    SetDlgItemText(IDC_ABOUT_NAME, name.c_str());
    // The full stop is appended here whatever the record holds, so a program without a description
    // shows a lone ".".
    SetDlgItemText(IDC_ABOUT_DESCRIPTION, (versionString("FileDescription") + ".").c_str());
    SetDlgItemText(IDC_ABOUT_LEGAL, versionString("LegalCopyright").c_str());
    // The texts came after the template's layout: the box grows to show them whole.
    for (UINT id : {IDC_ABOUT_NAME, IDC_ABOUT_DESCRIPTION, IDC_ABOUT_LEGAL})
        GetDlgItem(id)->widget()->adjustSize();
    // The box is sized after its labels, because its own size follows from theirs.
    widget()->adjustSize();
    return TRUE;
}

CZarnRemoteDiscoveryDlg::CZarnRemoteDiscoveryDlg(CWnd* parent)
    : CDialog(IDD_ZARNREMOTEDISCOVERY_DIALOG, parent) {
    onControl(BN_CLICKED, IDC_REFRESH, &CZarnRemoteDiscoveryDlg::OnRefresh);
    onNotify(NM_DBLCLK, IDC_INSTRUMENT_LIST, &CZarnRemoteDiscoveryDlg::OnDoubleClick);
    onMessage(WM_SYSCOMMAND, &CZarnRemoteDiscoveryDlg::OnSysCommand);
}

// The cast is unchecked and relies on the template declaring IDC_INSTRUMENT_LIST as a list view.
CListCtrl* CZarnRemoteDiscoveryDlg::list() const {
    return static_cast<CListCtrl*>(GetDlgItem(IDC_INSTRUMENT_LIST));
}

BOOL CZarnRemoteDiscoveryDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    new WindowMenu(widget(), this);
    const HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);

    CListCtrl* instruments = list();
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        instruments->InsertColumn(c, kColumns[c].heading, LVCFMT_LEFT, kColumns[c].width);
    QTreeView* view = instruments->view();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAccessibleName("Instruments");

    // The search runs inside dialog creation, so Create does not return until discovery and all
    // identifications are finished. The columns must already exist, as the rows fill them.
    OnRefresh();

    // The controls keep the places the layout rule gives them, not the template's flow.
    delete widget()->layout();
    RECT client;
    GetClientRect(&client);
    // Sizes that arrived while the template's layout was still in place were ignored by OnSize, so
    // the first placement is made by hand.
    layOut(client.right - client.left, client.bottom - client.top);
    return TRUE;
}

void CZarnRemoteDiscoveryDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // As long as a Qt layout is attached it positions the controls itself; layOut takes over once
    // OnInitDialog has deleted it.
    if (widget() != nullptr && widget()->layout() == nullptr)
        layOut(cx, cy);
}

void CZarnRemoteDiscoveryDlg::layOut(int width, int height) {
    CWnd* instruments = GetDlgItem(IDC_INSTRUMENT_LIST);
    CWnd* refresh = GetDlgItem(IDC_REFRESH);
    if (instruments == nullptr || refresh == nullptr)
        return;
    // For a client area of 560 by 320 the list takes 550 by 270 and ends at y 275. The button
    // starts at y 285, and its right edge stops at x 550.
    instruments->MoveWindow(5, 5, width - 10, height - 50);
    RECT button;
    refresh->GetWindowRect(&button);
    // GetWindowRect gives screen coordinates, so just the differences are used; the button keeps
    // its size and only moves.
    const int buttonWidth = button.right - button.left;
    const int buttonHeight = button.bottom - button.top;
    refresh->MoveWindow(width - buttonWidth - 10, height - 35, buttonWidth, buttonHeight);
}

void CZarnRemoteDiscoveryDlg::OnRefresh() {
    CListCtrl* instruments = list();
    // Clearing comes first, so a failed search leaves an empty list rather than the earlier rows.
    instruments->DeleteAllItems();
    std::vector<zarn::remote::DiscoveredInstrument> found;
    int error = 0;
    if (zarn::remotediscovery::DiscoverInstruments(found, error, timing_) < 0) {
        char text[256];
        std::snprintf(text, sizeof text, "Socket Error: %s", std::strerror(error));
        zarn::ui::messageBox(widget(), text, "ZarnRemoteDiscovery", MB_OK);
        return;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        char answer[kIdentificationCapacity] = {};
        // An instrument that replied to discovery but gives no identification gets no row. The
        // calls run in sequence on this thread, so several silent instruments add up their waits.
        if (zarn::remote::IdentifyInstrument(found[i].address.c_str(), found[i].port, answer,
                                             sizeof answer, callLimitSeconds_) != 1)
            continue;
        const IdentificationFields fields = splitIdentification(answer);
        // Skipped instruments put i ahead of the row count, so the smaller of the two is used: if
        // the instrument at index 1 fails, the one at index 2 is inserted at row 1. The texts
        // below go to the row InsertItem returns.
        const int row = instruments->InsertItem(std::min(int(i), instruments->GetItemCount()),
                                                found[i].address.c_str());
        instruments->SetItemText(row, 1, fields.manufacturer.c_str());
        instruments->SetItemText(row, 2, fields.model.c_str());
        instruments->SetItemText(row, 3, fields.serial.c_str());
        instruments->SetItemText(row, 4, fields.version.c_str());
    }
}

void CZarnRemoteDiscoveryDlg::OnDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    // Starting from -1 finds the first selected row; with no selection the answer is -1 and the
    // double-click does nothing.
    const int row = list()->GetNextItem(-1, LVNI_SELECTED);
    if (row < 0)
        return;
    // The address goes into a URL, so only a dotted IPv4 address is opened.
    const std::string address = list()->GetItemText(row, 0);
    if (!isDottedIpv4(address))
        return;
    zarn::ui::shellOpen(widget(), QString::fromStdString("http://" + address + "/"));
}

LRESULT CZarnRemoteDiscoveryDlg::OnSysCommand(WPARAM command, LPARAM) {
    // Windows uses the low four bits of a system command internally, so they are masked off:
    // 0x0012 still matches 0x0010. This needs IDM_ABOUTBOX to keep those bits zero.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return 0;
    }
    // Other system commands, such as closing or moving the window, go on to the default handling.
    return Default();
}
