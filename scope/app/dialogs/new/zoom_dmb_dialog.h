#pragma once
// The deep-memory zoom dialog: the channels of a decimated display to zoom and the exact sample
// window (first and last sample, virtual trigger). It edits the display's selected zoom item
// while it is open, so that the display marks the window; OK turns it into zoom channels in a
// zoom display of the system, or moves the window of an existing zoom.

#include "platform/ui/core/controls.h"
#include "platform/ui/core/dialog.h"
#include "scope/app/views/decimated_display.h"

#include <QMetaObject>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IDirectVelotraceControl;
class VTSystem;

inline constexpr UINT IDD_VT_ZOOM_DMB = 465;
inline constexpr UINT IDC_ZOOM_CHANNELS = 1477;
inline constexpr UINT IDC_ZOOM_CHANNELS_LABEL = 1478;
inline constexpr UINT IDC_ZOOM_FIRST = 1392;
inline constexpr UINT IDC_ZOOM_LAST = 1393;
inline constexpr UINT IDC_ZOOM_TRIGGER = 1394;
inline constexpr UINT IDC_ZOOM_FIRST_SPIN = 1467;
inline constexpr UINT IDC_ZOOM_LAST_SPIN = 1474;
inline constexpr UINT IDC_ZOOM_TRIGGER_SPIN = 1492;
inline constexpr UINT IDC_ZOOM_FIRST_MIN = 1479;
inline constexpr UINT IDC_ZOOM_FIRST_MAX = 1480;
inline constexpr UINT IDC_ZOOM_LAST_MIN = 1481;
inline constexpr UINT IDC_ZOOM_LAST_MAX = 1482;
inline constexpr UINT IDC_ZOOM_TRIGGER_MIN = 1494;
inline constexpr UINT IDC_ZOOM_TRIGGER_MAX = 1495;
inline constexpr UINT IDC_ZOOM_COUNT_MIN = 1496;
inline constexpr UINT IDC_ZOOM_COUNT_MAX = 1497;
inline constexpr UINT IDC_ZOOM_COUNT = 1475;

class VTDialogZoomDMBChannels : public CDialog {
public:
    static constexpr int64_t kMinimumLength = 256; // N: the shortest zoom window

    explicit VTDialogZoomDMBChannels(VTDecDisplay* display);
    ~VTDialogZoomDMBChannels() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The spins' steps (an up step is +1), as the up-downs and the edits' focus loss run
    // them: 100 samples for the first and last sample, 10 for the trigger.
    void StepFirst(int delta);
    void StepLast(int delta);
    void StepTrigger(int delta);
    // What focus loss on an edit runs: the three steps with no delta (last, first, trigger).
    void CheckEdits();

    int64_t First() const { return editValue(IDC_ZOOM_FIRST, first_); }
    int64_t Last() const { return editValue(IDC_ZOOM_LAST, last_); }
    int64_t Trigger() const { return editValue(IDC_ZOOM_TRIGGER, trigger_); }
    int64_t MaximumLength() const { return maxLength_; }   // M
    int64_t RecordStart() const { return recordStart_; }   // P
    int64_t RecordLength() const { return recordLength_; } // L
    bool IsModifying() const { return modifying_; }
    const std::string& ToolTip(int limit) const { return tips_[size_t(limit)]; } // 0..3

private:
    VTSystem* system() const;
    IDirectVelotraceControl* control() const;
    int64_t editValue(UINT id, int64_t fallback) const;
    void show(UINT id, int64_t value);
    void readEdits();
    void updateLimits();
    void storeWindow();
    void fillList();
    // Makes a zoom display of the system; null when the template makes none.
    VTDisplay* openZoomDisplay();
    int zoomDisplayCount() const;
    // One checked channel turned into a zoom channel of `slot`, or its window moved; false
    // when the whole operation must stop.
    bool zoomChannel(VTChannel* channel, int32_t slot, VTDisplay* zoomDisplay, bool& done);
    void tooManyZooms();
    void watchClose(VTDisplay* zoomDisplay);
    // Ends the dialog: the edits that lose their focus as it goes change nothing any more.
    void finish(int result);

    VTDecDisplay* display_;
    int item_ = -1;
    int64_t maxLength_ = 0;
    int64_t recordStart_ = 0, recordLength_ = 0;
    double periodNs_ = 1;
    int64_t first_ = 0, last_ = 0, trigger_ = 0;
    bool modifying_ = false;
    VTZoomItem saved_;
    std::array<std::string, 4> tips_;
    std::array<int, 3> spinPositions_{};
    CToolTipCtrl toolTips_;
    std::vector<QMetaObject::Connection> focusLoss_;
    bool finished_ = false;
};

// Makes the decimated displays open this dialog for their zoom windows.
void VTInstallDeepZoomDialog();
