/*
 * Turns a typed error code into its text in a modeless dialog. registerLookupResources has to run
 * before either dialog is created, because their templates, strings and icon come from the
 * module's resource table. The constructor binds the buttons and commands to their handlers. A
 * lookup goes from the edit box through parseCode and codeToLookUp to the bound text call, or to
 * the header search when there is none, and ends in the result label. The about box is a second
 * modeless dialog owned by the main one, and destroying the main window ends the message loop.
 */
#include "util/errorlookup/lookup_dialog.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/version/version.h"
#include "util/errorlookup/error_lookup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace zarn::errorlookup {
namespace {

// Size of the buffer handed to the text call, terminator included, so at most 259 characters of a
// text are shown.
constexpr size_t kTextCapacity = 260;

std::string programPath() {
    // The error_code overload keeps an unreadable link from throwing; the result is then an empty
    // path.
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// "%d.%02d.%02d (%d)" of the program's own version record, or "Unknown".
std::string versionText() {
    const auto record = zarn::version::readVersionRecord(std::filesystem::path(programPath()));
    if (!record)
        return "Unknown";
    const VS_FIXEDFILEINFO f = record->fixed();
    char text[64];
    // Each 32-bit word holds two parts: dwFileVersionMS 0x00020005 with dwFileVersionLS 0x00010007
    // gives "2.05.01 (7)".
    std::snprintf(text, sizeof text, "%d.%02d.%02d (%d)", int(f.dwFileVersionMS >> 16),
                  int(f.dwFileVersionMS & 0xFFFF), int(f.dwFileVersionLS >> 16),
                  int(f.dwFileVersionLS & 0xFFFF));
    return text;
}

// Looks only at the record's first translation. A missing record, translation or key gives an
// empty string, so the about box can use the result unchecked.
std::string versionString(const char* key) {
    const auto record = zarn::version::readVersionRecord(std::filesystem::path(programPath()));
    if (!record || record->translations().empty())
        return {};
    const auto value = record->string(record->translations().front(), key);
    return value ? std::string(*value) : std::string();
}

// The window menu of a Windows dialog has no counterpart here: the dialog's context menu
// carries the about item and sends the same system command.
class WindowMenu : public QObject {
public:
    // As a child of the dialog's widget the filter is deleted together with it, so the bare new in
    // OnInitDialog needs no delete.
    WindowMenu(QWidget* dialog, CWnd* owner) : QObject(dialog), owner_(owner) {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu)
            return false;
        QMenu menu;
        menu.addAction("About...", [this] { owner_->SendMessage(WM_SYSCOMMAND, IDM_ABOUT, 0); });
        // exec returns only after the menu has closed, so a menu on the stack lives long enough
        // for its action to run.
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    CWnd* owner_;
};

void showCreateFailure(QWidget* parent) {
    char text[64];
    std::snprintf(text, sizeof text, "Error x%x", unsigned(errno));
    zarn::ui::messageBox(parent, text, "CreateDialog", MB_OK | MB_ICONWARNING);
}

} // namespace

void registerLookupResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_APP_NAME, "QxErrorLookup");
    r.addString(IDS_HELP,
                "Enter an error code in the edit box and click on 'Look Up' to display the "
                "associated error string. If the 'Add minus box' is checked, a minus sign is "
                "added to positive error codes.");
    r.addString(IDS_NO_FOLDERS, "Could not find ZarnDir or GardelWDF directories");
    // The icon comes from the application's style, so the QApplication must exist before this
    // function is called.
    r.addIcon(IDI_ERRORLOOKUP, QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    using T = ControlTemplate;
    r.addDialog(
        IDD_ERRORLOOKUP,
        DialogTemplate{"QxErrorLookup",
                       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                       {T::label(0, "Value:"), T::edit(IDC_CODE),
                        T::checkBox(IDC_ADD_MINUS, " Add minus"), T::label(0, "Error Message"),
                        T::label(IDC_RESULT, ""), T::pushButton(IDC_LOOK_UP, "Look Up", true),
                        T::pushButton(IDC_CLOSE, "Close"), T::pushButton(IDC_HELP_BUTTON, "Help")},
                       420,
                       0});
    r.addDialog(IDD_ABOUT,
                DialogTemplate{"About QxErrorLookup",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                               {T::label(IDC_ABOUT_NAME, ""), T::label(IDC_ABOUT_DESCRIPTION, ""),
                                T::label(IDC_ABOUT_LEGAL, ""), T::pushButton(IDOK, "OK", true)},
                               0,
                               0});
}

} // namespace zarn::errorlookup

using namespace zarn::errorlookup;

BOOL CLookupAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDI_ERRORLOOKUP));
    SetIcon(icon, TRUE);
    const std::string name = LoadStringResource(IDS_APP_NAME) + "\n" + versionText();
    SetDlgItemText(IDC_ABOUT_NAME, name.c_str());
    SetDlgItemText(IDC_ABOUT_DESCRIPTION, (versionString("FileDescription") + ".").c_str());
    SetDlgItemText(IDC_ABOUT_LEGAL, versionString("LegalCopyright").c_str());
    // The template creates these labels empty, so each is resized to its new text before the
    // dialog is resized around them.
    for (UINT id : {IDC_ABOUT_NAME, IDC_ABOUT_DESCRIPTION, IDC_ABOUT_LEGAL})
        GetDlgItem(id)->widget()->adjustSize();
    widget()->adjustSize();
    return TRUE;
}

CErrorLookupDlg::CErrorLookupDlg(ErrorStringCall errorString)
    : CDialog(IDD_ERRORLOOKUP), errorString_(errorString) {
    onControl(BN_CLICKED, IDC_LOOK_UP, &CErrorLookupDlg::OnLookUp);
    onControl(BN_CLICKED, IDC_HELP_BUTTON, &CErrorLookupDlg::OnHelp);
    onControl(BN_CLICKED, IDC_CLOSE, &CErrorLookupDlg::OnCloseButton);
    onMessage(WM_SYSCOMMAND, &CErrorLookupDlg::OnSysCommand);
    // The window menu's item also arrives as a plain command (from the automation channel).
    onCommand(IDM_ABOUT, &CErrorLookupDlg::OnAbout);
}

// Closes the about window while its object still exists; about_ itself is released afterwards with
// the other members.
CErrorLookupDlg::~CErrorLookupDlg() {
    if (about_ && about_->isOpen())
        about_->DestroyWindow();
}

BOOL CErrorLookupDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDI_ERRORLOOKUP));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    new WindowMenu(widget(), this);
    // Long texts (the help) wrap inside the dialog's width instead of widening it.
    if (auto* result = qobject_cast<QLabel*>(GetDlgItem(IDC_RESULT)->widget())) {
        result->setWordWrap(true);
        result->setMinimumHeight(3 * result->fontMetrics().height());
    }
    SetDlgItemText(IDC_RESULT, "");
    CheckDlgButton(IDC_ADD_MINUS, BST_CHECKED);
    // The focus is placed by hand, and FALSE tells the dialog code not to move it to the default
    // control.
    GotoDlgCtrl(GetDlgItem(IDC_CODE));
    return FALSE;
}

void CErrorLookupDlg::OnDestroy() {
    CDialog::OnDestroy();
    PostQuitMessage(0);
}

void CErrorLookupDlg::OnLookUp() {
    SetDlgItemText(IDC_RESULT, "");
    const std::optional<int32_t> typed = parseCode(GetDlgItemText(IDC_CODE));
    if (!typed) {
        SetDlgItemText(IDC_RESULT, "Could not translate error code");
        return;
    }
    // With the box checked, 5 is looked up as -5, while 0 and codes typed with a minus stay as
    // they are.
    const int32_t code = codeToLookUp(*typed, IsDlgButtonChecked(IDC_ADD_MINUS) == BST_CHECKED);
    std::string result;
    if (errorString_ != nullptr) {
        char text[kTextCapacity] = {};
        // The call's return value is not used. The zeroed buffer gives an empty text if nothing is
        // written, and the forced last zero keeps the copy into result inside the buffer however
        // long the text is.
        errorString_(code, text, int32_t(sizeof text));
        text[sizeof text - 1] = '\0';
        result = text;
    } else {
        // The return value can be dropped because a failed search leaves its message in result
        // too.
        FindErrorHeader(code, result);
    }
    SetDlgItemText(IDC_RESULT, result.c_str());
}

void CErrorLookupDlg::OnHelp() {
    SetDlgItemText(IDC_RESULT, "");
    SetDlgItemText(IDC_RESULT, LoadStringResource(IDS_HELP).c_str());
}

LRESULT CErrorLookupDlg::OnSysCommand(WPARAM command, LPARAM) {
    // The system uses the low four bits of a system command itself, so they are masked off:
    // IDM_ABOUT is 0x70, and 0x70 to 0x7F all match. Other commands, such as moving or closing the
    // window, keep their default handling.
    if ((command & 0xFFF0) != IDM_ABOUT)
        return Default();
    OnAbout();
    return 0;
}

void CErrorLookupDlg::OnAbout() {
    // A second "About..." brings the open box forward.
    if (about_ && about_->isOpen()) {
        about_->SetForegroundWindow();
        return;
    }
    // Reached only when no about window is open, so replacing the old object cannot pull one away.
    // If open() fails, isOpen() stays false and the next request tries again.
    about_ = std::make_unique<CLookupAboutDlg>();
    if (!about_->open())
        showCreateFailure(widget());
}
