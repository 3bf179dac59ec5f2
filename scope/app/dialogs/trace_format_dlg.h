#pragma once
// "Format trace": the pen style and width of a trace, with a preview line on the display's
// background in the channel's colour.

#include "scope/app/dialogs/property_page.h"

#include <QImage>

namespace velotrace::dialogs {

class VTTraceFormatDlg : public VTHelpDialog {
public:
    VTTraceFormatDlg(CWnd* parent = nullptr);

    int m_PenStyle = 0; // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    int m_PenWidth = 1; // 1 ... 5
    COLORREF m_BackColor = 0;
    COLORREF m_LineColor = RGB(255, 255, 255);

    // Draws the preview line into frame 1229.
    void DrawPreview();
    const QImage& Preview() const { return preview_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr int kPreviewWidth = 160, kPreviewHeight = 30;
    QImage preview_;
};

} // namespace velotrace::dialogs
