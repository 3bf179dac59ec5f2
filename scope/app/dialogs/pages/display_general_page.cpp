/*
 * Shows a view's time base in the view's own colours, zooms the view from two buttons and keeps a
 * list of its channels. The stored view is cast to VTDisplay where display data is needed, so
 * another kind of view skips those steps. Button clicks and the composite refresh message both end
 * in UpdateTimeBase, which also has the status bar redraw.
 */
#include "scope/app/dialogs/pages/display_general_page.h"

#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QLabel>

namespace velotrace::pages {

VTDisplayGeneralPrprtDlg::VTDisplayGeneralPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_DISPLAY_GENERAL, parent) {
    VTPagesModule();
}

BOOL VTDisplayGeneralPrprtDlg::Create(VTView* view, CWnd* parent) {
    // Stored before the window exists, because OnInitDialog runs during creation and already fills
    // the list from view_.
    view_ = view;
    return CDialog::Create(IDD_DISPLAY_GENERAL, parent);
}

BOOL VTDisplayGeneralPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    channels_.Attach(*this, IDC_DG_CHANNELS);
    channels_.FillFromDisplay(dynamic_cast<VTDisplay*>(view_));
    timeBase_.SubclassDlgItem(IDC_DG_TIMEBASE, this);
    timeBase_.SetBold(true);
    UpdateTimeBase();
    return TRUE;
}

void VTDisplayGeneralPrprtDlg::UpdateTimeBase() {
    auto* display = dynamic_cast<VTDisplay*>(view_);
    if (display == nullptr || m_hWnd == nullptr)
        return;
    SetDlgItemText(IDC_DG_TIMEBASE, (display->FormatTimePerDivision() + "/d").c_str());
    const COLORREF back = display->GetBackgroundColor();
    // The XOR inverts the three colour bytes, so the text contrasts with the background: black
    // 0x000000 gives white 0xFFFFFF.
    timeBase_.SetBkColor(back).SetTextColor(back ^ 0x00FFFFFF);
    channels_.Repaint();
    VTStatusBarLink* status = VTGetViewLinks().statusBar;
    status->DrawStatePane(display);
    status->DrawCursorInfo(display);
}

std::string VTDisplayGeneralPrprtDlg::TimeBaseText() const {
    QLabel* label = timeBase_.label();
    return label != nullptr ? label->text().toStdString() : std::string();
}

void VTDisplayGeneralPrprtDlg::UpdateChannelList() {
    if (m_hWnd != nullptr)
        channels_.FillFromDisplay(dynamic_cast<VTDisplay*>(view_));
}

void VTDisplayGeneralPrprtDlg::Refresh() {
    if (m_hWnd == nullptr)
        return;
    UpdateTimeBase();
    channels_.ApplyVisibility();
    for (UINT id : {IDC_DG_CHANNELS, IDC_DG_FASTER, IDC_DG_SLOWER})
        if (CWnd* w = GetDlgItem(int(id)))
            w->EnableWindow(TRUE);
    UpdateTimeBase();
}

BOOL VTDisplayGeneralPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Enter and Esc arrive as IDOK and IDCANCEL; swallowing them keeps the default dialog handling
    // from closing the embedded page.
    if (id == IDOK || id == IDCANCEL)
        return TRUE;
    if (id == ID_HIDE_ALL_TRACES && code == kHideAllTracesCode) {
        if (dynamic_cast<VTDisplay*>(view_) != nullptr)
            channels_.HideAll();
        return TRUE;
    }
    // The label is rewritten right after the zoom, since its text comes from the view's new time
    // per division.
    if ((id == IDC_DG_FASTER || id == IDC_DG_SLOWER) && code == BN_CLICKED && view_ != nullptr) {
        if (id == IDC_DG_FASTER)
            view_->ZoomIn(int(ID_PAGE_ZOOM_IN));
        else
            view_->ZoomOut(0);
        UpdateTimeBase();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT VTDisplayGeneralPrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == velotrace::dialogs::VTWM_COMPOSITE_REFRESH) {
        Refresh();
        return 0;
    }
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

} // namespace velotrace::pages
