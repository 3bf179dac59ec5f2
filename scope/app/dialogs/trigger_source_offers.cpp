/*
 * Works out which trigger sources one dialog row may offer while the other rows hold theirs.
 * FromCard condenses the card into a plain setup of sharing rule, engine, board and channel counts
 * and channel step; VTOfferTriggerSources then needs only that setup and the codes of the rows,
 * not the card. A channel or external input used up by other rows drops out of the list.
 */
#include "scope/app/dialogs/trigger_source_offers.h"

#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <algorithm>
#include <map>

namespace velotrace::dialogs {

namespace {
std::string channelText(int32_t n) {
    return "Channel " + std::to_string(n);
}
std::string externalText(int32_t k) {
    return "External " + std::to_string(k);
}
} // namespace

VTTriggerOfferSetup VTTriggerOfferSetup::FromCard(const VTCard& card) {
    VTTriggerOfferSetup s;
    const uint32_t system = card.SystemHandle();
    const TYPE_TRIGGER type = GetTriggerType(system);
    s.sharing = type == TRIGGER_TYPE_PER_ENGINE || type == TRIGGER_TYPE_PER_BOARD
                    ? Sharing::PerEngine
                : type == TRIGGER_TYPE_SHARED ? Sharing::BoardBound
                                              : Sharing::FirstBoard;
    s.enginesPerChannel = std::max<int32_t>(1, int32_t(GetTriggerEnginesPerChannel(system)));
    // Each count is held to at least 1, which also keeps the division below from dividing by zero.
    // Two boards with 8 channels give 4 channels per board.
    const int32_t boards =
        std::max<int32_t>(1, int32_t(card.Control().Acquisition().Info().BoardCount));
    s.externals = type == TRIGGER_TYPE_PER_BOARD ? boards : 1;
    s.channels = int32_t(card.Channels.size());
    s.channelsPerBoard = std::max<int32_t>(1, s.channels / boards);
    // The step between the inputs the current mode uses (every input: 1).
    int32_t first = 0;
    // Only the first two active inputs matter: with 1 and 3 active, first is 1 and the step
    // becomes 2. With fewer than two active the step stays 1.
    for (int32_t n = 1; n <= s.channels; ++n) {
        if (!card.Control().IsActiveChannel(uint32_t(n)))
            continue;
        if (first != 0) {
            s.step = n - first;
            break;
        }
        first = n;
    }
    return s;
}

std::vector<std::pair<std::string, int32_t>>
VTOfferTriggerSources(const VTTriggerOfferSetup& setup, const std::vector<int32_t>& sources,
                      int row) {
    using Sharing = VTTriggerOfferSetup::Sharing;
    std::vector<std::pair<std::string, int32_t>> offered;
    // A row outside the list counts as disabled, so it has no source of its own to keep.
    const int32_t own = row >= 0 && row < int(sources.size()) ? sources[size_t(row)] : 0;
    const int32_t step = std::max<int32_t>(1, setup.step);
    std::map<int32_t, int> uses;
    for (int32_t s : sources)
        ++uses[s];
    const bool anySource =
        std::any_of(sources.begin(), sources.end(), [](int32_t s) { return s != 0; });
    const auto everything = [&] {
        const int32_t last =
            setup.sharing == Sharing::FirstBoard ? setup.channelsPerBoard : setup.channels;
        for (int32_t n = 1; n <= last; n += step)
            offered.emplace_back(channelText(n), n);
        for (int32_t k = 1; k <= setup.externals; ++k)
            offered.emplace_back(externalText(k), -k);
    };
    // The counts include the asking row itself, so its own channel must pass by name or the row
    // would lose its current choice once the engines are used up.
    const auto channelFree = [&](int32_t n) {
        return n == own || uses[n] < setup.enginesPerChannel;
    };

    // A single row has no rivals, and board-bound rows are not tied to a board until one of them
    // has a source, so no use counts apply here.
    if (sources.size() <= 1 || (setup.sharing == Sharing::BoardBound && !anySource)) {
        everything();
    } else if (setup.sharing == Sharing::PerEngine) {
        for (int32_t n = 1; n <= setup.channels; n += step)
            if (channelFree(n))
                offered.emplace_back(channelText(n), n);
        for (int32_t k = 1; k <= setup.externals; ++k)
            if (own == -k || uses[-k] != 1)
                offered.emplace_back(externalText(k), -k);
    } else if (setup.sharing == Sharing::BoardBound) {
        // The rows are bound to the board of the first row with a source.
        const int32_t first =
            *std::find_if(sources.begin(), sources.end(), [](int32_t s) { return s != 0; });
        const int32_t perBoard = std::max<int32_t>(1, setup.channelsPerBoard);
        // Some row has a source here, since the first branch took the case where none has. With 4
        // channels per board, source 5 gives (5 - 1) / 4 + 1 = board 2, and external code -2 gives
        // board 2 as well.
        const int32_t board = first < 0 ? -first : (first - 1) / perBoard + 1;
        int32_t n = board * perBoard - 1;
        for (int32_t i = 0; i < setup.enginesPerChannel; ++i, n += step)
            if (n >= 1 && n <= setup.channels && channelFree(n))
                offered.emplace_back(channelText(n), n);
        // A board whose external input does not exist offers none.
        if (board <= setup.externals && (own < 0 || uses[-board] < setup.externals))
            offered.emplace_back(externalText(board), -board);
    } else {
        for (int32_t n = 1; n <= setup.channelsPerBoard; n += step)
            if (channelFree(n))
                offered.emplace_back(channelText(n), n);
        if (own < 0 || uses[-1] < setup.externals)
            offered.emplace_back("External", -1);
    }
    offered.emplace_back("Disabled", 0);
    return offered;
}

} // namespace velotrace::dialogs
