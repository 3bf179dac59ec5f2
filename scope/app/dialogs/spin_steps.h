#pragma once
// The pages' up-downs only tell steps: each gets a wide range with its position in the middle,
// so that both arrows always move it and report a delta. Their position means nothing to the
// user, so only their arrows show: the page's own edit or label beside them shows the value.

#include "platform/ui/core/controls.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>

namespace velotrace::dialogs {

inline void VTCenterSpin(CWnd* control) {
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(control);
    if (spin == nullptr)
        return;
    spin->SetRange32(-1000000, 1000000);
    spin->SetPos32(0);
    if (QSpinBox* box = spin->spin()) {
        if (auto* text = box->findChild<QLineEdit*>())
            text->setVisible(false);
        box->setFocusPolicy(Qt::NoFocus);
        box->setMaximumWidth(box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 10);
    }
}

} // namespace velotrace::dialogs
