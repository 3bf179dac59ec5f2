#pragma once
// Hosting of the display control in the FFT view: the client item that holds the control in
// the view's window (creation by class id, in-place activation, item rectangles, drawing into
// another device context), the short-lived dispatch driver through which every property and
// method of the control is reached, and the event sink advised on the control's events.

#include "platform/com/client.h"
#include "platform/com/ole/control_site.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/zarnview/zarnview.h"

#include <QPointer>
#include <string>

class CDC;
class CDocument;
class CWnd;
class VTAxView;

// The class id of the display control as text, as the item creates it.
inline constexpr const char* kZarnViewClsidText = "{FBAAF305-86A7-11D1-A79D-006097053D74}";

class CAxCntrItem {
public:
    explicit CAxCntrItem(CDocument* document);
    ~CAxCntrItem();
    CAxCntrItem(const CAxCntrItem&) = delete;
    CAxCntrItem& operator=(const CAxCntrItem&) = delete;

    // Creates the control from its class id (draw rendering); false when it cannot be made.
    bool CreateFromClsid(const std::string& clsidText);
    // UI-activates the control in place in `view`'s window.
    bool ActivateInPlace(CWnd* view);
    // The item's position and clip rectangles (client coordinates of the view).
    void SetItemRects(const RECT& position);
    RECT ItemRect() const;
    bool IsOpenOrActive() const;
    bool IsInPlaceActive() const;
    // Deactivating the UI hides a control that is active inside-out.
    void OnDeactivateUI();
    // The control's position is always set by the view.
    void OnGetItemPosition(RECT&) {}
    bool OnChangeItemPosition(const RECT& position);
    // Deactivates and lets the control go.
    void Close();

    CDocument* Document() const { return document_; }
    IOleObject* Object() const;
    IDispatch* Dispatch() const;
    // The control's own window (null unless active in place).
    HWND ControlWindow() const;
    zarn::ole::ControlSite* Site() const { return site_.data(); }
    // Draws the control through its view object into `dc`, within `bounds` (logical units).
    bool Draw(CDC* dc, const RECT& bounds);

private:
    CDocument* document_;
    QPointer<zarn::ole::ControlSite> site_;
    bool active_ = false;
};

// The dispatch driver over the control's IDispatch for one operation of the view.
class CAxDispatch {
public:
    explicit CAxDispatch(IDispatch* control);
    bool Valid() const { return static_cast<bool>(dispatch_); }

    IZarnGraphics* Graphics(); // AddRef'ed result kept by the caller in a ComPtr
    long GetGridColor() { return getLong(zarnview::kGridColor); }
    void SetGridColor(long c) { putLong(zarnview::kGridColor, c); }
    long GetBackColor() { return getLong(zarnview::kBackColor); }
    void SetBackColor(long c) { putLong(zarnview::kBackColor, c); }
    bool GetGridVisible() { return getLong(zarnview::kGridVisible) != 0; }
    void SetGridVisible(bool on);
    long GetMouseMode() { return getLong(zarnview::kMouseMode); }
    void SetMouseMode(long mode) { putLong(zarnview::kMouseMode, mode); }
    void SetPersistenceTime(long t);
    void EnableCursor(short index, bool enable, IDispatch* graphic = nullptr);
    bool IsCursorEnabled(short index);
    void EnableTrackMode(bool on);
    bool IsTrackModeEnabled();
    // The cursor object of cursor 0 or 1, else null.
    zarn::com::ComPtr<IDispatch> GetCursor(short index);
    void DetachCursorForRemovedChannel(IDispatch* buffer);
    void SetPrinting(bool on);

private:
    long getLong(DISPID id);
    void putLong(DISPID id, long value);
    HRESULT call(DISPID id, std::vector<zarn::com::Variant> args, VARIANT* result = nullptr);
    zarn::com::ComPtr<IDispatch> dispatch_;
};

// The receiver of the control's events for one view; advised on the control's connection
// point for its event interface, the cookie kept until it is unadvised.
class CAxSink {
public:
    explicit CAxSink(VTAxView* view);
    ~CAxSink();
    CAxSink(const CAxSink&) = delete;
    CAxSink& operator=(const CAxSink&) = delete;

    bool Advise(IUnknown* control);
    void Unadvise();
    DWORD Cookie() const { return cookie_; }

    void OnHorizontalLabelUpdate(IDispatch* label);
    void OnCursorPositionChanged(long index, IDispatch* cursor);

private:
    VTAxView* view_;
    zarn::com::ComPtr<IUnknown> sink_;
    zarn::com::ComPtr<IUnknown> source_;
    DWORD cookie_ = 0;
};
