#pragma once
// Watches for the oMniva progress dialog the page runs modally: once its run has ended and it
// is still open a few ticks later (a close the run asked for is handled by then), keeps its
// lines and a picture of it and closes it with OK, so that the page's write returns.

#include "manager/firmware/fpga_progress_dlg.h"
#include "platform/ui/core/wnd.h"

#include <QImage>
#include <QTimer>
#include <string>
#include <vector>

class ProgressWatch {
public:
    ProgressWatch() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    int dialogsSeen = 0;
    bool stayedOpen = false;
    std::vector<std::string> lines;
    QImage shot;

private:
    void poll() {
        zarn::firmware::CFpgaProgressDlg* dialog = nullptr;
        for (HWND window : TopLevelWindows())
            if (auto* found =
                    dynamic_cast<zarn::firmware::CFpgaProgressDlg*>(CWnd::FromHandle(window)))
                dialog = found;
        if (dialog != current_) {
            current_ = dialog;
            ticksIdle_ = 0;
            if (dialog != nullptr)
                ++dialogsSeen;
        }
        if (dialog == nullptr)
            return;
        lines = dialog->lines();
        if (!dialog->idle() || ++ticksIdle_ < 4)
            return;
        stayedOpen = true;
        shot = dialog->widget()->grab().toImage();
        dialog->EndDialog(IDOK);
        current_ = nullptr;
    }

    QTimer timer_;
    zarn::firmware::CFpgaProgressDlg* current_ = nullptr;
    int ticksIdle_ = 0;
};
