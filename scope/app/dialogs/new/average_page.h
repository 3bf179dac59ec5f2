#pragma once
// The averaging page: a new channel that averages (or co-adds) successive acquisitions of a
// live channel, with the count, depth and start limited by the source and the method.

#include "scope/app/dialogs/new/new_kind_page.h"
#include "scope/app/model/avg_info.h"

class VTChannel;

class VTDialogNewAvgChannel : public VTNewKindPage {
public:
    explicit VTDialogNewAvgChannel(CWnd* host);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    uint32_t HelpTopic() const override { return 0x201B3; }

    struct Limits {
        int32_t Count = 256;
        int64_t Depth = 4096;
        int64_t StartMin = 0, StartMax = 4096;
    };
    void UpdateLimits();
    const Limits& CurrentLimits() const { return limits_; }
    const VTControlVertAvgInfo& Record() const { return info_; }
    // The application's averaging limit and whether running averages are available.
    static constexpr int32_t kAveragingLimit = 32768;
    static constexpr bool kRunningAvailable = true;

private:
    VTChannel* source() const;
    bool checked(UINT id) const;
    void check(UINT id, bool on);
    void enable(UINT id, bool on);
    void showRecordControls(bool on);
    void onAverage(bool average);
    void onRunning();
    void onMulRec();

    VTControlVertAvgInfo info_;
    Limits limits_;
    int32_t count_ = 4;
    int64_t depth_ = 4096, start_ = 0;
    int32_t record_ = 1;
};
