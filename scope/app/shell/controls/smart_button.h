#pragma once
// A push button that repeats its command while held: after 250 ms, every 100 ms, the
// button's parent gets WM_COMMAND with the button's id, as for a click. Leaving the button
// or letting it go stops the repetition.

#include "platform/ui/core/controls.h"

namespace velotrace::shell {

class VTSmartButton : public CButton {
public:
    static constexpr uintptr_t kRepeatTimer = 257;
    static constexpr UINT kRepeatMs = 100;
    static constexpr uint32_t kDelayMs = 250;

    ~VTSmartButton() override;
    // Takes over push button `id` of `dialog`.
    BOOL SubclassDlgItem(UINT id, CWnd* dialog);
    bool repeating() const { return timerRunning_; }

    void OnLButtonDown(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT flags, POINT pt) override;
    void OnTimer(uintptr_t id) override;
    void OnDestroy() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void stop();
    bool tracking_ = false;
    bool timerRunning_ = false;
};

} // namespace velotrace::shell
