/*
 * Connects the controls of one channel's page to that channel's trace in whichever display is
 * active. The page keeps only the channel: ActiveTrace looks the trace up again for each command
 * or slider move, so a change of display needs no bookkeeping here. RefreshForView copies the
 * trace's state into the controls; OnCommand and WindowProc write changes straight to the trace
 * and repaint its display at once. The colour is the exception, because it belongs to the channel.
 */
#include "scope/app/dialogs/trace_styles_page.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/track_bar.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/trace_format_dlg.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/sub_stage.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

namespace velotrace::dialogs {

namespace {
constexpr int kAlphaMin = 110;
constexpr int kAlphaMax = 220;
} // namespace

VTTraceStylesPrprtDlg::VTTraceStylesPrprtDlg(CWnd* parent)
    : VTPropertyPage(IDD_TRACE_STYLES, parent) {}

BOOL VTTraceStylesPrprtDlg::Create(CWnd* parent, VTChannel* channel) {
    // Stored before the window exists, because OnInitDialog fills the controls from this channel.
    channel_ = channel;
    return CDialog::Create(IDD_TRACE_STYLES, parent);
}

BOOL VTTraceStylesPrprtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DRAW_METHOD))) {
        // The order of the entries matters: OnCommand passes the selected index on as the draw
        // style, so Mean is 0 and Min Max is 1.
        methods->ResetContent();
        methods->AddString("Mean");
        methods->AddString("Min Max");
    }
    // The range has to be in place before the refresh below sets the slider's position.
    if (auto* alpha = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_SHADE_ALPHA)))
        alpha->SetRange(kAlphaMin, kAlphaMax);
    RefreshFromActiveDisplay();
    return TRUE;
}

void VTTraceStylesPrprtDlg::RefreshFromActiveDisplay() {
    RefreshForView(VTGetViewLinks().mainFrame->ActiveDisplay());
}

void VTTraceStylesPrprtDlg::RefreshForView(CView* view) {
    auto* display = dynamic_cast<VTDisplay*>(view);
    // Without a display, a channel or a window the controls keep what they last showed; the same
    // holds when the display has no trace of this channel.
    if (display == nullptr || channel_ == nullptr || m_hWnd == nullptr)
        return;
    VTTrace* trace = display->FindTrace(channel_);
    if (trace == nullptr)
        return;
    if (auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DRAW_METHOD)))
        methods->SetCurSel(trace->DrawStyle == 1 ? 1 : 0);
    CheckDlgButton(IDC_CONNECT_DOTS, trace->ConnectDots ? 1 : 0);

    // The alignment only matters when the record lies on one side of the trigger.
    int64_t end = channel_->GetDataLength();
    // With the record at -1 the span covers all records laid end to end: 4 records of 1000 samples
    // end at 4000.
    if (trace->GetRecord() == -1)
        end *= std::max<int32_t>(1, channel_->GetRecordCount());
    // The product is positive only when both ends have the same sign. A record from -2 ms to 3 ms
    // gives a negative product and hides the choice, one from 1 ms to 4 ms shows it. A sub buffer
    // shows it in either case.
    const bool oneSide = channel_->AddressToTime(0) * channel_->AddressToTime(end) > 0;
    const bool sub = dynamic_cast<VTSubBuffer*>(channel_->GetBuffer()) != nullptr;
    for (UINT id : {IDC_ALIGN_START, IDC_ALIGN_TRIGGER})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(oneSide || sub ? SW_SHOW : SW_HIDE);
    CheckDlgButton(IDC_ALIGN_START, trace->Alignment() == 1 ? 1 : 0);
    CheckDlgButton(IDC_ALIGN_TRIGGER, trace->Alignment() == 0 ? 1 : 0);

    CheckDlgButton(IDC_RANGE_SHADE, trace->RangeShade ? 1 : 0);
    ShowAlpha(trace->RangeShade);
    if (auto* alpha = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_SHADE_ALPHA)))
        alpha->SetPos(trace->Alpha);
}

void VTTraceStylesPrprtDlg::ShowAlpha(bool show) {
    if (CWnd* alpha = GetDlgItem(IDC_SHADE_ALPHA))
        alpha->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

VTTrace* VTTraceStylesPrprtDlg::ActiveTrace(VTDisplay** display) const {
    *display = VTGetViewLinks().mainFrame->ActiveDisplay();
    return *display != nullptr && channel_ != nullptr ? (*display)->FindTrace(channel_) : nullptr;
}

void VTTraceStylesPrprtDlg::Repaint(VTDisplay* display) {
    display->Invalidate(TRUE);
    display->UpdateWindow();
}

BOOL VTTraceStylesPrprtDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Swallowed so that Enter or Escape does not close a page that lives inside its parent.
    if (id == IDOK || id == IDCANCEL)
        return TRUE;
    // Colour and pen come before the trace lookup: the colour needs only the channel, and
    // FormatPen does its own lookup.
    if (id == IDC_COLOR && code == BN_CLICKED) {
        ChooseColour();
        return TRUE;
    }
    if (id == IDC_FORMAT && code == BN_CLICKED) {
        FormatPen();
        return TRUE;
    }
    VTDisplay* display = nullptr;
    VTTrace* trace = ActiveTrace(&display);
    if (trace == nullptr)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_DRAW_METHOD:
        if (code != CBN_SELCHANGE)
            return CDialog::OnCommand(wParam, lParam);
        if (auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DRAW_METHOD)))
            trace->SetDrawStyle(uint32_t(std::max(0, methods->GetCurSel())));
        break;
    case IDC_CONNECT_DOTS:
        trace->SetConnectDots(IsDlgButtonChecked(IDC_CONNECT_DOTS) != 0);
        break;
    case IDC_ALIGN_START:
        trace->SetAlignment(1);
        break;
    case IDC_ALIGN_TRIGGER:
        trace->SetAlignment(0);
        break;
    case IDC_RANGE_SHADE:
        trace->RangeShade = IsDlgButtonChecked(IDC_RANGE_SHADE) != 0;
        ShowAlpha(trace->RangeShade);
        break;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
    // Reached only by the cases that changed the trace; the others have already returned to the
    // base class.
    Repaint(display);
    return TRUE;
}

LRESULT VTTraceStylesPrprtDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HSCROLL) {
        auto* alpha = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_SHADE_ALPHA));
        VTDisplay* display = nullptr;
        VTTrace* trace = ActiveTrace(&display);
        if (alpha != nullptr && trace != nullptr &&
            reinterpret_cast<HWND>(lParam) == alpha->m_hWnd) {
            // The two thumb codes carry the position in the high word of wParam; for the other
            // codes the slider itself is asked.
            const UINT code = LOWORD(wParam);
            const int pos = code == TB_THUMBPOSITION || code == TB_THUMBTRACK
                                ? int(short(HIWORD(wParam)))
                                : alpha->GetPos();
            // The clamp keeps the value within what eight bits hold, so a position of 240 is
            // stored as 220.
            trace->Alpha = uint8_t(std::clamp(pos, kAlphaMin, kAlphaMax));
            Repaint(display);
        }
        return 0;
    }
    return VTPropertyPage::WindowProc(msg, wParam, lParam);
}

void VTTraceStylesPrprtDlg::ChooseColour() {
    if (channel_ == nullptr)
        return;
    constexpr DWORD kFullOpen = 0x2; // the colour dialog with its custom part open
    CColorDialog dialog(channel_->GetColor(), kFullOpen, this);
    // After a cancel the channel's present colour is set again, so SetColor runs either way.
    const COLORREF colour = dialog.DoModal() == IDOK ? dialog.GetColor() : channel_->GetColor();
    channel_->SetColor(colour, true);
}

void VTTraceStylesPrprtDlg::FormatPen() {
    VTDisplay* display = nullptr;
    VTTrace* trace = ActiveTrace(&display);
    if (trace == nullptr)
        return;
    VTTraceFormatDlg dialog;
    // Values outside the dialog's choices are mapped to ones it can show: style 7 opens as 0,
    // width 0 as 1 and width 9 as 5. The trace takes them over only on OK.
    dialog.m_PenStyle = trace->PenStyle <= 4 ? int(trace->PenStyle) : 0;
    dialog.m_PenWidth = trace->PenWidth == 0 ? 1 : int(std::min<uint32_t>(trace->PenWidth, 5));
    dialog.m_BackColor = display->GetBackgroundColor();
    dialog.m_LineColor = channel_->GetColor();
    if (dialog.DoModal() != IDOK)
        return;
    trace->SetPenWidth(uint32_t(dialog.m_PenWidth));
    trace->SetPenStyle(uint32_t(dialog.m_PenStyle));
    Repaint(display);
}

} // namespace velotrace::dialogs
