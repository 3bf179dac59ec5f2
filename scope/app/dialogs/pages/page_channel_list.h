#pragma once
// The channel list of a view's "General" page: one row per trace of the view, named by its
// channel, with a check mark that shows and hides the trace.

#include "platform/ui/win_types.h"

#include <vector>

class CDialog;
class CListCtrl;
class VTAxView;
class VTDisplay;

namespace velotrace::pages {

class VTPageChannelList {
public:
    // Takes over list `id` of `page`: one column "Channel Name" of 80 pixels under its header.
    bool Attach(CDialog& page, UINT id);
    void FillFromDisplay(VTDisplay* display);
    void FillFromFftView(VTAxView* view);
    // The check mark of every row set again from its trace, which is shown or hidden to match
    // (a visible trace is shown again, a hidden one hidden again).
    void ApplyVisibility();
    // Unchecks every row and hides its trace.
    void HideAll();
    void Repaint();
    CListCtrl* List() const { return list_; }

private:
    void OnRowToggled(int row, bool checked);
    void SetRowCheck(int row, bool checked);
    void ApplyTo(int row, bool visible);

    CListCtrl* list_ = nullptr;
    VTDisplay* display_ = nullptr;
    VTAxView* fftView_ = nullptr;
    std::vector<const void*> rows_; // the trace of each row
    bool filling_ = false;
};

} // namespace velotrace::pages
