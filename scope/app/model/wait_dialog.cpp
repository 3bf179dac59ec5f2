/*
 * Puts the window up in the constructor and takes it down in Close, which Cancel and the
 * destructor both reach; its IsOpen test makes a second call do nothing. The work shares this
 * thread, so a click on Cancel is handled only while messages are processed, as PumpMessages does.
 */
#include "scope/app/model/wait_dialog.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/model/file_dialog_resources.h"
#include "scope/app/model/file_strings.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <algorithm>

VTKeldorWaitDialog::VTKeldorWaitDialog(bool* continueFlag, unsigned titleId, int messageId)
    : CDialog(IDD_KELDOR_WAIT), continue_(continueFlag) {
    VTRegisterFileDialogs();
    if (CWnd* main = AfxGetMainWnd())
        main->EnableWindow(FALSE);
    if (!Create(IDD_KELDOR_WAIT, AfxGetMainWnd()))
        return;
    SetWindowText(VTFileString(titleId).c_str());
    SetDlgItemText(IDC_WAIT_MESSAGE,
                   messageId < 0 ? "" : VTFileString(unsigned(messageId)).c_str());
    ShowWindow(SW_SHOW);
}

VTKeldorWaitDialog::~VTKeldorWaitDialog() {
    Close();
}

void VTKeldorWaitDialog::SetPercent(int percent) {
    if (!IsOpen())
        return;
    // Values outside the range are pulled in: 130 shows as 100% and -5 as 0%.
    percent = std::clamp(percent, 0, 100);
    SetDlgItemText(IDC_WAIT_PERCENT, (std::to_string(percent) + "%").c_str());
    if (auto* bar = qobject_cast<QProgressBar*>(GetDlgItem(IDC_WAIT_PROGRESS)->widget()))
        bar->setValue(percent);
}

void VTKeldorWaitDialog::SetText(const std::string& text) {
    if (IsOpen())
        SetDlgItemText(IDC_WAIT_MESSAGE, text.c_str());
}

bool VTKeldorWaitDialog::PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !QCoreApplication::closingDown();
}

void VTKeldorWaitDialog::OnCancel() {
    if (continue_ != nullptr)
        *continue_ = false;
    Close();
}

void VTKeldorWaitDialog::Close() {
    if (!IsOpen())
        return;
    // The main window is enabled first, since a disabled window cannot be activated when this one
    // goes.
    if (CWnd* main = AfxGetMainWnd())
        main->EnableWindow(TRUE);
    DestroyWindow();
}
