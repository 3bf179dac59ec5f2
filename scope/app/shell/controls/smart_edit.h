#pragma once
// A numeric edit of the property pages: it takes only the keys of a number (and of a unit,
// when allowed), underlines its text while typed input is not applied, and asks its page to
// apply (IDOK to the parent) when it loses the focus, or on Enter in the apply-on-Enter mode.

#include "platform/ui/core/controls.h"

namespace velotrace::shell {

// Posted by the edit to itself on losing the focus: the request to send IDOK to its page.
inline constexpr UINT kMsgApplyRequest = WM_APP + 1;

class VTSmartEdit : public CEdit {
public:
    // Takes over edit `id` of `dialog`.
    BOOL SubclassDlgItem(UINT id, CWnd* dialog);

    void SetUnitsAllowed(bool on) { unitsAllowed_ = on; }
    void SetIntegersOnly(bool on) { integersOnly_ = on; }
    void SetApplyOnEnter(bool on) { applyOnEnter_ = on; }
    void SetUnderline(bool on);
    bool IsUnderlined() const;

    // Whether a typed character passes the filter.
    bool Accepts(UINT ch) const;

    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKillFocus(CWnd* next) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void requestApply();
    bool unitsAllowed_ = false;
    bool integersOnly_ = true;
    bool applyOnEnter_ = false;
};

} // namespace velotrace::shell
