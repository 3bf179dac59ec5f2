/*
 * Turns plain numbers and flags into the frame's display choices. Each function works from its
 * arguments alone, touches no window and keeps no state, so the caller gathers the inputs and
 * applies the result. Where nothing applies, the result says so itself: a selection of -1, an
 * empty position, or a command state without a rule.
 */
#include "scope/app/shell/frame/frame_rules.h"

#include "scope/app/shell/frame/frame_ids.h"

#include <algorithm>
#include <cmath>

namespace vtframe {

// For 12 bits, factor 4 and 1024 samples, extra is 10 - 5 = 5 and the 24-bit cap leaves 12, so
// nMax is 5, count 6 and selected 2. An exponent beyond the list gives -1, and count never falls
// below 1.
SuperResEntries superResEntries(int resolutionBits, int64_t factor, int64_t segmentSamples) {
    SuperResEntries e;
    int selected = factor >= 1 ? int(std::floor(std::log2(double(factor)) + 0.5)) : 0;
    // A segment of no samples leaves only the card's own resolution (no log2 of 0).
    int extra = segmentSamples > 0 ? int(std::ceil(std::log2(double(segmentSamples)) - 5)) : 0;
    int nMax = std::min(24 - resolutionBits, extra);
    e.count = nMax <= 0 ? 1 : nMax + 1;
    e.selected = selected >= 0 && selected < e.count ? selected : -1;
    return e;
}

// Rounds the exponent up, where superResEntries rounds it to the nearest: factor 5 gives 3 here
// but 2 there.
int superResEntryOf(int64_t factor) {
    return factor <= 1 ? 0 : int(std::ceil(std::log2(double(factor))));
}

// A logo that is taller than the caption, or would run into the title, is dropped and not shrunk.
std::optional<CPoint> logoPosition(const LogoGeometry& g) {
    int border = (g.windowWidth - g.clientWidth) / 2;
    if (g.captionHeight < g.logoHeight)
        return std::nullopt;
    int x = border / 2 + g.clientRight - g.clientLeft - 3 * g.captionButtonWidth - g.logoWidth;
    int y = border + (g.captionHeight - g.logoHeight) / 2;
    if (x < g.titleWidth + g.captionHeight + border)
        return std::nullopt;
    return CPoint(x, y);
}

// An id without a case comes back with ruled false, which tells the caller to leave the command
// alone.
CommandState commandRule(UINT id, const CommandContext& c) {
    const bool dec = c.view == ActiveView::Decimated;
    const bool noDec = !dec;
    const bool asAveraged = !c.system || (c.card && noDec);
    auto rule = [](bool enabled, int checked = -1) { return CommandState{true, enabled, checked}; };
    switch (id) {
    case ID_FULL_SCREEN:
        return rule(noDec, noDec ? int(c.fullScreen) : -1);
    case ID_AUTOSAVE_SETUP:
    case ID_SPLIT_SAVE:
        return rule(!c.system || c.card);
    case ID_MATH:
        return rule(!(c.system && dec));
    case ID_MATH_AVG_SUB:
    case ID_SUBCHANNEL:
    case ID_FFT:
    case ID_EXT_MATH:
        return rule(noDec);
    case ID_AVERAGED:
    case ID_AUTOSAVE_PLAY:
    case ID_SPLIT_PLAY:
        return rule(asAveraged);
    case ID_WAVEFORM_PARAMS:
        return rule(c.system && c.view == ActiveView::Scope);
    case ID_DEEP_ZOOM:
        if (c.system && c.canAddDisplay && dec)
            return rule(true, int(c.deepZoomOn));
        return rule(false, 0);
    case ID_SUPERRES:
        if (c.system && (!c.card || dec))
            return rule(false, 0);
        return rule(true, int(c.system && c.superRes));
    case ID_LOAD_CHANNEL:
        return rule(c.view != ActiveView::Fft);
    case ID_SAVE_CHANNEL:
        return rule(c.view != ActiveView::Fft && !c.deepContinuous);
    default:
        return {};
    }
}

// The order of the tests is the priority: for the colour, 0x2 beats 0x10, which beats 0x8. The
// string is chosen separately, so 0x28 gives a blue pane with white "Ready" text, and 0 a green
// one with "Arming".
StatePane statePane(uint32_t flags) {
    StatePane p{RGB(0, 255, 0), RGB(0, 0, 0), 33066};
    if (flags & 0x2)
        p.background = RGB(192, 0, 0);
    else if (flags & 0x10)
        p.background = RGB(255, 255, 0);
    else if (flags & 0x8)
        p.background = RGB(0, 0, 255);
    // White text exactly on a background with a blue component.
    p.text = GetBValue(p.background) != 0 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    if ((flags & 0x1) && (flags & 0x4))
        p.stringId = 33048;
    else if (flags & 0x1)
        p.stringId = 33051;
    else if (!(flags & 0x20))
        p.stringId = 33067;
    else if (flags & 0x100000)
        p.stringId = 33076;
    else if (flags & 0x80000000u)
        p.stringId = 33057;
    else
        p.stringId = 33066;
    return p;
}

} // namespace vtframe
