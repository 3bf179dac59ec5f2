#pragma once
// The small box shown while the cleanup runs (dialog 102, no caption, no dialog procedure).

#include "platform/ui/core/dialog.h"

#include <memory>

namespace zarn::scourvex {

inline constexpr UINT IDD_PROGRESS = 102;

void registerScourvexResources(HINSTANCE module);

class ProgressBox {
public:
    ProgressBox();
    ~ProgressBox();
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;
    CDialog* dialog() const { return dialog_.get(); }

private:
    std::unique_ptr<CDialog> dialog_;
};

} // namespace zarn::scourvex
