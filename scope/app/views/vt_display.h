#pragma once
// The time-domain display: the traces of a system document's channels against one time axis
// whose origin is the trigger, with a 1-2-5 time base, scrolling, mouse zoom, drags of traces,
// cursors and the trigger point, two measurement cursors, tooltips and the record player.

#include "scope/app/model/model_links.h"
#include "scope/app/model/stepped_variable.h"
#include "scope/app/model/system_links.h"
#include "scope/app/views/graphic_cursor.h"
#include "scope/app/views/vt_view.h"

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMenu;
class QLabel;
class QTimer;
class VTChannel;
class VTCompositeSettingValue;
class VTTrace;
class VTBaseSettingValue;

// Hit codes of HitTest.
inline constexpr int kHitCursor = 8;
inline constexpr int kHitZeroLine = 256;
inline constexpr int kHitTrigger = 1024;
inline constexpr int kHitReference = 2048;

// Mouse states.
inline constexpr int kMouseIdle = 0;
inline constexpr int kMouseZoomInArmed = 3;
inline constexpr int kMouseZoomRect = 4;
inline constexpr int kMouseZoomOutArmed = 5;
inline constexpr int kMouseTraceMove = 20;
inline constexpr int kMouseTriggerMove = 22;
inline constexpr int kMouseCursorMove = 27;
inline constexpr int kMouseReferenceMove = 29;

// Commands the display handles itself.
namespace vtcmd {
inline constexpr UINT kZoomIn = 32910, kZoomOut = 32911;
inline constexpr UINT kTriggerLeft = 32924, kTriggerCenter = 32925, kTriggerRight = 32926;
inline constexpr UINT kOverdraw = 32934, kArrangeTraces = 32935, kCursor1 = 32936;
inline constexpr UINT kCursor2 = 32940, kRunPlayer = 32953, kPausePlayer = 32954;
inline constexpr UINT kNextRecord = 32955, kPreviousRecord = 32956, kAlignRecords = 32957;
inline constexpr UINT kRecordStepped = 32958, kEraseDisplay = 32964, kContinuousPlay = 32979;
// The record player thread's request for the next step (WM_APP + 0x60).
inline constexpr UINT kPlayerStepMessage = 0x8000 + 0x60;
} // namespace vtcmd

class VTDisplay : public VTView, public VTViewLink {
public:
    VTDisplay();
    ~VTDisplay() override;

    // ---- What the system document asks of its views
    Kind ViewKind() const override { return Kind::TimeDomain; }
    bool HasWindow() const override { return m_hWnd != nullptr; }
    void CollectStages(std::vector<IDirectZarnBuffer*>& stages) override;
    void RedrawNow() override;
    void CloseFrame() override;
    void OnSystemUpdate(int32_t hint, VTObject* object) override;
    void AddTrace(VTChannel* channel, bool show) override { CreateTrace(channel, show); }
    bool ShowsChannel(const VTChannel* channel) const override;
    void DropTraces() override { RemoveAllTraces(); }
    void ArrangeChannels() override { OnArrangeChannels(); }
    void DeclareSettings(VTCompositeSettingValue& parent, int32_t index) override {
        DeclareSettings(&parent, index);
    }
    void SaveSettings(VTCompositeSettingValue& parent, int32_t index) override {
        SaveSettings(index, &parent);
    }
    // The system hands over the display's own group; the display finds it in its parent.
    void RestoreSettings(VTCompositeSettingValue& loaded, int32_t index) override;

    // ---- Drawing
    void ZoomOut(int commandId = 0) override;
    void ZoomIn(int commandId = 0) override;
    void DrawTraces(CDC* dc) override;
    void DrawCursors(CDC* dc) override;
    virtual void DrawSuperResLabel(COLORREF colour, CDC* dc);
    virtual void DrawTriggerMarker(CDC* dc, int x);
    virtual int OnZoomRect(int left, int top, int right, int bottom);
    virtual int OnZoomClick(int x, int y);
    virtual void RemoveAllTraces();
    virtual void SaveSettings(int index, VTCompositeSettingValue* parent);
    virtual void RestoreSettings(int index, VTCompositeSettingValue* tree);
    void DrawTrace(VTTrace* trace, CDC* dc);

    // ---- Window
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* object) override;
    void OnLButtonDown(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT flags, POINT pt) override;
    void OnMouseMove(UINT flags, POINT pt) override;
    BOOL OnMouseWheel(UINT flags, short delta, POINT pt) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void OnMouseLeave();
    void OnActivateView(bool activate);

    // ---- Traces
    // A trace of the channel (null when the display has one already).
    VTTrace* CreateTrace(VTChannel* channel, bool show);
    void RemoveTrace(VTChannel* channel);
    void ShowTrace(VTTrace* trace);
    void HideTrace(VTTrace* trace);
    VTTrace* GetTrace(VTChannel* channel) const;
    VTTrace* FindTrace(VTChannel* channel) const;
    const std::vector<std::unique_ptr<VTTrace>>& Traces() const { return traces_; }
    int VisibleTraceCount() const;
    // Reference lines are drawn (and hit) for a trace while its flag is set.
    void SetReferenceLines(VTTrace* trace, bool on);
    bool HasReferenceLines(const VTTrace* trace) const;

    // ---- Time axis
    double UpdateTimeExtent();
    void UpdateVerticalExtent(double* top, double* bottom, int* scroll);
    void UpdateVerticalScroll();
    void UpdateHorizontalScroll();
    void ApplyTimeBase(bool recentre, bool force, double centre);
    bool SetTimeBase(float secondsPerDivision);
    bool SetWindowStart(double t);
    double GetWindowStart() const { return windowStart_; }
    double GetWindowEnd() const { return windowStart_ + windowLength_; }
    double GetWindowLength() const { return windowLength_; }
    double GetDataStart() const { return dataStart_; }
    double GetDataEnd() const { return dataEnd_; }
    double GetScrollStep() const { return scrollStep_; }
    int GetVerticalScrollOffset() const { return verticalScroll_; }
    double GetVerticalTop() const { return verticalTop_; }
    double GetVerticalBottom() const { return verticalBottom_; }
    VTSteppedVariable& TimeBase() { return *timeBase_; }
    bool CanUseTimeBase(float perDivision, bool zoomingOut, bool beep);
    virtual int HitTest(int x, int y, intptr_t* item);
    std::string FormatCenterTime() const;
    std::string FormatTimePerDivision();
    std::string GetFrameTitle() const;
    // Time <-> plot column, truncating toward zero.
    int TimeToX(double t) const;
    double XToTime(int x) const;

    // ---- Flags and state
    void EnableToolTips(bool on);
    bool ToolTipsEnabled() const { return toolTipsEnabled_; }
    void SetZeroLines(int on);
    void SetTriggerLines(int on);
    int GetZeroLines() const { return zeroLines_; }
    int GetTriggerLines() const { return triggerLines_; }
    void UpdateSettingsPage();
    int GetMouseState() const { return mouseState_; }
    void SetMouseState(int state) { mouseState_ = state; }
    VTTrace* GetHoverTrace() const { return hoverTrace_; }
    int GetTrackMode() const { return trackMode_; }
    void SetTrackMode(int on) { trackMode_ = on; }
    VTGraphicCursor* GetCursor(int index) override;
    void PlaceCursor1(double time);
    void PlaceCursor2(double time);
    bool IsZoomDisplay() const { return isZoomDisplay_ != 0; }
    void SetZoomDisplay(bool on) { isZoomDisplay_ = on ? 1 : 0; }
    // The tooltip's current text and whether it shows (for the tooltip itself and tests).
    std::string ToolTipText() const;
    bool IsToolTipShown() const;
    uint32_t ToolTipTick() const { return toolTipTick_; }

    // ---- Commands
    void OnArrangeChannels();
    void EraseDisplay();
    void ToggleOverdraw();
    void AlignTrigger(UINT command);
    void ToggleCursor(int index);

    // ---- Settings (the "Display %02d" group of a setup)
    static void DeclareSettings(VTCompositeSettingValue* parent, int index);
    void RestoreDefaults() override;
    void RestoreDefault(const std::string& group, const std::string& key, int id);
    static int CountStoredDisplays(VTCompositeSettingValue* tree);

    // ---- Menus and the channel commands
    // The context menu for a right click at the client point (175 cursor, 172 channel, 174
    // display) filled into `menu`; 0 and no menu while the mouse is busy.
    int BuildContextMenu(POINT client, CMenu& menu);
    void OnContextMenu(CWnd* wnd, POINT screen) override;
    // The text and enabling of the cursor status panes 33008 ... 33013.
    std::string CursorPaneText(UINT id, bool* enabled) const;
    void OnChannelItem(UINT id);
    void OnSendTo(UINT id);
    int GetMenuCursor() const { return menuCursor_; }
    VTTrace* GetLastHoverTrace() const { return lastHoverTrace_; }
    void SetHoverTrace(VTTrace* trace) { hoverTrace_ = lastHoverTrace_ = trace; }
    enum TraceMenuFlag : uint32_t { kCrossPoints = 1, kTimeStampMarks = 2 };
    bool HasTraceFlag(const VTTrace* trace, uint32_t flag) const;

    // ---- Record player
    int GetPlayMode() const { return playMode_.load(); }
    bool HasRecordChannels() const;
    bool StepRecords(bool forward);
    void OnRunRecordPlayer();
    void OnContinuousPlay();
    void OnPausePlayer();
    void OnNextRecord();
    void OnPreviousRecord();
    void OnAlignRecords();
    void OnRecordStepped();
    void StopPlayer(); // mode 0, the thread woken and joined
    bool IsPlayerRunning() const;
    std::thread::id PlayerThreadId() const { return playerThread_.get_id(); }
    void OnPlayerStep();

protected:
    void OnBackgroundColorApplied() override;
    // The printed trace and cursor tables.
    int PrintTableRows(bool* cursorTable) override;
    void SetPrintColors(bool monochrome) override;
    void RestoreScreenColors() override;
    void PrintTables(CDC* dc, int plotWidth, int plotHeight) override;
    void PrintTimeWindow(double* start, double* length) override;

private:
    class TraceLink;
    void HandleHint(LPARAM hint, VTObject* object, intptr_t value, bool fromDocument);
    void RegisterCommands();
    void RegisterMenuCommands();
    void ToggleTraceFlag(VTTrace* trace, uint32_t flag);
    std::vector<VTChannel*> MenuChannels(bool visibleOnly) const;
    void UpdateRange(VTTrace* trace);
    void DrawDecorations(VTTrace* trace, CDC* dc);
    void DrawTriggerLevels(VTTrace* trace, CDC* dc);
    void DrawReferenceLines(VTTrace* trace, CDC* dc);
    void DrawRangeShade(VTTrace* trace, CDC* dc);
    void DrawCrossPoints(VTTrace* trace, CDC* dc);
    void DrawRecordMarks(VTTrace* trace, CDC* dc);
    void DrawTimeStampMarks(VTTrace* trace, CDC* dc);
    void DrawTriggerTimeMark(CDC* dc);
    int ZeroLineY(VTTrace* trace) const;
    void ScrollHorizontally(UINT code, int thumb);
    void ScrollVertically(UINT code, int thumb);
    void HorizontalLimits(double* lower, double* upper) const;
    void MoveReference(int y, bool all);
    void SetMouseCursorShape(int x, int y);
    void ActivateToolTip(POINT client);
    void MoveToolTip(POINT client);
    void DeactivateToolTip();
    void RefreshToolTipText();
    void OnToolTipTimer();
    void RunRecordPlayer();
    void PlayerThread();
    void RestoreKey(VTCompositeSettingValue* group, const std::string& groupName,
                    const std::string& key, int id);

    int mouseTracking_ = 0;
    VTChannel* menuChannel_ = nullptr;
    int menuCursor_ = -1;
    std::string valueFormat_;
    bool toolTipsEnabled_ = false;
    QPointer<QLabel> toolTip_;
    QPointer<QTimer> toolTipTimer_;
    uint32_t toolTipTick_ = 0;
    std::unique_ptr<VTGraphicCursor> cursors_[2];
    int dragCursor_ = -1;
    int trackMode_ = 0;
    uint8_t isZoomDisplay_ = 0;
    int lastHitCode_ = 0;
    VTTrace* lastHoverTrace_ = nullptr;
    VTTrace* hoverTrace_ = nullptr;
    int hoverReference_ = 0;
    VTTrace* rangeTrace_ = nullptr;
    int zeroLines_ = 1;
    int triggerLines_ = 1;
    double verticalTop_ = 4.0, verticalBottom_ = -4.0;
    std::unique_ptr<VTSteppedVariable> timeBase_;
    double windowLength_ = 1.0;
    double dataStart_ = 0.0, dataEnd_ = 0.0;
    double windowStart_ = 0.0;
    double scrollStep_ = 0.1;
    int verticalScroll_ = 0;
    int mouseState_ = kMouseIdle;
    POINT zoomAnchor_{0, 0};
    POINT lastMouse_{0, 0};
    std::unique_ptr<TraceLink> traceLink_;
    std::vector<std::unique_ptr<VTTrace>> traces_;
    std::map<const VTTrace*, bool> referenceLines_;
    std::map<const VTTrace*, int> shownRecordControls_;
    int32_t cookie_;
    std::vector<std::pair<VTChannel*, uint32_t>> screenColours_; // while printing
    std::map<const VTTrace*, uint32_t> traceMenuFlags_;

    // Record player: the thread only waits out the pause and posts a step request; the
    // step itself runs here on the user-interface thread.
    std::atomic<int> playMode_{0};
    std::thread playerThread_;
    std::atomic<bool> playerRunning_{false};
    std::mutex playerMutex_;
    std::condition_variable playerWake_;
};
