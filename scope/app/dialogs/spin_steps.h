#pragma once
// The pages' up-downs only tell steps: each gets a wide range with its position in the middle,
// so that both arrows always move it and report a delta.

#include "platform/ui/core/controls.h"

namespace velotrace::dialogs {

inline void VTCenterSpin(CWnd* control) {
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(control)) {
        spin->SetRange32(-1000000, 1000000);
        spin->SetPos32(0);
    }
}

} // namespace velotrace::dialogs
