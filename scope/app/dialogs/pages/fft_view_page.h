#pragma once
// The "General" page of an FFT view's bar: the vertical limits in steps of 5, the horizontal
// centre and span in decimal steps, and the list of the view's traces.

#include "scope/app/dialogs/pages/page_channel_list.h"
#include "scope/app/dialogs/property_page.h"

class VTAxView;

namespace velotrace::pages {

class VTFFTViewGeneralPrprtDlg : public velotrace::dialogs::VTPropertyPage {
public:
    explicit VTFFTViewGeneralPrprtDlg(CWnd* parent);

    BOOL Create(VTAxView* view, CWnd* parent);
    // Refills the channel list from the view.
    void Refresh();
    // One arrow of spin `id`, as the user's click on it.
    void Step(UINT id, bool up);

    VTAxView* View() const { return view_; }
    VTPageChannelList& Channels() { return channels_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    VTAxView* view_ = nullptr;
    VTPageChannelList channels_;
};

} // namespace velotrace::pages
