// "Channel Config": the channel records edited one channel at a time or all at once.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/dialogs.h"

#include <cstring>
#include <vector>

namespace zarn::qxtest {
namespace {

// Edits the engine's channel table in place while the dialog is up. QxTestChannelDlgProc stores
// the context and calls open, which copies the table as a backup and lets initialise fill the
// controls for one channel. Commands then change that channel's record directly, and several of
// them run initialise again because one setting decides what others may offer. onOk spreads the
// first record over the table if asked and commits, while onCancel writes the backup back. One
// static state object serves the dialog, so its context must be set before any other helper runs.
enum : int {
    kChannelCombo = 1031,
    kAllChannels = 1086,
    kAc = 1025,
    kDc = 1026,
    kRangeCombo = 1027,
    kOhm1M = 1029,
    kOhm50 = 1030,
    kFilter = 1093,
    kOffsetEdit = 1118,
    kOffsetLabel = 1119,
    kDirectAdc = 1120,
    kDifferential = 1121,
};

constexpr int32_t kParamChannel = 4;
// Bits 1 and 2 are alternatives and are replaced together through the mask ~3u, while 4 and 8 are
// independent flags that this mask preserves.
constexpr uint32_t kCouplingDc = 1, kCouplingAc = 2, kCouplingDifferential = 4;
constexpr uint32_t kCouplingDirectAdc = 8;

struct ChannelDialogState {
    QxTestDialogContext* ctx = nullptr;
    // Held in table order, so entry i restores table entry i whatever its ChannelIndex is.
    std::vector<QXCHANNELCONFIG> backup;
    std::vector<QXCAPSVALUEENTRY> ranges;
    // A channel number as matched against ChannelIndex, not a position in the table.
    uint32_t current = 1;
    bool filtersExist = false;
    bool open = false;
};
ChannelDialogState& state() {
    static ChannelDialogState s;
    return s;
}

QxTestEngine& eng() {
    return *state().ctx->engine;
}

// A null table counts as empty, which lets the loops over the table skip it without a test of
// their own.
uint32_t tableCount() {
    QXCHANNELTABLE* t = eng().channelTable();
    return t == nullptr ? 0 : t->Count;
}

// Looks a channel up by its ChannelIndex and falls back to the first entry when none matches. The
// result is null just when the table is empty, so callers have to test for that.
QXCHANNELCONFIG* record(uint32_t channel) {
    for (uint32_t i = 0; i < tableCount(); ++i)
        if (eng().channel(i)->ChannelIndex == channel)
            return eng().channel(i);
    return tableCount() > 0 ? eng().channel(0) : nullptr;
}

// Lists the channel numbers usable in the current mode. With a step of 2 and four channels the
// result is 1, 3, or 2, 4 when single2 is set and bit 0 of Mode is on. The step must not be 0, or
// the loop would not advance.
std::vector<uint32_t> activeChannels() {
    QxTestEngine& e = eng();
    std::vector<uint32_t> list;
    const uint32_t step = e.channelStep();
    const uint32_t first = e.options().single2 && (e.acquisition.Mode & 1) ? 2 : 1;
    for (uint32_t ch = first; ch <= e.systemInfo.ChannelCount; ch += step)
        list.push_back(ch);
    return list;
}

// Asks twice: a call with no buffer yields the byte size, and a second call fills a list of that
// size. A failure or a zero size gives an empty list, which callers treat as nothing offered.
std::vector<QXCAPSVALUEENTRY> entries(uint32_t id) {
    QxTestEngine& e = eng();
    uint32_t size = 0;
    if (e.access().caps(id, &e.systemConfig, nullptr, &size) < 0 || size == 0)
        return {};
    std::vector<QXCAPSVALUEENTRY> list(size / sizeof(QXCAPSVALUEENTRY));
    size = static_cast<uint32_t>(list.size() * sizeof(QXCAPSVALUEENTRY));
    if (e.access().caps(id, &e.systemConfig, list.data(), &size) < 0)
        return {};
    // The second call may report fewer bytes than the first, so the unused tail is dropped.
    list.resize(size / sizeof(QXCAPSVALUEENTRY));
    return list;
}

// Works on copies with the index zeroed, so two channels with the same settings compare equal
// although their numbers differ.
bool sameButIndex(const QXCHANNELCONFIG& a, const QXCHANNELCONFIG& b) {
    QXCHANNELCONFIG x = a, y = b;
    x.ChannelIndex = y.ChannelIndex = 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// Shows one channel and also corrects its record: impedance, coupling and input range are
// rewritten when the capability lists leave a single choice or do not hold the stored value.
// Anyone calling this must expect the record to change.
void initialise(HWND dialog, uint32_t channel) {
    DialogControls c(dialog);
    QxTestEngine& e = eng();
    ChannelDialogState& s = state();
    s.current = channel;
    QXCHANNELCONFIG* r = record(channel);
    if (r == nullptr)
        return;
    if (e.access().useApi())
        e.access().set(kParamChannel, r);

    // The channel number goes into the low bits of the query, so channel 2 asks for 0x20002. The
    // list is kept in the state because onCommand looks up the chosen range in it.
    s.ranges = entries(0x20000 | channel);
    c.clear(kRangeCombo);
    for (size_t i = 0; i < s.ranges.size(); ++i)
        c.addItem(kRangeCombo, std::string(s.ranges[i].Text, strnlen(s.ranges[i].Text, 32)),
                  intptr_t(i));

    bool has1M = false, has50 = false;
    const auto impedances = entries(0x30000 | channel);
    for (const QXCAPSVALUEENTRY& i : impedances) {
        has1M |= i.Value == 1000000;
        has50 |= i.Value == 50;
    }
    c.enable(kOhm1M, has1M);
    c.enable(kOhm50, has50);
    // When exactly one of the two is offered the record is forced to it, since the user cannot
    // pick the disabled button. An empty list stores 0 instead, which shows as 50 Ohms below.
    if (has1M != has50)
        r->Impedance = has1M ? 1000000 : 50;
    if (impedances.empty())
        r->Impedance = 0;

    bool hasDc = false, hasAc = false;
    for (const QXCAPSVALUEENTRY& k : entries(0x40000 | channel)) {
        hasDc |= k.Value == kCouplingDc;
        hasAc |= k.Value == kCouplingAc;
    }
    c.enable(kDc, hasDc);
    c.enable(kAc, hasAc);
    // Acts when just one coupling is offered. A stored 9 (DC plus direct ADC) becomes 10 if AC is
    // the one available: 9 & ~3 leaves 8, and 8 | 2 is 10.
    if (!(hasDc && hasAc) && (hasDc || hasAc))
        r->Coupling = (r->Coupling & ~3u) | (hasDc ? kCouplingDc : kCouplingAc);
    c.check(kAc, (r->Coupling & kCouplingAc) != 0);
    c.check(kDc, (r->Coupling & kCouplingDc) != 0);
    c.check(kOhm1M, r->Impedance == 1000000);
    c.check(kOhm50, r->Impedance != 1000000);

    c.show(kFilter, false);
    c.check(kFilter, false);
    if (s.filtersExist) {
        uint32_t size = 40;
        uint8_t buffer[40] = {};
        if (e.access().caps(0xA0000 | channel, &e.systemConfig, buffer, &size) >= 0 && size >= 16)
            c.show(kFilter, true);
    }
    c.check(kFilter, r->Filter != 0);

    // Direct ADC disables the filter and the offset, and the offset also needs bit 8 of the
    // engine's features.
    const bool direct = (r->Coupling & kCouplingDirectAdc) != 0;
    c.check(kDirectAdc, direct);
    c.enable(kFilter, !direct);
    c.enable(kOffsetLabel, !direct);
    c.enable(kOffsetEdit, !direct && (e.features & 8) != 0);
    c.setInt(kOffsetEdit, 0);
    c.check(kDifferential, (r->Coupling & kCouplingDifferential) != 0);

    int chosen = -1;
    for (size_t i = 0; i < s.ranges.size(); ++i)
        if (s.ranges[i].Value == r->InputRange)
            chosen = int(i);
    // The stored offset is shown when the stored range is still offered. Otherwise the first range
    // is taken and the field keeps the 0 set above, which the next storeOffset carries into the
    // record.
    if (chosen >= 0) {
        c.select(kRangeCombo, chosen);
        c.setInt(kOffsetEdit, r->DcOffset);
    } else if (!s.ranges.empty()) {
        c.select(kRangeCombo, 0);
        r->InputRange = s.ranges[0].Value;
    }
}

void open(HWND dialog) {
    DialogControls c(dialog);
    QxTestEngine& e = eng();
    ChannelDialogState& s = state();
    const std::vector<uint32_t> active = activeChannels();
    // Starts as "all channels" if the active records match the first entry. An active channel with
    // no record of its own resolves to that first entry and so does not break the match.
    bool all = true;
    if (QXCHANNELCONFIG* first = tableCount() > 0 ? e.channel(0) : nullptr)
        for (uint32_t ch : active)
            if (QXCHANNELCONFIG* r = record(ch); r != nullptr && !sameButIndex(*r, *first))
                all = false;
    c.check(kAllChannels, all);
    c.enable(kChannelCombo, !all);
    // Must be copied before initialise runs below, because that call can already alter a record
    // and Cancel has to undo it.
    s.backup.clear();
    for (uint32_t i = 0; i < tableCount(); ++i)
        s.backup.push_back(*e.channel(i));
    c.clear(kChannelCombo);
    for (uint32_t ch : active)
        c.addItem(kChannelCombo, "CHANNEL " + std::to_string(ch), intptr_t(ch));
    c.select(kChannelCombo, 0);
    s.open = true;

    uint32_t features = 0, size = sizeof features;
    if (e.access().caps(0x60000, &e.systemConfig, &features, &size) < 0)
        features = 0;
    c.enable(kDirectAdc, (features & 8) != 0);
    c.enable(kDifferential, (features & 4) != 0);
    uint8_t filters[40] = {};
    uint32_t filterSize = sizeof filters;
    // Needed before initialise, which uses it to decide whether to query the filter of the single
    // channel.
    s.filtersExist =
        e.access().caps(0xA0000, &e.systemConfig, filters, &filterSize) >= 0 && filterSize > 0;
    initialise(dialog, active.empty() ? 1 : active.front());
}

// Puts the typed offset into the current channel's record. Text that is not a number leaves the
// stored value as it was.
void storeOffset(const DialogControls& c) {
    if (QXCHANNELCONFIG* r = record(state().current))
        r->DcOffset = static_cast<int32_t>(c.number(kOffsetEdit, r->DcOffset));
}

void onOk(HWND dialog) {
    DialogControls c(dialog);
    QxTestEngine& e = eng();
    // Comes before the copy below so that a freshly typed offset reaches the other channels too.
    storeOffset(c);
    if (c.checked(kAllChannels) && tableCount() > 0) {
        const QXCHANNELCONFIG first = *e.channel(0);
        for (uint32_t i = 1; i < tableCount(); ++i) {
            // The assignment replaces the whole record including its number, so the number is
            // saved and put back: the entry for channel 3 takes the first entry's settings but
            // stays channel 3.
            const uint32_t index = e.channel(i)->ChannelIndex;
            *e.channel(i) = first;
            e.channel(i)->ChannelIndex = index;
        }
    }
    if (state().ctx->mainWindow != nullptr)
        SetFocus(state().ctx->mainWindow);
    e.QxTestCommitConfig();
    state().open = false;
    EndDialog(dialog, IDOK);
}

void onCancel(HWND dialog) {
    QxTestEngine& e = eng();
    for (uint32_t i = 0; i < tableCount() && i < state().backup.size(); ++i) {
        *e.channel(i) = state().backup[i];
        // With the API in use, initialise may already have sent edited records, so the restored
        // ones are sent again.
        if (e.access().useApi())
            e.access().set(kParamChannel, e.channel(i));
    }
    state().open = false;
    EndDialog(dialog, IDCANCEL);
}

void onCommand(HWND dialog, int id, UINT code) {
    DialogControls c(dialog);
    ChannelDialogState& s = state();
    QXCHANNELCONFIG* r = record(s.current);
    if (r == nullptr)
        return;
    switch (id) {
    case kAc:
    case kDc:
        r->Coupling = (r->Coupling & ~3u) | (id == kAc ? kCouplingAc : kCouplingDc);
        return;
    case kRangeCombo: {
        if (code != CBN_SELCHANGE)
            return;
        // Matched by text, with the same 32-character limit used when the list was filled, since
        // Text may fill its array without a terminator.
        const std::string chosen = c.text(kRangeCombo);
        for (const QXCAPSVALUEENTRY& e : s.ranges)
            if (std::string(e.Text, strnlen(e.Text, 32)) == chosen)
                r->InputRange = e.Value;
        return;
    }
    case kOhm1M:
    case kOhm50:
        r->Impedance = id == kOhm1M ? 1000000 : 50;
        initialise(dialog, s.current);
        return;
    case kChannelCombo:
        if (code != CBN_SELCHANGE || c.selection(kChannelCombo) < 0)
            return;
        // Has to precede initialise, which changes the current channel and overwrites the offset
        // field.
        storeOffset(c);
        initialise(dialog, uint32_t(c.itemData(kChannelCombo, c.selection(kChannelCombo))));
        return;
    case kAllChannels:
        c.enable(kChannelCombo, !c.checked(kAllChannels));
        initialise(dialog, 1);
        return;
    case kFilter:
        r->Filter = c.checked(kFilter) ? 1 : 0;
        return;
    case kDirectAdc:
        r->Coupling = c.checked(kDirectAdc) ? (r->Coupling | kCouplingDirectAdc)
                                            : (r->Coupling & ~kCouplingDirectAdc);
        // Runs again so that the filter and offset controls follow the new flag.
        initialise(dialog, s.current);
        return;
    case kDifferential:
        r->Coupling = c.checked(kDifferential) ? (r->Coupling | kCouplingDifferential)
                                               : (r->Coupling & ~kCouplingDifferential);
        return;
    default:
        return;
    }
}

} // namespace

intptr_t QxTestChannelDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        // eng() dereferences this context, so it is set before open; lParam must carry a
        // QxTestDialogContext that outlives the dialog.
        state().ctx = reinterpret_cast<QxTestDialogContext*>(lParam);
        open(dialog);
        return TRUE;
    case WM_CLOSE:
        onCancel(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            onOk(dialog);
        else if (LOWORD(wParam) == IDCANCEL)
            onCancel(dialog);
        else
            onCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
