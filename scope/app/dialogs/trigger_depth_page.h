#pragma once
// The "Depth" page of a system's bar: pre- and post-trigger samples, the multiple-record count
// and the trigger time-out of a card, written into its capture configuration at once.

#include "scope/app/dialogs/property_page.h"

#include <cstdint>
#include <string>

class VTCard;

namespace velotrace::dialogs {

class VTTriggerDepthPrprtDlg : public VTPropertyPage {
public:
    explicit VTTriggerDepthPrprtDlg(CWnd* parent);
    BOOL Create(VTCard* card, CWnd* parent);

    void UpdateControls();
    void UpdateDepthTexts();
    void UpdateMulRecCount();
    void SetPreTriggerCheck(bool on);
    // Stores the time-out the edit holds ("Infinite" = none).
    void ApplyTriggerTimeout();
    // Enter: applies every typed value.
    void OnOK() override;

    // Seconds typed as the page shows them ("2.15 ks", "50 us", "Infinite") to the
    // configuration's microseconds: rounded to nearest and bounded to 0 ... 2 147 483 647;
    // -1 for "Infinite".
    static int64_t TimeoutFromText(const std::string& text);
    // The SuperRes factor the main frame uses (1 when it has none); the step of the depth spins
    // is the trigger resolution divided by it.
    static void SetSuperResFactor(int factor);
    // The application's per-system buffer size (bytes); Enter stops a continuous capture when
    // the typed record, pre- and post-trigger together, exceeds a quarter of it.
    static void SetBufferSize(int64_t bytes);
    static bool ExceedsContinuousBuffer(int64_t pre, int64_t post);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Enable(UINT id, bool on);
    void Show(UINT id, bool on);
    void SetInt64(UINT id, int64_t value);
    int64_t GetInt64(UINT id) const;
    void StepDepth(UINT spin, int delta);
    void OnPreTrigger();
    // Whether the board keeps a pre-trigger in multiple-record mode (of its current mode).
    bool PreTriggerInMulRec() const;
    // The pre-trigger group on (the typed value applied again) or off (no pre-trigger).
    void EnablePreTrigger(bool on);
    void OnMulRec();
    void OnTimeout();

    VTCard* card_ = nullptr;
    int32_t rememberedRecords_ = 16;
    int64_t rememberedTimeoutUs_ = 1000000;
    bool timeoutPending_ = false; // typed text in the time-out edit not yet applied
    bool settingText_ = false;
};

} // namespace velotrace::dialogs
