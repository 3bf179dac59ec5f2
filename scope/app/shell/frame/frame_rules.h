#pragma once
// The main frame's rules as plain functions: the SuperRes combo's entries, the caption
// logo's place, the enable rules of the frame's commands and the display status pane.

#include "platform/ui/win_types.h"

#include <cstdint>
#include <optional>

namespace vtframe {

// The SuperRes combo for a card of `resolutionBits` at decimation `factor` whose segment
// holds `segmentSamples`: entries R .. R + count - 1 bits and the entry to select.
struct SuperResEntries {
    int count = 1;
    int selected = 0;
};
SuperResEntries superResEntries(int resolutionBits, int64_t factor, int64_t segmentSamples);
// The combo entry of a decimation factor: ceil(log2(factor)); 0 for factors up to 1.
int superResEntryOf(int64_t factor);

// Where the caption logo goes, or none when it does not fit beside the title.
struct LogoGeometry {
    int windowWidth, clientWidth; // the window and its client area
    int clientLeft, clientRight;
    int captionHeight, captionButtonWidth;
    int logoWidth, logoHeight;
    int titleWidth;
};
std::optional<CPoint> logoPosition(const LogoGeometry& g);

// What decides the enable state of a frame command.
enum class ActiveView { None, Scope, Decimated, Fft };
struct CommandContext {
    bool system = false; // an active system
    bool card = false;   // it has a card
    ActiveView view = ActiveView::None;
    bool superRes = false;       // the system's SuperRes is on
    bool deepContinuous = false; // deep-memory view while continuous capture runs
    bool canAddDisplay = true;   // fewer than 16 views
    bool deepZoomOn = false;     // the decimated display's zoom
    bool fullScreen = false;
};
struct CommandState {
    bool ruled = false; // the frame has a rule for the command
    bool enabled = true;
    int checked = -1; // -1: left alone
};
CommandState commandRule(UINT id, const CommandContext& c);

// The state pane of a display's status bar for a status word.
struct StatePane {
    COLORREF background;
    COLORREF text;
    UINT stringId;
};
StatePane statePane(uint32_t flags);

} // namespace vtframe
