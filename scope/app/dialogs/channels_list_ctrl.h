#pragma once
// `VTChannelsListCtrl`: the channel list of the display pages. One row per trace of a view,
// each with a check mark (its state image: 2 visible, 1 hidden) that shows or hides the
// trace, the channel kind's small image and the channel's name in its colour, on the view's
// background. A click on a row toggles it; a click right of the column does nothing. In an
// FFT view a context menu offers the trace's visibility and its removal.
//
// It takes over a report list view a dialog template made (the page inserts the column and
// may give image lists); the automation channel reads the marks and sets them as clicks.

#include "platform/ui/core/controls.h"

#include <QIcon>
#include <QObject>
#include <memory>
#include <vector>

class CAxTrace;
class CMenu;
class CView;
class VTAxView;
class VTChannel;
class VTDisplay;
class VTTrace;

namespace velotrace::dialogs {

// Commands of the FFT view's channel menu.
inline constexpr UINT ID_FFT_CHANNEL_TOGGLE = 110;
inline constexpr UINT ID_FFT_CHANNEL_DELETE = 111;
inline constexpr UINT ID_VIEW_ALL_CHANNELS = 32987;

class VTChannelsListCtrl {
public:
    static constexpr int kRowHeight = 15;
    static constexpr int kRowWidth = 80;
    // Hit-test answers.
    static constexpr UINT kHitNowhere = 1, kHitIcon = 2, kHitLabel = 4, kHitStateIcon = 8,
                          kHitRightOfColumn = 0x400;

    VTChannelsListCtrl();
    ~VTChannelsListCtrl();
    VTChannelsListCtrl(const VTChannelsListCtrl&) = delete;
    VTChannelsListCtrl& operator=(const VTChannelsListCtrl&) = delete;

    // Draws, clicks and marks of `list`; false without one.
    bool Attach(CListCtrl* list);
    CListCtrl* List() const { return list_; }
    // Small images by kind (0 hardware, 1 file, 2 math, 3 sub-channel, 4 average) and the
    // state images (0 hidden, 1 visible); without them the marks are drawn as check boxes.
    void SetImageLists(std::vector<QIcon> small, std::vector<QIcon> state);

    void FillFromDisplay(VTDisplay* display);
    void FillFromFftView(VTAxView* view);
    CView* View() const;

    int GetItemCount() const;
    // The row's state image (1 hidden, 2 visible; 0 none) and small image.
    int StateImage(int row) const;
    int SmallImage(int row) const;
    VTTrace* TraceAt(int row) const;
    CAxTrace* FftTraceAt(int row) const;
    // The row's rectangles in the list's client coordinates (false when out of range).
    bool GetItemRect(int row, RECT* rect) const;
    bool GetStateRect(int row, RECT* rect) const;
    // The row at a client point, -1 for none, with what of it lies there.
    int HitTest(POINT point, UINT* flags = nullptr) const;

    // A left click at a client point, as the list takes it; true when it was taken.
    bool OnLButtonDown(POINT point);
    void ToggleItem(int row);

    // The FFT view's channel menu for the first selected row, filled with its texts and
    // states; false when there is nothing to offer (no FFT view, no selection).
    bool BuildContextMenu(CMenu& menu) const;
    // Opens that menu at a screen point; its command comes back through OnCommand.
    void OnContextMenu(POINT screen);
    // "View all channels", the toggle and the removal of the FFT view's menu.
    bool OnCommand(UINT id);

private:
    class Filter;
    class Delegate;
    void Clear();
    void AddRow(uintptr_t trace, int smallImage, bool visible);
    void SetState(int row, int state);
    void UpdateBackground();
    void UpdateScrollBars();
    bool FftListOutOfDate() const;
    void Paint(class QPainter* p, const QRect& rect, int row) const;
    int FirstSelected() const;
    std::string NameOf(int row) const;

    CListCtrl* list_ = nullptr;
    VTDisplay* display_ = nullptr;
    VTAxView* fftView_ = nullptr;
    std::vector<QIcon> small_, state_;
    std::unique_ptr<Filter> filter_;
    bool marking_ = false; // the marks are being set by the list itself
    mutable bool refilling_ = false;
};

} // namespace velotrace::dialogs
