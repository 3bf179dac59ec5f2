#pragma once
// The "General" page of a time-domain view's bar: the time base with its faster and slower
// buttons, and the list of the view's channels whose check marks show and hide their traces.

#include "scope/app/dialogs/pages/page_channel_list.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/controls/label.h"

#include <string>

class CView;
class VTView;

namespace velotrace::pages {

class VTDisplayGeneralPrprtDlg : public velotrace::dialogs::VTPropertyPage {
public:
    explicit VTDisplayGeneralPrprtDlg(CWnd* parent);

    // Stores the view and creates the page inside `parent`.
    virtual BOOL Create(VTView* view, CWnd* parent);
    // Applies every row's visibility again and shows the time base.
    void Refresh();
    // The time base text ("…/d") in the display's colours, the list repainted, the status bar
    // told.
    void UpdateTimeBase();
    void UpdateChannelList();

    VTView* View() const { return view_; }
    // The time base as the label shows it.
    std::string TimeBaseText() const;
    VTPageChannelList& Channels() { return channels_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    VTView* view_ = nullptr;
    velotrace::shell::CLabel timeBase_;
    VTPageChannelList channels_;
};

} // namespace velotrace::pages
