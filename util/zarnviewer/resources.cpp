/*
 * Fills one module's resource table in code with the texts, menus, shortcut keys and dialog
 * layouts that the windows look up by id. The ids are the contract: menu items and accelerators
 * share command ids, and the form's control ids are those CMainView binds its handlers to.
 * Registration has to come before a window is created from one of these templates.
 */
#include "util/zarnviewer/resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "util/zarnviewer/customize_dialog.h"
#include "util/zarnviewer/zarnviewer_ids.h"

namespace zarn::zarnviewer {

void registerZarnViewerResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    r.addString(IDS_OLE_INIT_FAILED,
                "OLE initialization failed.  Make sure that the OLE libraries are the correct "
                "version.");
    // The fields of an MFC document string have fixed places: window title, document name,
    // new-file name, filter name, filter extension, registry type id and registry type name. An
    // empty field must keep its newline, or the later ones move up.
    r.addString(IDR_MAINFRAME,
                "ZarnViewer\n\nZarnViewer\n\n\nZarnViewer.Document\nZarnViewer.Document");
    r.addString(IDS_APP_NAME, "ZarnViewer");
    r.addString(IDS_TOOLBAR_STANDARD, "Standard");
    r.addString(IDS_TOOLBAR_CUSTOMIZE, "Customize...");
    r.addString(IDS_EDIT_MENU, "Edit");
    r.addString(ID_VIEW_CUSTOMIZE, "Customize...");
    r.addString(ID_INDICATOR_CAPS, "CAP");
    r.addString(ID_INDICATOR_NUM, "NUM");
    r.addString(ID_INDICATOR_SCRL, "SCRL");

    using M = MenuItemTemplate;
    std::vector<M> looks;
    // Ids 210 to 214 become Style 1 to Style 5, as 210 - 209 is 1; the submenu after them goes on
    // with 215 to 218.
    for (UINT id = 210; id <= 214; ++id)
        looks.push_back(M::item("Style " + std::to_string(id - 209), id));
    looks.push_back(
        M::submenu("Style 6", {M::item("&Blue Style", 215), M::item("B&lack Style", 216),
                               M::item("&Silver Style", 217), M::item("&Aqua Style", 218)}));
    // The recent files take ten places; the entries the list lacks are hidden.
    std::vector<M> fileMenu{M::item("&Open...\tCtrl+O", ID_FILE_OPEN), M::separator()};
    for (UINT n = 0; n < kRecentFiles; ++n)
        fileMenu.push_back(M::item("Recent File", ID_FILE_MRU_FILE1 + n));
    fileMenu.push_back(M::separator());
    fileMenu.push_back(M::item("E&xit", ID_APP_EXIT));
    // The text after a tab only displays a shortcut; the key itself works through the accelerators
    // below, so a change to one needs the other.
    r.addMenu(IDR_MAINFRAME,
              {M::submenu("&File", fileMenu),
               M::submenu("&Edit", {M::item("&Undo\tCtrl+Z", ID_EDIT_UNDO), M::separator(),
                                    M::item("Cu&t\tCtrl+X", ID_EDIT_CUT),
                                    M::item("&Copy\tCtrl+C", ID_EDIT_COPY),
                                    M::item("&Paste\tCtrl+V", ID_EDIT_PASTE)}),
               M::submenu("&View", {M::submenu("&Toolbars and Docking Windows",
                                               {M::item("&Standard", ID_VIEW_TOOLBAR),
                                                M::item("Source Data", ID_VIEW_SOURCE_DATA),
                                                M::item("Customize...", ID_VIEW_CUSTOMIZE)}),
                                    M::item("&Status Bar", ID_VIEW_STATUS_BAR),
                                    M::submenu("&Application Look", looks)}),
               M::submenu("&Help", {M::item("&About ZarnViewer...", ID_APP_ABOUT)})});
    // The items are wrapped in one submenu because Win32 shows a context menu from a popup, not
    // from a menu bar.
    r.addMenu(IDR_POPUP_EDIT,
              {M::submenu("Edit", {M::item("Cu&t", ID_EDIT_CUT), M::item("&Copy", ID_EDIT_COPY),
                                   M::item("&Paste", ID_EDIT_PASTE)})});

    constexpr BYTE V = FVIRTKEY, C = FCONTROL, S = FSHIFT, A = FALT;
    // With FVIRTKEY the second value names a key, not a character, so 'C' matches whatever the
    // Caps Lock state. Cut, copy, paste and undo have two combinations each. VK_F1 + 5 is F6:
    // alone it sends the next-pane command, with Shift the previous-pane one.
    r.addAccelerators(IDR_MAINFRAME, {{BYTE(V | C), 'C', WORD(ID_EDIT_COPY)},
                                      {BYTE(V | C), WORD(VK_INSERT), WORD(ID_EDIT_COPY)},
                                      {BYTE(V | C), 'X', WORD(ID_EDIT_CUT)},
                                      {BYTE(V | S), WORD(VK_DELETE), WORD(ID_EDIT_CUT)},
                                      {BYTE(V | C), 'V', WORD(ID_EDIT_PASTE)},
                                      {BYTE(V | S), WORD(VK_INSERT), WORD(ID_EDIT_PASTE)},
                                      {BYTE(V | C), 'Z', WORD(ID_EDIT_UNDO)},
                                      {BYTE(V | A), WORD(VK_BACK), WORD(ID_EDIT_UNDO)},
                                      {BYTE(V | C), 'O', WORD(ID_FILE_OPEN)},
                                      {V, WORD(VK_F1 + 5), WORD(ID_NEXT_PANE)},
                                      {BYTE(V | S), WORD(VK_F1 + 5), WORD(ID_PREV_PANE)}});

    using T = ControlTemplate;
    r.addDialog(IDD_ABOUTBOX, DialogTemplate{"About ZarnViewer",
                                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                             {T::label(UINT(-1), "ZarnViewer, Version 1.0.0"),
                                              T::pushButton(IDOK, "OK", true)},
                                             0,
                                             0});
    DialogTemplate form{"", WS_CHILD | WS_VISIBLE, {}, 0, 0};
    // Labels with id -1 are not looked up; the two hidden below need ids of their own. ES_NUMBER
    // filters typing but not pasted text, so the view still has to parse what it reads.
    form.controls = {
        T::groupBox(UINT(-1), "Data Source Format"),
        T::label(UINT(-1), "Sample size:"),
        T::comboBox(IDC_SAMPLE_SIZE),
        T::label(UINT(-1), "Channel count:"),
        T::edit(IDC_CHANNEL_COUNT, ES_NUMBER),
        T::upDown(IDC_CHANNEL_SPIN),
        T::label(IDC_SEGMENT_LABEL, "Segment size:"),
        T::edit(IDC_SEGMENT_SIZE, ES_NUMBER),
        T::label(IDC_HEADER_LABEL, "Header bytes:"),
        T::edit(IDC_HEADER_BYTES, ES_NUMBER),
        T::groupBox(UINT(-1), "Jump to Sample"),
        T::label(UINT(-1), "Enter the sample number to jump to"),
        T::label(UINT(-1), "and press the Go button"),
        T::label(UINT(-1), "Sample #:"),
        T::edit(IDC_SAMPLE_NUMBER, ES_NUMBER | WS_DISABLED),
        ControlTemplate::make(kButtonClass, IDC_GO, "Go", BS_PUSHBUTTON | WS_DISABLED),
    };
    // Segment size and header bytes are hidden with their labels.
    for (auto& c : form.controls)
        if (c.id == IDC_SEGMENT_LABEL || c.id == IDC_SEGMENT_SIZE || c.id == IDC_HEADER_LABEL ||
            c.id == IDC_HEADER_BYTES)
            c.style &= ~WS_VISIBLE;
    // The hidden controls must stay in the template: CMainView::OnInitialUpdate writes 0 to both
    // edits, and their handlers read them by id.
    r.addDialog(IDD_FORMVIEW, form);
    registerCustomizeDialog(module);
    // The label must exist: CreateScopeControl gives up without it and hides it before siting the
    // control. If the ProgID cannot be resolved, the label is left showing.
    r.addDialog(IDD_SOURCE_DATA,
                DialogTemplate{"Source Data",
                               WS_CHILD | WS_VISIBLE,
                               {T::label(IDC_PLACEHOLDER, "Placeholder for scope control")},
                               0,
                               0});
}

} // namespace zarn::zarnviewer
