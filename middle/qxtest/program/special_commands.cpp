// The main window's commands of the special transfers, the signal files and the histogram
// views.

#include "middle/qxtest/program/program.h"

namespace zarn::qxtest {

// Routes six command ids to the engine and returns true once one is handled. Any other id, or a
// missing engine, gives false, so the caller still owns the command. Only the histogram view
// toggle marks the window for repaint here.
bool QxTestOnSpecialCommand(HWND hwnd, UINT id) {
    QxTestEngine* engine = shell().engine.get();
    if (engine == nullptr)
        return false;
    QxTestEngine& e = *engine;
    switch (id) {
    case kCmdSaveChannels:
        e.QxTestSaveChannels();
        return true;
    case kCmdTimeStamps:
        e.QxTestSaveTimeStamps();
        return true;
    case kCmdTransferEx:
        e.QxTestToggleTransferExBuffer();
        return true;
    case kCmdTransferInterleaved:
        e.QxTestToggleInterleaveBuffer();
        return true;
    case kCmdHistogramView:
        e.QxTestToggleHistogramView();
        // FALSE leaves the background unerased before the repaint.
        InvalidateRect(hwnd, nullptr, FALSE);
        return true;
    case kCmdSoftwareHistogram:
        e.QxTestToggleSoftwareHistogram();
        return true;
    default:
        return false;
    }
}

} // namespace zarn::qxtest
