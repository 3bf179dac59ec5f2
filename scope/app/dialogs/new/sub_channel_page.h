#pragma once
// The sub-channel page: a new channel that cuts a window out of a source channel between a
// start and an end boundary, each a reference point (source start, trigger, source end),
// optionally the n-th occurrence of an event after it, and a sample offset.

#include "scope/app/dialogs/new/new_kind_page.h"
#include "scope/app/model/sub_condition.h"

class VTDialogNewSubChannel : public VTNewKindPage {
public:
    explicit VTDialogNewSubChannel(CWnd* host);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    uint32_t HelpTopic() const override { return 0x201AD; }

    enum Boundary { kStart = 0, kEnd = 1 };
    const VTSubChannelCondition& Condition(Boundary b) const { return conditions_[b]; }
    // The count spin: +1 up, -1 down, skipping 0.
    void StepCount(Boundary b, int delta);
    void StepOffset(Boundary b, int delta);
    // The count edit left: 0 becomes 1, then the range applies.
    void OnCountKillFocus(Boundary b);

private:
    struct Ids {
        UINT search, ref, count, offset;
        UINT events[5]; // rise, fall, edge, peak, trough
    };
    static const Ids& ids(Boundary b);
    void range(Boundary b, int32_t& low, int32_t& high) const;
    void clampCount(Boundary b);
    void showCount(Boundary b);
    void enableEvent(Boundary b, bool on);
    void onSearch(Boundary b);
    void onReference(Boundary b);
    int32_t checkedEvent(Boundary b);

    VTSubChannelCondition conditions_[2] = {{2, 0, 1, 0}, {2, 0, 1, 100}};
};
