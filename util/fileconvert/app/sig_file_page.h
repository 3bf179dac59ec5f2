#pragma once
// The "Sig File" page: one signal file to ASCII data files.

#include "platform/ui/core/property_sheet.h"

#include <string>

namespace zarn::fileconvert {

class CSigFIlePage : public CPropertyPage {
public:
    CSigFIlePage();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void chooseInput();
    void chooseOutput();
    void convert();
    void updateConvert();

    std::string input_;
    std::string output_;
};

} // namespace zarn::fileconvert
