/*
 * Joins one waveform collection, two measurement cursors and a window into an ActiveX control.
 * Clients reach it through the dispatch members, which check and store settings and mark the
 * screen for repainting, while the window passes its messages to the on... handlers; drawing
 * enters through draw and goes to onDraw. The collection and the window are made on first need, so
 * either can be null, whereas the cursors exist from construction. The cursors call back for the
 * collection, the top margin, repaints and events, and must be cut off before the control is
 * destroyed.
 */
#pragma once
// The display control: a waveform collection on an oscilloscope screen with grid, labels,
// two measurement cursors, zoom and scroll by mouse, wheel and bar, and events to its host.

#include "platform/com/ole/control.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/zarnview/zarnview.h"

#include <array>
#include <memory>
#include <string>

namespace zarnview {

class CZarnViewCursor;
class ZarnViewWindow;
class CZarnViewBar;

using zarn::com::ComPtr;

enum class MouseAction { Idle, ZoomBand, CursorMenu, DragCursor };

// Being final, the class is built only as a whole COM object. The put and get members answer
// HRESULTs, and the getters check the output pointer before writing to it.
class CZarnViewCtrl final
    : public zarn::com::ObjectBase<zarn::com::DispatchOnlyImpl<CZarnViewCtrl, _DZarnView>,
                                   zarn::ole::ControlBase> {
public:
    using ControlBase::GetExtent;
    using ControlBase::InitNew;
    using ControlBase::Load;
    using ControlBase::Save;

    CZarnViewCtrl();
    ~CZarnViewCtrl() override;

    // _DZarnView
    HRESULT getGridColor(OLE_COLOR* v);
    HRESULT putGridColor(OLE_COLOR v);
    HRESULT getNumVertDiv(LONG* v);
    HRESULT putNumVertDiv(LONG v);
    HRESULT getNumHorDiv(LONG* v);
    HRESULT putNumHorDiv(LONG v);
    HRESULT getBackColorProp(OLE_COLOR* v);
    HRESULT putBackColorProp(OLE_COLOR v);
    HRESULT getGridVisible(BOOL* v);
    HRESULT putGridVisible(BOOL v);
    HRESULT getGraphicsProp(IDispatch** v);
    HRESULT putGraphicsProp(IDispatch* v);
    HRESULT getStart(double* v);
    HRESULT putStart(double v);
    HRESULT getFinish(double* v);
    HRESULT putFinish(double v);
    HRESULT getHorStep(double* v);
    HRESULT putHorStep(double v);
    HRESULT getVertStep(double* v);
    HRESULT putVertStep(double v);
    HRESULT getMouseMode(short* v);
    HRESULT putMouseMode(short v);
    HRESULT SetVertPosition(double pos);
    HRESULT SetHorPosition(double pos);
    HRESULT SetPersistenceTime(LONG ms);
    HRESULT AddGraphicFromFile(BSTR fileName, LONG* result);
    HRESULT EnableCursor(short index, BOOL enable, IDispatch* graphic);
    HRESULT IsCursorEnabled(short index, BOOL* result);
    HRESULT EnableTrackMode(BOOL enable);
    HRESULT IsTrackModeEnabled(BOOL* result);
    HRESULT GetCursor(short index, IDispatch** cursor);
    HRESULT DetachCursorForRemovedChannel(IDispatch* buffer);
    HRESULT SetPrinting(LONG value);
    HRESULT getReadyState(LONG* v);
    HRESULT AboutBox();

    // Drawing: the whole screen into `bounds` of `target`.
    void onDraw(CDC& target, const RECT& bounds);

    // Window messages, from the control's window.
    void onCreateWindow();
    void onSize(int cx, int cy);
    void onLButtonDown(POINT pt);
    void onLButtonUp(POINT pt);
    void onMouseMove(POINT pt);
    void onMouseLeave();
    void onMouseWheel(short delta);
    void onContextMenu(POINT screen);
    bool onCommand(unsigned id);
    void onHScroll(unsigned code, int pos);
    void onVScroll(unsigned code, int pos);
    void horZoomIn();
    void horZoomOut();
    void vertZoomIn();
    void vertZoomOut();
    void updatePointer();

    // For the cursors.
    IZarnGraphics* collection() const { return graphics_.get(); }
    // Cursors subtract this from their pixel row when they turn it into a value, so the index must
    // match the order of margins_.
    int topMargin() const { return margins_[2]; }
    int clientWidth() const;
    void fireCursorChanged(int index, IDispatch* cursor);
    void repaintNow();

    MouseAction mouseAction() const { return action_; }
    // Null until ownWindow has been called; bar() is null for just as long.
    ZarnViewWindow* window() const { return window_.get(); }
    CZarnViewBar* bar() const;

protected:
    IDispatch* controlDispatch() override { return this; }
    void draw(CDC& dc, const RECT& bounds) override { onDraw(dc, bounds); }
    HRESULT queryOther(REFIID iid, void** out) override;
    CWnd* ownWindow() override;
    const char* ownWindowClass() const override { return "ZarnViewCtrl"; }

private:
    friend class ZarnViewWindow;
    // May return null when the collection class cannot be created.
    IZarnGraphics* ensureGraphics();
    void changed(DISPID id); // notify: relabel, invalidate, modified
    void finishHorizontal();
    void pins();
    bool smallestSpanReached(); // true: beeped, refuse
    ComPtr<IZarnGraphic> referenceGraphic();
    double screenPos(int x) const;
    int plotWidth() const;
    void zoomToBand();
    void zoomOutAt(int x);
    void rebuildBackground(CDC& target, const RECT& whole);
    void drawGrid(CDC& dc, const RECT& plot);
    void drawVerticalLabels(CDC& dc, const RECT& strip);
    void drawHorizontalLabels(CDC& dc, const RECT& strip);
    void computeMargins(CDC& target);
    void drawFailed(const char* what, unsigned count);
    void makeLabelFont(CDC& dc, CFont& font);
    void showCursorMenu(int hit, POINT screen);
    void showGridMenu(POINT screen);
    int hitCursor(int x) const;
    void chooseColour(OLE_COLOR& colour, DISPID id);

    // Index 0 and 1 are the numbers that clients pass to EnableCursor and GetCursor and receive
    // with the cursor event.
    std::array<ComPtr<CZarnViewCursor>, 2> cursors_;
    LONG persistence_ = 0;
    uint32_t lastBackground_ = 0;
    // EnableTrackMode sets this only with both cursors visible, and EnableCursor clears it when
    // either is switched off.
    bool trackMode_ = false;
    MouseAction action_ = MouseAction::Idle;
    std::array<int, 4> margins_{38, 20, 20, 36}; // left, right, top, bottom
    short mouseMode_ = ModeNormal;
    // Null until ensureGraphics succeeds; the read-only paths test it and do not create it.
    ComPtr<IZarnGraphics> graphics_;
    POINT mouse_{0, 0};
    POINT anchor_{0, 0};
    double vertStep_ = 0.1;
    double horStep_ = 0.1;
    bool leaveTracking_ = false;
    // Raised by a size change and by the properties that go through changed().
    bool relabel_ = true;
    SIZE backgroundSize_{0, 0};
    // -1 stands for no cursor, as 0 and 1 are real indexes.
    int draggedCursor_ = -1;
    int menuCursor_ = -1;
    CBitmap background_;
    LONG printing_ = 0;
    // The bytes run blue, green, red from the high end, so 0x0000FFFF is full green plus full red,
    // which is yellow.
    OLE_COLOR gridColor_ = 0x0000FFFF;
    LONG numVertDiv_ = 10;
    LONG numHorDiv_ = 10;
    // Kept untranslated, so a system colour index reads back as it was set.
    OLE_COLOR backColor_ = 0;
    BOOL gridVisible_ = 1;
    bool failureReported_ = false;
    int fontDpi_ = 0; // resolution the label font's height was found for
    int fontHeight_ = 0;
    // While this is set, repaintNow only marks the area instead of painting at once.
    bool inDraw_ = false;
    bool repaintQueued_ = false;
    std::unique_ptr<ZarnViewWindow> window_;
};

} // namespace zarnview
