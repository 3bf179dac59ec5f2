#pragma once
// A platform combo box as the model's range list fills it.

#include "platform/ui/core/controls.h"
#include "scope/app/model/channel.h"

namespace velotrace::dialogs {

class VTRangeComboTarget : public VTComboTarget {
public:
    explicit VTRangeComboTarget(CComboBox& combo) : combo_(combo) {}
    void ResetContent() override { combo_.ResetContent(); }
    int AddString(const std::string& text) override { return combo_.AddString(text.c_str()); }
    void SetItemData(int index, uintptr_t data) override { combo_.SetItemData(index, data); }
    void SetCurSel(int index) override { combo_.SetCurSel(index); }

private:
    CComboBox& combo_;
};

} // namespace velotrace::dialogs
