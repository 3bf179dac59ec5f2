#pragma once
// The converter's sheet: the two pages, "E&xit" and "&About" in place of the standard buttons.

#include "platform/ui/core/property_sheet.h"

namespace zarn::fileconvert {

class CFileTypeSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

} // namespace zarn::fileconvert
