#pragma once
// The "SubChannel" page of a sub-channel's bar: its start and end boundaries, each a
// reference of the source (its start, the trigger or its end), optionally the n-th event
// (rise, fall, edge, peak, trough) after it, and a shift in samples. Every change goes into
// the channel's conditions under the stage's exclusive lock and makes the stage compute again.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/controls/smart_edit.h"

#include <cstdint>

class VTChannel;
class VTSubChannelCondition;

namespace velotrace::pages {

class VTSubChannelPrprtPage : public velotrace::dialogs::VTPropertyPage {
public:
    VTSubChannelPrprtPage(CWnd* parent, VTChannel* channel);

    BOOL Create(CWnd* parent);
    // Re-reads both boundaries from the channel.
    void Reload();
    // Apply: both boundaries from the controls into the stage.
    void OnOK() override;

    VTChannel* Channel() const { return channel_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct Boundary {
        UINT search, count, countSpin, event, ref, offset, offsetSpin;
        int32_t chosenEvent = 0;
        int32_t chosenRef = 2;
        int32_t low = INT32_MIN + 1;
        int32_t high = INT32_MAX;
        velotrace::shell::VTSmartEdit countEdit, offsetEdit;
    };
    void ReloadBoundary(Boundary& b, const VTSubChannelCondition* c);
    void OnReference(Boundary& b);
    void OnEvent(Boundary& b);
    void StepCount(Boundary& b, bool up);
    void StepOffset(Boundary& b, bool up);
    int32_t CountOf(Boundary& b);
    int32_t OffsetOf(Boundary& b);
    void ClearUnderlines();

    VTChannel* channel_;
    Boundary bounds_[2];
};

} // namespace velotrace::pages
