#pragma once
// The end every channel-creating page shares: check the new channel's data, number it, add it
// to the system and close the dialog.

#include <cstdint>

class CView;
class VTChannel;
class VTNewKindPage;
class VTSystem;

enum class VTNewChannelOutcome { Added, NoData, Refused };

// `channel` is taken over. NoData leaves the dialog open (the user may change the settings);
// the other outcomes close it.
VTNewChannelOutcome VTFinishNewChannel(VTSystem& system, VTChannel* channel, int32_t number,
                                       CView* display);
