#pragma once
// Programming interface of the display control server libZarnView.so: its classes, the
// dispatch ids of the control, its events and the measurement cursors' interface.

#include "platform/com/com.h"

#include <cstdint>

inline constexpr GUID LIBID_ZARNVIEWLib = zarn::com::guid("{5E7B1622-4F18-11D2-81DC-006097053D74}");
inline constexpr CLSID CLSID_ZarnView = zarn::com::guid("{FBAAF305-86A7-11D1-A79D-006097053D74}");
inline constexpr CLSID CLSID_ZarnViewPropPage =
    zarn::com::guid("{5E7B1625-4F18-11D2-81DC-006097053D74}");
inline constexpr CLSID CLSID_ZarnViewCursor =
    zarn::com::guid("{D021F2B0-54E4-11D3-BACD-00500473F56B}");

inline constexpr const char* kZarnViewProgId = "ZARNVIEW.ZarnViewCtrl.1";
inline constexpr const char* kZarnViewPageProgId = "ZARNVIEW.ZarnViewPropPage.1";

// The mouse modes of the control.
enum enumMouseMode : int16_t { ModeNormal = 0, ModeZoom = 1, ModeDragScreen = 2 };

// The control's dispatch interface, a plain dispatch interface.
ZARN_DISPINTERFACE(_DZarnView, "{5E7B1623-4F18-11D2-81DC-006097053D74}")
// The control's events.
ZARN_DISPINTERFACE(_DZarnViewEvents, "{5E7B1624-4F18-11D2-81DC-006097053D74}")
// The cursor's dispatch interface: the seven properties of IZarnViewCursor.
ZARN_DISPINTERFACE(DZarnViewCursor, "{27833180-54E3-11D3-BACD-00500473F56B}")

// A measurement cursor, read-only.
ZARN_INTERFACE(IZarnViewCursor, IDispatch, "{D6B3D620-54E0-11D3-BACD-00500473F56B}")
struct IZarnGraphic;
struct IZarnViewCursor : IDispatch {
    virtual HRESULT get_Position(double* value) = 0;
    virtual HRESULT get_PositionString(BSTR* value) = 0;
    virtual HRESULT get_Value(double* value) = 0;
    virtual HRESULT get_ValueString(BSTR* value) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_Color(DWORD* value) = 0; // OLE_COLOR
    virtual HRESULT get_Graphic(IZarnGraphic** value) = 0;
};

namespace zarnview {

// Dispatch ids of _DZarnView.
enum Dispid : int32_t {
    kGridColor = 1,
    kNumVertDiv = 2,
    kNumHorDiv = 3,
    kBackColor = 4,
    kGridVisible = 5,
    kGraphics = 6,
    kStart = 7,
    kFinish = 8,
    kHorStep = 9,
    kVertStep = 10,
    kMouseMode = 11,
    kSetVertPosition = 12,
    kSetHorPosition = 13,
    kSetPersistenceTime = 14,
    kAddGraphicFromFile = 15,
    kEnableCursor = 16,
    kIsCursorEnabled = 17,
    kEnableTrackMode = 18,
    kIsTrackModeEnabled = 19,
    kGetCursor = 20,
    kDetachCursorForRemovedChannel = 21,
    kSetPrinting = 22,
    kReadyState = -525,
    kAboutBox = -552,
};

// Events of _DZarnViewEvents.
enum EventId : int32_t {
    kHorizontalLabelUpdate = 1,
    kVerticalLabelUpdate = 2,
    kCursorPositionChanged = 3,
    kReadyStateChange = -609,
};

// Child windows and commands.
inline constexpr unsigned kBarId = 59648;
inline constexpr unsigned kLabelEditId = 3030;
inline constexpr unsigned kHorScrollBarId = 60416;
inline constexpr unsigned kVertScrollBarId = 60671;
inline constexpr unsigned kButton1Id = 59955;
inline constexpr unsigned kButton2Id = 59956;
inline constexpr unsigned kCmdGrid = 32770;
inline constexpr unsigned kCmdGridColor = 32771;
inline constexpr unsigned kCmdBackColor = 32772;
inline constexpr unsigned kCmdCursorNone = 32768;
inline constexpr unsigned kCmdCursorHide = 32769;
inline constexpr unsigned kCmdCursorGraphicFirst = 109; // 108 + k for the k-th entry
inline constexpr unsigned kCmdCursorGraphicLast = 125;

// Private messages of the bar.
inline constexpr unsigned kMsgHorZoomIn = 0x0400 + 11;
inline constexpr unsigned kMsgHorZoomOut = 0x0400 + 12;
inline constexpr unsigned kMsgVertZoomIn = 0x0400 + 13;
inline constexpr unsigned kMsgVertZoomOut = 0x0400 + 14;

} // namespace zarnview
