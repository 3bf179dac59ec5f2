/*
 * Lets the user change the print colours of the traces in a print preview. The preview view casts
 * the previewed view to a trace source and hands it to a modal dialog, which lists one row per
 * channel and keeps the channel pointer in the row's item data. Painting and editing both go back
 * to that channel, so the list holds no colours of its own. Closing the dialog redraws the preview
 * with whatever was chosen.
 */
#include "scope/app/shell/dialogs/print_trace_dlg.h"

#include "platform/ui/core/docview.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/channel.h"
#include "scope/app/shell/dialogs/shell_dialog_resources.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

namespace velotrace::shell {

namespace {

// The constant exists for the side effect of its initialiser, which adds two templates to the
// shell module's table before any dialog here can ask for them. ShellDialogModule() fills its own
// part on first call, so the order in which source files are initialised does not matter.
const bool resources = [] {
    auto& r = zarn::ui::ResourceTable::of(ShellDialogModule());
    r.addDialog(IDD_VT_PREVIEW_TOOLBAR,
                DialogTemplate{"",
                               WS_CHILD | WS_VISIBLE,
                               {ControlTemplate::pushButton(AFX_ID_PREVIEW_PRINT, "Print", true),
                                ControlTemplate::pushButton(AFX_ID_PREVIEW_ZOOMIN, "Zoom In"),
                                ControlTemplate::pushButton(AFX_ID_PREVIEW_ZOOMOUT, "Zoom Out"),
                                ControlTemplate::pushButton(ID_PREVIEW_COLORS, "Colors..."),
                                ControlTemplate::pushButton(AFX_ID_PREVIEW_CLOSE, "Close")},
                               0,
                               0});
    r.addDialog(
        IDD_PRINT_TRACE_COLORS,
        DialogTemplate{"Print Trace Colors",
                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                       {ControlTemplate::listView(IDC_PRINT_TRACE_LIST,
                                                  LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED),
                        ControlTemplate::pushButton(IDC_PRINT_TRACE_CHANGE, "Change"),
                        ControlTemplate::pushButton(IDCANCEL, "Continue", true)},
                       180,
                       260});
    return true;
}();

// A COLORREF has red in its low byte: 0x0000FF becomes QColor(255, 0, 0).
QColor qtColour(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

// The paint callback captures this object, so it must stay at its address and outlive the
// control's painting. A null list leaves the wrapper inert: AddRow then returns -1 and ChannelOf
// returns null.
void VTTraceListCtrl::Attach(CListCtrl* list) {
    list_ = list;
    rows_ = 0;
    if (list_ == nullptr)
        return;
    QTreeView* view = list_->view();
    QPalette p = view->palette();
    p.setColor(QPalette::Base, Qt::white);
    view->setPalette(p);
    list_->drawCell = [this](QPainter* painter, const QRect& rect, int item, int subItem) {
        return DrawItem(painter, rect, item, subItem);
    };
}

int VTTraceListCtrl::AddRow(const std::string& name, VTChannel* channel) {
    if (list_ == nullptr)
        return -1;
    const int row = list_->InsertItem(rows_, name.c_str());
    list_->SetItemData(row, uintptr_t(channel));
    // Selecting the row as it is added gives "Change" a target before the user has clicked
    // anything.
    list_->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ++rows_;
    return row;
}

VTChannel* VTTraceListCtrl::ChannelOf(int row) const {
    return list_ ? reinterpret_cast<VTChannel*>(list_->GetItemData(row)) : nullptr;
}

// The list paints cell by cell: the "Trace" cell gets the row's colour and name, the
// "Color" cell the line.
bool VTTraceListCtrl::DrawItem(QPainter* painter, const QRect& rect, int item, int subItem) {
    if (list_ == nullptr)
        return false;
    // The background is filled first because text and line are drawn over it; a row without a
    // channel shows only the background in its "Color" cell.
    const bool marked = list_->GetNextItem(-1, LVNI_SELECTED) == item;
    painter->fillRect(rect, marked ? QColor(192, 192, 192) : QColor(Qt::white));
    if (subItem == 0) {
        painter->setPen(Qt::black);
        painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter,
                          QString::fromStdString(list_->GetItemText(item, 0)));
    } else if (VTChannel* channel = ChannelOf(item)) {
        painter->setPen(QPen(qtColour(channel->GetPrintColor()), 2));
        const int y = rect.center().y();
        painter->drawLine(rect.left(), y, rect.right(), y);
    }
    return true;
}

VTPrintTraceDlg::VTPrintTraceDlg(const VTPrintTraceSource* source, CWnd* parent)
    : CDialog(IDD_PRINT_TRACE_COLORS, parent), source_(source) {
    setResourceModule(ShellDialogModule());
}

BOOL VTPrintTraceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // A missing or differently typed control casts to null, which Attach accepts and the check
    // below skips.
    list_.Attach(dynamic_cast<CListCtrl*>(GetDlgItem(IDC_PRINT_TRACE_LIST)));
    if (CListCtrl* list = list_.list()) {
        list->InsertColumn(0, "Trace", LVCFMT_CENTER, 72);
        list->InsertColumn(1, "Color", LVCFMT_CENTER, 70);
        if (source_ != nullptr)
            for (const VTPrintTraceSource::Row& row : source_->PrintTraceRows())
                if (row.channel != nullptr)
                    list_.AddRow(row.name, row.channel);
    }
    return TRUE;
}

BOOL VTPrintTraceDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_PRINT_TRACE_CHANGE && HIWORD(wParam) == BN_CLICKED) {
        OnChange();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL VTPrintTraceDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_PRINT_TRACE_LIST && header->code == NM_DBLCLK) {
        OnChange();
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// Works on the selected row, for the button and the double click alike; without a selection or
// channel it does nothing. A chooser that returns no colour leaves the channel as it was.
void VTPrintTraceDlg::OnChange() {
    CListCtrl* list = list_.list();
    const int row = list ? list->GetNextItem(-1, LVNI_SELECTED) : -1;
    VTChannel* channel = row >= 0 ? list_.ChannelOf(row) : nullptr;
    if (channel == nullptr)
        return;
    const auto chosen =
        zarn::ui::chooseColour(widget(), channel->GetPrintColor(), CC_RGBINIT | CC_FULLOPEN);
    if (chosen)
        channel->SetPrintColor(*chosen);
    // The new colour lives in the channel, so no list item changed and the repaint has to be asked
    // for.
    list->view()->viewport()->repaint();
}

VTPreviewView::VTPreviewView() : CPreviewView(IDD_VT_PREVIEW_TOOLBAR, ShellDialogModule()) {
    onCommand(ID_PREVIEW_COLORS, &VTPreviewView::OnColors);
    onUpdateCommandUI(ID_PREVIEW_COLORS, &VTPreviewView::OnUpdateColors);
}

// Null when the previewed view does not implement the trace source interface; the dialog then
// lists nothing and the button is greyed.
const VTPrintTraceSource* VTPreviewView::source() const {
    return dynamic_cast<const VTPrintTraceSource*>(previewedView());
}

// The preview is redrawn whatever the dialog returns, since each colour is applied at the moment
// it is chosen.
void VTPreviewView::OnColors() {
    VTPrintTraceDlg dialog(source(), this);
    RunColorsDialog(dialog);
    RedrawPreview();
}

void VTPreviewView::OnUpdateColors(CCmdUI* ui) {
    const VTPrintTraceSource* s = source();
    ui->Enable(s != nullptr && s->PrintColourMode() == kPrintColour);
}

} // namespace velotrace::shell
