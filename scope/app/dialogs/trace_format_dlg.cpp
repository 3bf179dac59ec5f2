/*
 * Edits a pen style and width held in the dialog's own public members: the caller fills them
 * before DoModal and reads them back after IDOK, so a cancelled dialog changes nothing outside
 * itself. OnInitDialog brings the values into range and sets both button groups from them. A click
 * handled in OnCommand then updates one member and redraws the preview image through DrawPreview.
 */
#include "scope/app/dialogs/trace_format_dlg.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/dialogs/dialog_ids.h"

#include <QLabel>
#include <QPixmap>
#include <algorithm>

namespace velotrace::dialogs {

VTTraceFormatDlg::VTTraceFormatDlg(CWnd* parent)
    : VTHelpDialog(IDD_TRACE_FORMAT, parent, 0x20194) {}

BOOL VTTraceFormatDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_PenStyle < 0 || m_PenStyle > 4)
        m_PenStyle = 0; // a style this dialog does not know opens as solid
    m_PenWidth = std::clamp(m_PenWidth, 1, 5);
    for (int i = 0; i < 5; ++i) {
        CheckDlgButton(int(kStyleButtons[i]), i == m_PenStyle ? 1 : 0);
        CheckDlgButton(int(kWidthButtons[i]), i + 1 == m_PenWidth ? 1 : 0);
    }
    DrawPreview();
    return TRUE;
}

BOOL VTTraceFormatDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    for (int i = 0; i < 5; ++i) {
        if (id == kStyleButtons[i] || id == kWidthButtons[i]) {
            // Styles count from 0 and widths from 1, so the third button of a group gives style 2
            // or width 3.
            const UINT* group = id == kStyleButtons[i] ? kStyleButtons : kWidthButtons;
            for (int k = 0; k < 5; ++k)
                CheckDlgButton(int(group[k]), k == i ? 1 : 0);
            (group == kStyleButtons ? m_PenStyle : m_PenWidth) = group == kStyleButtons ? i : i + 1;
            DrawPreview();
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void VTTraceFormatDlg::DrawPreview() {
    auto* frame = dynamic_cast<CStatic*>(GetDlgItem(IDC_FORMAT_PREVIEW));
    if (frame == nullptr || frame->label() == nullptr)
        return;
    // The image is at least 160 by 30 pixels, even when the label is smaller.
    const int width = std::max(frame->label()->width(), kPreviewWidth);
    const int height = std::max(frame->label()->height(), kPreviewHeight);
    preview_ = QImage(width, height, QImage::Format_RGB32);
    preview_.fill(Qt::white);
    CDC dc;
    if (!dc.AttachImage(&preview_))
        return;
    CRect r(0, 0, width, height);
    dc.DrawEdge(&r, BDR_SUNKENOUTER, BF_RECT);
    r.DeflateRect(1, 1);
    dc.FillSolidRect(&r, m_BackColor);
    static constexpr int kStyles[5] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    CPen pen(kStyles[std::clamp(m_PenStyle, 0, 4)], std::clamp(m_PenWidth, 1, 5), m_LineColor);
    CPen* old = dc.SelectObject(&pen);
    // Lets m_BackColor show through the gaps of a dashed pen.
    dc.SetBkMode(TRANSPARENT);
    dc.MoveTo(2, height / 2);
    dc.LineTo(width - 2, height / 2);
    // The pen must leave the device context before it is destroyed at the end of this method.
    dc.SelectObject(old);
    dc.DeleteDC();
    frame->label()->setPixmap(QPixmap::fromImage(preview_));
}

} // namespace velotrace::dialogs
