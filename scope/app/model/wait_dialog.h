#pragma once
// The modeless progress dialog of long saves run on the user-interface thread: a message, a
// percentage with its bar and Cancel. While it is open the main window is disabled; Cancel
// writes false into the caller's continue flag and closes it.

#include "platform/ui/core/dialog.h"

#include <string>

inline constexpr UINT IDD_KELDOR_WAIT = 5043;
inline constexpr UINT IDC_WAIT_PROGRESS = 1381;
inline constexpr UINT IDC_WAIT_MESSAGE = 1382;
inline constexpr UINT IDC_WAIT_PERCENT = 1453;

class VTKeldorWaitDialog : public CDialog {
public:
    // Message id -1: no message.
    VTKeldorWaitDialog(bool* continueFlag, unsigned titleId, int messageId = -1);
    ~VTKeldorWaitDialog() override;

    void SetPercent(int percent);
    void SetText(const std::string& text);
    // Processes waiting messages; false when the application is quitting.
    bool PumpMessages();
    void SetCancelFlag(bool* flag) { continue_ = flag; }
    void Close();
    bool IsOpen() const { return m_hWnd != nullptr; }

protected:
    void OnCancel() override;

private:
    bool* continue_;
};
