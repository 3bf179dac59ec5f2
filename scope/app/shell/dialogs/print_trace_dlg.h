#pragma once
// Print colours of traces: the preview's "Colors..." button opens a list of the previewed
// view's traces, each row drawn with a line in its channel's print colour, where "Change"
// (or a double click) chooses another colour.

#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/preview_view.h"

#include <string>
#include <vector>

class QPainter;
class VTChannel;

namespace velotrace::shell {

inline constexpr UINT IDD_PRINT_TRACE_COLORS = 417;
inline constexpr UINT IDC_PRINT_TRACE_LIST = 1242;
inline constexpr UINT IDC_PRINT_TRACE_CHANGE = 3;
inline constexpr UINT IDD_VT_PREVIEW_TOOLBAR = 5008;
inline constexpr UINT ID_PREVIEW_COLORS = 32941;

// Print colour modes of a view.
inline constexpr int kPrintMonochrome = 1;
inline constexpr int kPrintColour = 2;

// A view whose traces print in colours: the scope displays list their visible traces, the
// FFT views the channels their FFT traces are computed from.
class VTPrintTraceSource {
public:
    struct Row {
        std::string name;
        VTChannel* channel;
    };
    virtual ~VTPrintTraceSource() = default;
    virtual int PrintColourMode() const = 0;
    virtual std::vector<Row> PrintTraceRows() const = 0;
};

// The list of dialog 417: white, each row's channel in item data.
class VTTraceListCtrl {
public:
    // Makes `list` this list: white background, rows drawn by DrawItem.
    void Attach(CListCtrl* list);
    CListCtrl* list() const { return list_; }
    int AddRow(const std::string& name, VTChannel* channel);
    VTChannel* ChannelOf(int row) const;
    // The row in grey when selected or focused, else white; its name centred in black; a
    // 2-pixel line in the channel's print colour across the "Color" column.
    bool DrawItem(QPainter* painter, const QRect& rowRect, int item, int subItem);

private:
    CListCtrl* list_ = nullptr;
    int rows_ = 0;
};

class VTPrintTraceDlg : public CDialog {
public:
    explicit VTPrintTraceDlg(const VTPrintTraceSource* source, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override {}
    void OnChange();
    VTTraceListCtrl& traceList() { return list_; }

private:
    const VTPrintTraceSource* source_;
    VTTraceListCtrl list_;
};

// The scope views' print preview: the plain one with "Colors...", enabled when the previewed
// view prints in colour.
class VTPreviewView : public CPreviewView {
public:
    VTPreviewView();
    void OnColors();
    void OnUpdateColors(CCmdUI* ui);
    // The dialog "Colors..." runs; replaceable by tests.
    virtual intptr_t RunColorsDialog(VTPrintTraceDlg& dialog) { return dialog.DoModal(); }

private:
    const VTPrintTraceSource* source() const;
};

} // namespace velotrace::shell
