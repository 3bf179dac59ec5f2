#pragma once
// Which sources a row of the advanced trigger dialog may take, by the way the board shares its
// trigger engines: engines of their own per channel (trigger types 100 and 101, one external
// input per board for 101), engines bound to the board of the first row in use (type 1), or
// the channels of the first board with one external input (any other type).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VTCard;

namespace velotrace::dialogs {

struct VTTriggerOfferSetup {
    enum class Sharing { FirstBoard, PerEngine, BoardBound };
    Sharing sharing = Sharing::FirstBoard;
    int32_t enginesPerChannel = 1;
    int32_t externals = 1; // external inputs
    int32_t channels = 0;  // of the whole system
    int32_t channelsPerBoard = 0;
    int32_t step = 1; // between the channels of the current mode

    // The card's trigger type, engines, boards and mode.
    static VTTriggerOfferSetup FromCard(const VTCard& card);
    // External inputs are told by number ("External 2") unless the rows share the first.
    bool NumberedExternals() const { return sharing != Sharing::FirstBoard; }
};

// (text, code) pairs: channels by number ("Channel 3", code 3), external inputs (codes -1,
// -2, ...), "Disabled" (code 0) last. `sources` are the codes of every row, `row` the one the
// offer is for.
std::vector<std::pair<std::string, int32_t>>
VTOfferTriggerSources(const VTTriggerOfferSetup& setup, const std::vector<int32_t>& sources,
                      int row);

} // namespace velotrace::dialogs
