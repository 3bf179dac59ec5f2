#pragma once
// The about box: the program's name and the version of its file.

#include "platform/ui/core/dialog.h"

namespace zarn::fileconvert {

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
};

} // namespace zarn::fileconvert
