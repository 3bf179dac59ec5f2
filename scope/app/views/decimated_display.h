#pragma once
// The decimated display of a deep-memory card: the whole deep record in one time-domain
// display whose time base never shows less than one sample per pixel, with up to four zoom
// windows drawn as bands with labels. A window is placed with the mouse ("Deep Memory Zoom")
// and turned into zoom channels by the zoom dialog, which is reached through a hook.

#include "scope/app/views/vt_display.h"

#include <array>
#include <functional>

class VTDecDisplay;

// One zoom window: times on the display's axis (seconds relative to the trigger) and the zoom
// display that shows it (null while the window is free).
struct VTZoomItem {
    double start = 0, end = 0, trigger = 0;
    VTDisplay* zoomDisplay = nullptr;
};

// The zoom dialog as the decimated display runs it for its selected item: IDOK or IDCANCEL.
// Until the dialog is installed every run answers IDCANCEL.
using VTZoomDialogHook = std::function<int(VTDecDisplay& display, int item)>;
void VTSetZoomDialogHook(VTZoomDialogHook hook);

// Told by every display that is destroyed: the document's decimated display frees the zoom
// window that display showed, with its zoom channels.
void VTTellDecimatedDisplayClosing(VTDisplay* closing);

class VTDecDisplay : public VTDisplay {
public:
    static constexpr UINT kCmdDeepMemoryZoom = 33161;
    static constexpr int kHitZoomItem = 0x3000;

    VTDecDisplay();
    ~VTDecDisplay() override;

    Kind ViewKind() const override { return Kind::Decimated; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* object) override;
    void OnSystemUpdate(int32_t hint, VTObject* object) override;
    void ZoomOut(int commandId = 0) override;
    void ZoomIn(int commandId = 0) override;
    void DrawTraces(CDC* dc) override;
    void DrawCursors(CDC* dc) override;
    void DrawTriggerMarker(CDC* dc, int x) override;
    int OnZoomRect(int left, int top, int right, int bottom) override;
    int OnZoomClick(int x, int y) override;
    // The display's group with a "Zoom %02d" group per zoom window of a deep record.
    using VTDisplay::RestoreSettings;
    using VTDisplay::SaveSettings;
    void SaveSettings(int index, VTCompositeSettingValue* parent) override;
    void RestoreSettings(int index, VTCompositeSettingValue* tree) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMouseMove(UINT flags, POINT pt) override;
    void OnLButtonUp(UINT flags, POINT pt) override;
    void OnMouseLeave() override;
    // A zoom window's marker or label (kHitZoomItem) before the display's own hits.
    int HitTest(int x, int y, intptr_t* item) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    VTZoomItem* GetSelectedZoomItem();
    const std::array<VTZoomItem, 4>& ZoomItems() const { return items_; }
    VTZoomItem& ZoomItemAtIndex(int i) { return items_[static_cast<size_t>(i)]; }
    int GetSelected() const { return selected_; }
    bool IsPlacing() const { return placing_; }
    void OnDeepMemoryZoom();
    void CancelZoomPlacement();
    float GetMinimumTimeBase();
    void FitTimeBase();
    int ZoomItemAt(int x, int y);
    void OnZoomDisplayClosed(VTDisplay* zoomDisplay);

private:
    bool InUse(int i) const;
    bool ItemOnScreen(const VTZoomItem& item) const;
    bool AnyItemOnScreen() const;
    std::string LabelOf(const VTZoomItem& item) const;
    int LabelHeight(CDC* dc, const std::string& text) const;
    void RunZoomDialog(int item);

    std::array<VTZoomItem, 4> items_{};
    int selected_ = -1;
    bool placing_ = false;
    POINT placingPosition_{0, 0};
    bool dialogOpen_ = false;
};
