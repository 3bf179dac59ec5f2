#pragma once
// What the capture control needs of the application around it, reached through small
// interfaces so that the control runs headless (tests, the helper program) as well as under
// the main frame: the application's settings and command-line switches, the user-interface
// thread that shows messages, the progress dialog of long captures, and the buffer stages
// that read from the control.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The application's settings and command-line values the capture control reads.
struct VTCaptureSettings {
    int64_t BufferSize = 128ll << 20; // per-system buffer size, bytes
    bool NoDialog = false;            // "NoDialog": never show the progress dialog
    bool AlwaysAbort = false;         // "AlwaysAbort": abort when the dialog would show
    uint32_t DriverTimeoutMs = 100;   // drvtimeout
    uint32_t AbortDelayMs = 10000;    // abort_delay × 1000
    uint32_t DeepReadChunkBytes = 4u << 20;
    uint32_t ContinuousSystems = 1; // systems capturing continuously at once
    // The application's count of the pause, asked before each start; when set it stands in
    // for the fixed ContinuousSystems (which cannot follow systems started later).
    std::function<uint32_t()> StartDelay;
    bool HwTimeout = false;      // hwtimeout
    bool ExtClk = false;         // extclk
    bool OvertimeAbort = false;  // btoe
    bool DisplayAborted = false; // display_aborted
    bool PerfMeas = false;       // perfmeas
    bool AltSync = false;        // altsync

    // The pause before each start when several systems capture continuously.
    uint32_t MultiSystemStartDelayMs() const;
};

// Where the control's messages go. Workers never open windows: a message is posted to the
// user-interface thread and the worker goes on.
class VTCaptureUi {
public:
    virtual ~VTCaptureUi() = default;
    // An OK message box with this text, shown by the UI thread.
    virtual void PostMessageBox(const std::string& text) = 0;
    // WM_APP+6 to the main window (capture done, altsync).
    virtual void PostCaptureDone(uint32_t cardIndex) { (void)cardIndex; }
    // The progress dialog of a long capture or deep read. Its abort sets the control's
    // request bit 0x1 through the callback given at Show.
    virtual void ShowProgress(uint32_t percent, std::function<void()> abort) {
        (void)percent;
        (void)abort;
    }
    virtual void HideProgress() {}
    // The signal of a setting bounded to what the board can take.
    virtual void Beep(uint32_t hz, uint32_t ms) {
        (void)hz;
        (void)ms;
    }
};

// A UI without windows: messages are kept (and written to stderr) for whoever looks.
class VTHeadlessCaptureUi : public VTCaptureUi {
public:
    void PostMessageBox(const std::string& text) override;
    void PostCaptureDone(uint32_t cardIndex) override;
    void Beep(uint32_t hz, uint32_t ms) override;
    uint32_t Beeps() const;
    std::vector<std::string> Messages() const;
    uint32_t CaptureDonePosts() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    uint32_t donePosts_ = 0;
    uint32_t beeps_ = 0;
};

// A buffer stage as the capture control drives it.
class VTCaptureStage {
public:
    virtual ~VTCaptureStage() = default;
    virtual void ClearPending() = 0;
    virtual void RequestData(int32_t record, int32_t segment) = 0;
    virtual void StopWorker() = 0;
    // The record pair the stage last asked for.
    virtual void GetRecordPair(int32_t& record, int32_t& segment) const = 0;
};
