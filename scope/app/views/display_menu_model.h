#pragma once
// The ids of the display's menus and menu commands, and the rules the menus are built by.

#include "platform/ui/win_types.h"

#include <cstdint>
#include <string>

namespace vtmenu {

// Menus.
inline constexpr int kChannelMenu = 172, kDisplayMenu = 174, kCursorMenu = 175;

// Commands.
inline constexpr UINT kResetPositions = 33154, kTrackMode = 32942;
inline constexpr UINT kCursorHide = 32961, kCursorNone = 32962;
inline constexpr UINT kPaneCursor1Time = 33008, kPaneCursor2Time = 33009;
inline constexpr UINT kPaneTimeDifference = 33010, kPaneCursor1Value = 33011;
inline constexpr UINT kPaneCursor2Value = 33012, kPaneValueDifference = 33013;
inline constexpr UINT kBackgroundColour = 32912, kGridColour = 32963;
inline constexpr UINT kGrid = 1001, kTriggerLine = 1016, kZeroLine = 1019;
inline constexpr UINT kChannelColour = 32913, kInvert = 32914;
inline constexpr UINT kCouplingAc = 33006, kCouplingDc = 33007;
inline constexpr UINT kImpedance50 = 106, kImpedance1M = 107;
inline constexpr UINT kReferenceLines = 32965, kCrossPointsCommand = 33170, kRangeShade = 33172;
inline constexpr UINT kTimeStamp = 437, kHideChannel = 32933, kSaveChannel = 32927;
inline constexpr UINT kLoadChannel = 32922, kNewMathChannel = 32923, kDeleteChannel = 32980;
inline constexpr UINT kArrangeTracesCommand = 32935, kLeftBar = 32938, kStatusBar = 32939;
inline constexpr UINT kFullScreen = 32937;
inline constexpr UINT kChannelItemFirst = 40000, kChannelItemLast = 40064;
inline constexpr UINT kSendToFirst = 5011, kSendToLast = 5043;

// Which of the channel menu's sub-menus a hardware channel gets: Coupling when the card can
// switch AC/DC at the current impedance, Impedance when it can switch 50 Ohm/1 MOhm at the
// current coupling (1 = DC), both read from the input range's capability word.
struct CouplingMenus {
    bool coupling = false;
    bool impedance = false;
};
CouplingMenus CouplingMenusFor(uint32_t capability, uint32_t impedance, uint32_t coupling);

// The "Different Voltage" pane: a difference of cursor values in volts, below 999.99 mV as
// "%.2f mV", else "%.2f V".
std::string VoltageDifferenceText(double volts);

} // namespace vtmenu
