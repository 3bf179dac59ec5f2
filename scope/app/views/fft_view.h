#pragma once
// The FFT view: spectra of FFT traces shown through the hosted display control. The view
// does not draw them itself; on every draw it hands each trace's spectrum buffer object to
// the control's graphics collection. It offers the scale, grid and colour services the FFT
// pages call, its commands (zoom modes, colours, cursors, track and overdraw mode, print),
// a one-page print and the "FFT View %02d" settings.

#include "platform/ui/core/docview.h"
#include "scope/app/model/system_links.h"
#include "scope/app/views/display_control_host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAxTrace;
class IDirectVelotraceBuffer;
class VTChannel;
class VTCompositeSettingValue;
class VTViewDocument;

// View hints the FFT view handles.
inline constexpr LPARAM kHintFftChannelRemoved = 4;
inline constexpr LPARAM kHintFftRemoveTrace = 10;
inline constexpr LPARAM kHintFftAppearance = 12;

class VTAxView : public CView, public VTViewLink {
public:
    VTAxView();
    ~VTAxView() override;

    // ---- What the system document asks of its views
    Kind ViewKind() const override { return Kind::Fft; }
    bool HasWindow() const override { return m_hWnd != nullptr; }
    void CollectStages(std::vector<IDirectZarnBuffer*>& stages) override;
    void CollectFftStages(std::vector<IDirectZarnBuffer*>& stages) override;
    void RedrawNow() override;
    void CloseFrame() override;
    void OnSystemUpdate(int32_t hint, VTObject* object) override;
    void DeclareSettings(VTCompositeSettingValue& parent, int32_t index) override;
    // The keys of view `index`'s group, declared without a view (a setup loaded while the
    // system has none).
    static void DeclareViewSettings(VTCompositeSettingValue& parent, int32_t index);
    void SaveSettings(VTCompositeSettingValue& parent, int32_t index) override;
    void RestoreSettings(VTCompositeSettingValue& loaded, int32_t index) override;
    void RestoreDefaults() override;

    // ---- CView
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* object) override;
    void OnDraw(CDC* dc) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnSetFocus(CWnd* old) override;
    void OnDestroy() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnActivateView(bool activate);
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
    virtual void Print() { OnFilePrint(); }

    // ---- Traces
    CAxTrace* AddTrace(IDirectVelotraceBuffer* source, uint32_t windowType, uint32_t fftType,
                       int64_t points, int64_t offset, uint32_t averageCount, bool runningAverage);
    void ShowTrace(CAxTrace* trace);
    void HideTrace(CAxTrace* trace);
    void NotifyTraceChanged(CAxTrace* trace);
    // A new spectrum of `source`'s trace is about to be published (any thread).
    void OnBufferUpdated(IDirectVelotraceBuffer* source);
    const std::vector<CAxTrace*>& Traces() const { return traces_; }
    CAxTrace* FindTrace(const VTChannel* channel) const;

    // ---- Scales, grid and colours (defaults without control)
    double GetVerticalMinimum();
    double GetVerticalMaximum();
    void SetVerticalMinimum(double value);
    void SetVerticalMaximum(double value);
    double GetHorizontalSpan();
    double GetHorizontalCenter();
    void SetHorizontalSpan(double span);
    void SetHorizontalCenter(double centre);
    bool GetGridVisible();
    void SetGridVisible(bool on);
    uint32_t GetGridColor();
    void SetGridColor(uint32_t colour);
    uint32_t GetBackgroundColor();
    void SetBackgroundColor(uint32_t colour);
    void EraseDisplay();
    int GetPersistence() const { return persistence_; }

    std::string GetName() const { return name_; }
    std::string GetTitle() const { return title_; }
    void SetName(const std::string& name) { name_ = name; }
    void SetTitle(const std::string& title) { title_ = title; }

    // ---- Hosting
    CAxCntrItem* ControlItem() const { return item_.get(); }
    CAxSink* EventSink() const { return sink_.get(); }
    // The control's dispatch interface when the item holds a running control, else null.
    IDispatch* Control() const;
    bool IsPrinting() const { return printing_ != 0; }
    int PrintColorMode() const { return printColorMode_; }

    // Print geometry of the last OnPrint (logical units), for the page's layout.
    struct PrintLayout {
        int lineHeight = 0;
        int imageWidth = 0;
        int imageHeight = 0;
        int drawingHeight = 0;
        int rows = 0;
        int visibleCursors = 0;
    };
    const PrintLayout& LastPrintLayout() const { return printLayout_; }

    // Command ids.
    static constexpr UINT kCmdZoomIn = 32910;
    static constexpr UINT kCmdZoomOut = 32911;
    static constexpr UINT kCmdOverdraw = 32934;
    static constexpr UINT kCmdCursor1 = 32936;
    static constexpr UINT kCmdCursor2 = 32940;
    static constexpr UINT kCmdTrackMode = 32942;
    static constexpr UINT kCmdErase = 32964;
    static constexpr UINT kCmdGrid = 32981;
    static constexpr UINT kCmdGridColor = 32982;
    static constexpr UINT kCmdBackColor = 32983;
    static constexpr UINT kCmdPrint = 57607;
    static constexpr UINT kCmdPrintDirect = 57608;
    static constexpr UINT kCmdPrintPreview = 57609;

private:
    void RegisterCommands();
    void HandleHint(LPARAM hint, VTObject* object);
    void RemoveTraceOf(VTChannel* channel, bool channelGoes);
    void RecolourTrace(VTChannel* channel);
    void RefreshLastValues(bool force);
    void FitEmptyWindow(IZarnGraphics* graphics);
    void RemoveAllTracesForRestore();
    void ChooseColour(bool background);
    // The control's graphics collection, null without control.
    zarn::com::ComPtr<IZarnGraphics> Graphics();
    // The stage's buffer object handed over to this thread (under the caller's lock).
    zarn::com::ComPtr<IZarnBuffer> HandOver(CAxTrace* trace);
    struct Published {
        bool any = false;
        int64_t points = -1;
    };
    Published VisiblePublished();
    void RestoreAllDefaults(const std::string& groupName);
    void PrintHeader(CDC* dc, RECT& drawing);

    std::vector<CAxTrace*> traces_;
    double lastMin_ = 0, lastMax_ = 0, lastSpan_ = 0, lastCentre_ = 0;
    std::string name_;
    std::string title_;
    int printing_ = 0;
    std::unique_ptr<CAxCntrItem> item_;
    HWND guarded_ = nullptr; // the control window whose paints run under the stages' locks
    int printColorMode_ = 1;
    std::unique_ptr<CAxSink> sink_;
    int persistence_ = 0;
    bool closeWhenEmpty_ = true;
    bool printLockHeld_ = false;
    PrintLayout printLayout_;
};
