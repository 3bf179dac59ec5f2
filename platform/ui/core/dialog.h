#pragma once
// Dialogs from templates written in code: the ids, texts and styles of the controls are
// fixed by the template, the layout is left to Qt (controls flow top to bottom, runs of push
// buttons share a row, a label followed by its field share a row, and so does a caption
// ending in ':' with the static value after it; a group box frames the controls that follow
// it up to the next group box or the OK and Cancel buttons). Modal dialogs run a loop
// that keeps dispatching; modeless ones live until destroyed; a dialog with WS_CHILD is a
// page placed inside another window.

#include "platform/ui/core/wnd.h"

#include <string>
#include <vector>

// Control classes as templates name them.
inline constexpr const char* kButtonClass = "Button";
inline constexpr const char* kEditClass = "Edit";
inline constexpr const char* kStaticClass = "Static";
inline constexpr const char* kComboBoxClass = "ComboBox";
inline constexpr const char* kListBoxClass = "ListBox";
inline constexpr const char* kListViewClass = "SysListView32";
inline constexpr const char* kTreeViewClass = "SysTreeView32";
inline constexpr const char* kTabControlClass = "SysTabControl32";
inline constexpr const char* kProgressClass = "msctls_progress32";
inline constexpr const char* kUpDownClass = "msctls_updown32";
inline constexpr const char* kIpAddressClass = "SysIPAddress32";
inline constexpr const char* kScrollBarClass = "ScrollBar";
inline constexpr const char* kTrackBarClass = "msctls_trackbar32";
inline constexpr const char* kDateTimePickerClass = "SysDateTimePick32";

struct ControlTemplate {
    std::string kind;
    UINT id = 0;
    std::string text;
    DWORD style = WS_VISIBLE | WS_TABSTOP;

    static ControlTemplate make(const char* kind, UINT id, std::string text, DWORD style) {
        return {kind, id, std::move(text), style | WS_VISIBLE};
    }
    static ControlTemplate pushButton(UINT id, std::string text, bool isDefault = false) {
        return make(kButtonClass, id, std::move(text),
                    isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    }
    static ControlTemplate checkBox(UINT id, std::string text) {
        return make(kButtonClass, id, std::move(text), BS_AUTOCHECKBOX);
    }
    // `first` starts a new group of radio buttons.
    static ControlTemplate radioButton(UINT id, std::string text, bool first = false) {
        return make(kButtonClass, id, std::move(text), BS_AUTORADIOBUTTON | (first ? WS_GROUP : 0));
    }
    static ControlTemplate groupBox(UINT id, std::string text) {
        return make(kButtonClass, id, std::move(text), BS_GROUPBOX);
    }
    static ControlTemplate label(UINT id, std::string text) {
        return make(kStaticClass, id, std::move(text), SS_LEFT);
    }
    static ControlTemplate edit(UINT id, DWORD style = 0) {
        return make(kEditClass, id, "", style);
    }
    static ControlTemplate comboBox(UINT id, DWORD style = CBS_DROPDOWNLIST) {
        return make(kComboBoxClass, id, "", style);
    }
    static ControlTemplate listBox(UINT id, DWORD style = LBS_NOTIFY) {
        return make(kListBoxClass, id, "", style);
    }
    static ControlTemplate listView(UINT id, DWORD style = LVS_REPORT) {
        return make(kListViewClass, id, "", style);
    }
    static ControlTemplate treeView(UINT id) { return make(kTreeViewClass, id, "", 0); }
    static ControlTemplate tabControl(UINT id, DWORD style = 0) {
        return make(kTabControlClass, id, "", style);
    }
    static ControlTemplate progress(UINT id) { return make(kProgressClass, id, "", 0); }
    static ControlTemplate upDown(UINT id) { return make(kUpDownClass, id, "", 0); }
    static ControlTemplate ipAddress(UINT id) { return make(kIpAddressClass, id, "", 0); }
    // A time field shown in `format` ("HH 'h' mm 'm' s 's'").
    static ControlTemplate dateTimePicker(UINT id, std::string format) {
        return make(kDateTimePickerClass, id, std::move(format), 0);
    }
    // Horizontal unless `style` has TBS_VERT (2).
    static ControlTemplate trackBar(UINT id, DWORD style = 0) {
        return make(kTrackBarClass, id, "", style);
    }
    // Horizontal unless `style` has SBS_VERT (1).
    static ControlTemplate scrollBar(UINT id, DWORD style = 0) {
        return make(kScrollBarClass, id, "", style);
    }
};

struct DialogTemplate {
    std::string caption;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    std::vector<ControlTemplate> controls;
    int width = 0; // a minimum size in pixels; 0 lets the layout decide
    int height = 0;
};

using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
    CDialog(const char* templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; the answer is what EndDialog was given (-1 when the template
    // is missing).
    virtual intptr_t DoModal();
    // Creates the dialog modeless (or as a page, with a WS_CHILD template) inside `parent`.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL Create(const char* templateName, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

    // The module whose resources hold the template (the resource search order otherwise).
    void setResourceModule(HINSTANCE module) { module_ = module; }
    void setDialogProcedure(DLGPROC proc, LPARAM initParam) {
        dialogProc_ = proc;
        initParam_ = initParam;
    }
    bool isModal() const { return modal_; }
    // The id of the template the dialog was made from (0 for a named one).
    UINT templateId() const { return templateId_; }
    void GotoDlgCtrl(CWnd* control);
    void NextDlgCtrl() const;

    // Builds the window and its controls from `tmpl` under `parent` (no WM_INITDIALOG).
    BOOL createFromTemplate(const DialogTemplate& tmpl, CWnd* parent);

protected:
    // The template the dialog is made from: by default the one its id or name finds.
    virtual const DialogTemplate* findTemplate() const;

    UINT templateId_ = 0;
    std::string templateName_;
    CWnd* parentWnd_ = nullptr;

private:
    LRESULT callDialogProc(UINT msg, WPARAM w, LPARAM l, bool& handled);
    HINSTANCE module_ = nullptr;
    DLGPROC dialogProc_ = nullptr;
    LPARAM initParam_ = 0;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = 0;
    std::vector<std::unique_ptr<CWnd>> controls_;
};

// The flat dialog functions, for dialog procedures.
intptr_t DialogBoxParam(HINSTANCE module, const char* name, HWND parent, DLGPROC proc,
                        LPARAM param);
inline intptr_t DialogBox(HINSTANCE module, const char* name, HWND parent, DLGPROC proc) {
    return DialogBoxParam(module, name, parent, proc, 0);
}
HWND CreateDialogParam(HINSTANCE module, const char* name, HWND parent, DLGPROC proc, LPARAM param);
inline HWND CreateDialog(HINSTANCE module, const char* name, HWND parent, DLGPROC proc) {
    return CreateDialogParam(module, name, parent, proc, 0);
}
BOOL EndDialog(HWND dialog, intptr_t result);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
