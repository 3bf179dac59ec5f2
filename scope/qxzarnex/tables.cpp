// The per-mode tables. The API answers capability questions for the pending mode only, so
// each builder sets every element's mode in turn, asks, and puts back the configuration it
// found before it returns, whatever the path.

#include "middle/qxdrv/qxdrv_status.h"
#include "platform/system/page_alloc.h"
#include "scope/qxzarnex/api_binding.h"
#include "scope/qxzarnex/board_types.h"
#include "scope/qxzarnex/qxzarnex.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace qxzarnex;

namespace {

constexpr uint32_t kCapsSampleRates = 0x10000;
constexpr uint32_t kCapsChannelRanges = 0x20001;
constexpr uint32_t kCapsChannelCouplings = 0x40001;
constexpr uint32_t kCapsChannelWord = 0x60001;
constexpr uint32_t kCapsSkipCount = 0x430000;

constexpr int32_t kIdChannel = 4;
constexpr int32_t kIdAcquisition = 6;
constexpr int32_t kStatusNoArray = qxdrv::kErrMissingPointer; // -22
constexpr int32_t kStatusNoMemory = qxdrv::kErrOutOfMemory;   // -9

QXACQUISITIONCONFIG emptyAcquisition() {
    QXACQUISITIONCONFIG record{};
    record.Size = sizeof record;
    return record;
}

// Writes the remembered acquisition back when the system was left in another mode.
class AcquisitionRestore {
public:
    AcquisitionRestore(uint32_t system, const QXACQUISITIONCONFIG& found)
        : system_(system), found_(found) {}

    // The pending configuration now holds `mode` (or was changed in some other field).
    void changed() { dirty_ = true; }
    // Writes it back; the write's status, or 1 when nothing had to be done.
    int32_t restore() {
        if (!dirty_)
            return qxdrv::kSuccess;
        // Cleared before the write, so the destructor does not repeat it even when this write
        // fails.
        dirty_ = false;
        QXACQUISITIONCONFIG record = found_;
        return setRecord(system_, kIdAcquisition, &record);
    }
    // Covers the early returns of the builders; a status cannot be reported from here, so a
    // builder that needs it calls restore() itself.
    ~AcquisitionRestore() { restore(); }

private:
    uint32_t system_;
    QXACQUISITIONCONFIG found_;
    bool dirty_ = false;
};

// Sets `mode` in the working copy and writes it.
int32_t writeMode(uint32_t system, QXACQUISITIONCONFIG& working, uint32_t mode,
                  AcquisitionRestore& restore) {
    working.Mode = mode;
    const int32_t status = setRecord(system, kIdAcquisition, &working);
    // A failed write may still have changed something: put it back anyway.
    restore.changed();
    return status;
}

void releaseArray(void*& entries) {
    if (entries != nullptr)
        ZarnPageFree(entries);
    entries = nullptr;
}

// A temporary capability list from the page allocator.
struct PageList {
    // Owned by the list and freed with it, also when a read fails after the allocation. Pass the
    // list by reference: a copy would free the same block twice.
    void* block = nullptr;
    uint32_t count = 0;
    ~PageList() {
        if (block != nullptr)
            ZarnPageFree(block);
    }
    const QXCAPSVALUEENTRY* entries() const { return static_cast<const QXCAPSVALUEENTRY*>(block); }
};

// Reads the channel-1 ranges of the pending configuration: its size, then the list.
int32_t readRangeList(uint32_t system, PageList& list) {
    uint32_t bytes = 0;
    if (const int32_t status = capsSize(system, kCapsChannelRanges, bytes); status < 0)
        return status;
    // No ranges is a success: block stays null and count 0, which the union functions take as an
    // empty list.
    if (bytes == 0)
        return qxdrv::kSuccess;
    list.block = ZarnPageAlloc(bytes);
    if (list.block == nullptr)
        return kStatusNoMemory;
    uint32_t written = 0;
    if (const int32_t status = capsInto(system, kCapsChannelRanges, list.block, bytes, written);
        status < 0)
        return status;
    // written never exceeds bytes, so count stays inside the block even if the list grew between
    // the two queries.
    list.count = written / sizeof(QXCAPSVALUEENTRY);
    return qxdrv::kSuccess;
}

int32_t findRange(const _InputRangeEntry* entries, uint32_t count, uint32_t range) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].Range == range)
            return static_cast<int32_t>(i);
    return -1;
}

bool containsRange(const PageList& list, uint32_t range) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries()[i].Value == range)
            return true;
    return false;
}

// Counts the longer list whole and adds what only the other one has. With 4000 and 1000 at 50 Ohm
// and 10000, 1000 and 500 at 1 MOhm it starts at 3, adds 4000 and answers 4. fillUnion must choose
// longer the same way, at1M on a tie, so that the array sized from this count fits.
uint32_t unionCount(const PageList& at50, const PageList& at1M) {
    const PageList& longer = at1M.count < at50.count ? at50 : at1M;
    const PageList& other = at1M.count < at50.count ? at1M : at50;
    uint32_t count = longer.count;
    for (uint32_t i = 0; i < other.count; ++i)
        if (!containsRange(longer, other.entries()[i].Value))
            ++count;
    return count;
}

// The union by range value into at most `capacity` entries, sorted largest first; answers
// how many were written.
uint32_t fillUnion(const PageList& at50, const PageList& at1M, _InputRangeEntry* out,
                   uint32_t capacity) {
    const PageList& longer = at1M.count < at50.count ? at50 : at1M;
    const PageList& other = at1M.count < at50.count ? at1M : at50;
    uint32_t written = 0;
    auto append = [&](const QXCAPSVALUEENTRY& entry) {
        // A range beyond the caller's Count is dropped before the sort, so what is dropped depends
        // on list order and not on size.
        if (written == capacity)
            return;
        out[written].Range = entry.Value;
        std::memcpy(out[written].Text, entry.Text, sizeof out[written].Text);
        // Mask holds the raw range flags for now; applyMasks turns them into the availability mask
        // afterwards.
        out[written].Mask = entry.Flags;
        ++written;
    };
    for (uint32_t i = 0; i < longer.count; ++i)
        append(longer.entries()[i]);
    for (uint32_t i = 0; i < other.count; ++i) {
        const QXCAPSVALUEENTRY& entry = other.entries()[i];
        const int32_t found = findRange(out, written, entry.Value);
        // A range listed at both impedances becomes one entry with both flag sets: 0x1 from one
        // list and 0x2 from the other give 0x3.
        if (found >= 0)
            out[found].Mask |= entry.Flags;
        else
            append(entry);
    }
    std::stable_sort(out, out + written, [](const _InputRangeEntry& a, const _InputRangeEntry& b) {
        return a.Range > b.Range;
    });
    return written;
}

// Replaces each entry's range flags by its availability mask.
int32_t applyMasks(uint32_t system, _InputRangeEntry* entries, uint32_t count) {
    // The queries below answer for the pending configuration, so this runs while the element's
    // mode is set, with channel 1 at 1 MOhm from the last readAt.
    QXCAPSVALUEENTRY couplings[2]{};
    uint32_t written = 0;
    bool dc = false, ac = false;
    if (capsInto(system, kCapsChannelCouplings, couplings, sizeof couplings, written) < 0) {
        dc = true; // without an answer the input is taken as DC only
    } else {
        for (uint32_t i = 0; i < written / sizeof(QXCAPSVALUEENTRY); ++i) {
            dc = dc || couplings[i].Value == 1;
            ac = ac || (couplings[i].Value & 0x2) != 0;
        }
    }
    uint32_t channelWord = 0;
    uint32_t wordBytes = 0;
    if (const int32_t status =
            capsInto(system, kCapsChannelWord, &channelWord, sizeof channelWord, wordBytes);
        status < 0)
        return status;
    QXSYSTEMINFO info;
    if (const int32_t status = readInfo(system, info); status < 0)
        return status;
    const bool directAdcMask =
        IsDirectAdcAvailable(system) != 0 && isOneOf(info.BoardType, {2, 0x8002});
    for (uint32_t i = 0; i < count; ++i) {
        if (directAdcMask) {
            entries[i].Mask = 0x50;
            continue;
        }
        const uint32_t flags = entries[i].Mask;
        // Starts with all 16 combinations and strikes out groups of bits. Take flags 0x1, no
        // channel bit 0x4 and DC alone: 0xFFFF loses 0xF0F0 and becomes 0x0F0F, then loses 0xFF00
        // and becomes 0x000F, and the missing AC leaves 0x0005. With AC as well it stays 0x000F.
        uint32_t mask = 0xFFFF;
        if ((flags & 0x2) == 0)
            mask &= ~0xF0F0u;
        if ((flags & 0x1) == 0)
            mask &= ~0x0F0Fu;
        if ((channelWord & 0x4) == 0)
            mask &= ~0xFF00u;
        if (!dc)
            mask &= 0xAAAA;
        if (!ac)
            mask &= 0x5555;
        entries[i].Mask = mask;
    }
    return qxdrv::kSuccess;
}

// The first match decides. Type 2 gives 1000 in mode 2 and 500 in any other; the legacy types 12,
// 0x8000 and 0x800C have no rule and get 0.
uint32_t defaultSkipCount(uint32_t type, uint32_t mode, uint32_t addonOptions) {
    if (isOneOf(type, {2, 0x8002}))
        return mode == 2 ? 1000 : 500;
    if (isOneOf(type, {3, 4}))
        return (mode & 0x2) != 0 && (addonOptions & 0x20000) == 0 ? 2000 : 1000;
    if (type == 1 || inRange(type, 5, 8) || isOneOf(type, {11, 0x8007, 0x800B}))
        return 1000;
    if (isOneOf(type, {9, 0x8009}))
        return 2000;
    if (type == 10)
        return 8000;
    return 0;
}

} // namespace

extern "C" {

// The count pass stores each element's Count, the caller allocates the arrays, and the fill pass
// writes them. An element whose query fails is reported through Count 0 while the others go on;
// the call itself fails for a missing table or array, an unreadable acquisition record or a failed
// restore.
int32_t GetSRTable(uint32_t system, _SampleRateTable* table, uint32_t count, int32_t countOnly) {
    if (table == nullptr && count != 0)
        return kStatusNoArray;
    bool extClk = true;
    QXSYSTEMINFO info;
    if (readInfo(system, info) >= 0)
        extClk = IsExtClkAvailableEx(system);

    QXACQUISITIONCONFIG found = emptyAcquisition();
    if (const int32_t status = getRecord(system, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &found);
        status < 0)
        return status;
    QXACQUISITIONCONFIG working = found;
    AcquisitionRestore restore(system, found);

    for (uint32_t i = 0; i < count; ++i) {
        _SampleRateTable& element = table[i];
        if (countOnly != 0) {
            uint32_t bytes = 0;
            if (writeMode(system, working, element.Mode, restore) < 0 ||
                capsSize(system, kCapsSampleRates, bytes) < 0) {
                element.Count = 0;
                continue;
            }
            // 400 bytes are 10 rates of 40 bytes, plus one slot for the external-clock row: 11.
            element.Count = bytes / sizeof(_SampleRateEntry) + (extClk ? 1 : 0);
            continue;
        }
        if (element.Count == 0)
            continue; // nothing to fill, no array needed
        const int32_t written = writeMode(system, working, element.Mode, restore);
        // Leaving here is covered by restore's destructor, which puts the old mode back.
        if (written >= 0 && element.Entries == nullptr)
            return kStatusNoArray;
        bool filled = false;
        if (written >= 0) {
            // Read the whole list, then copy what fits: one that grew since the count pass
            // is cut to the caller's Count.
            uint32_t bytes = 0;
            if (capsSize(system, kCapsSampleRates, bytes) >= 0) {
                // The extra element keeps the array non-empty for 0 bytes and covers a size that
                // is no multiple of an entry; the trailing () zeroes it.
                std::unique_ptr<_SampleRateEntry[]> list(
                    new _SampleRateEntry[bytes / sizeof(_SampleRateEntry) + 1]());
                uint32_t got = 0;
                if (capsInto(system, kCapsSampleRates, list.get(), bytes, got) >= 0) {
                    const uint32_t n =
                        std::min<uint32_t>(got / sizeof(_SampleRateEntry), element.Count);
                    std::memcpy(element.Entries, list.get(), n * sizeof(_SampleRateEntry));
                    if (extClk) {
                        // The external clock takes the last slot, the one the count pass added:
                        // with Count 11 the rates fill 0 to 9 and this row is 10.
                        _SampleRateEntry& last = element.Entries[element.Count - 1];
                        last = _SampleRateEntry{};
                        last.Rate = -1;
                        std::strcpy(last.Text, "ExtClk");
                    }
                    filled = true;
                }
            }
        }
        // The caller's array is freed here, so it must come from ZarnPageAlloc, and the caller
        // sees a null pointer and Count 0. The element is lost but the loop goes on.
        if (!filled) {
            void* entries = element.Entries;
            releaseArray(entries);
            element.Entries = nullptr;
            element.Count = 0;
        }
    }
    const int32_t restored = restore.restore();
    return restored < 0 ? restored : qxdrv::kSuccess;
}

// For each element the mode is set, then channel 1 is read at 50 Ohm and at 1 MOhm, and the two
// lists are merged. A failure inside the loop ends the whole call through fail(), and the elements
// after it are left untouched.
int32_t GetRangeTable(uint32_t system, _InputRangeTable* table, uint32_t count, int32_t countOnly) {
    if (table == nullptr && count != 0)
        return kStatusNoArray;
    QXACQUISITIONCONFIG found = emptyAcquisition();
    if (const int32_t status = getRecord(system, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &found);
        status < 0)
        return status;
    QXCHANNELCONFIG channelFound{};
    channelFound.Size = sizeof channelFound;
    channelFound.ChannelIndex = 1;
    if (const int32_t status =
            getRecord(system, QX_GET_CHANNEL, QX_CONFIG_COMMITTED, &channelFound);
        status < 0)
        return status;

    QXACQUISITIONCONFIG working = found;
    QXCHANNELCONFIG channel = channelFound;
    AcquisitionRestore restore(system, found);
    bool impedanceChanged = false;
    // The mode first, then (only when that worked) the impedance.
    auto putBack = [&]() -> int32_t {
        const int32_t modeStatus = restore.restore();
        if (modeStatus < 0)
            return modeStatus;
        if (!impedanceChanged)
            return qxdrv::kSuccess;
        impedanceChanged = false;
        QXCHANNELCONFIG record = channelFound;
        return setRecord(system, kIdChannel, &record);
    };
    auto fail = [&](int32_t status) {
        // The put-back status is dropped so that the caller gets the error that came first. After
        // it restore has nothing left to do in its destructor.
        putBack();
        return status;
    };
    auto readAt = [&](uint32_t ohms, PageList& list) -> int32_t {
        channel.Impedance = ohms;
        // Set before the write, because a failed write may still have changed the impedance.
        impedanceChanged = true;
        if (const int32_t status = setRecord(system, kIdChannel, &channel); status < 0)
            return status;
        return readRangeList(system, list);
    };

    for (uint32_t i = 0; i < count; ++i) {
        _InputRangeTable& element = table[i];
        if (countOnly == 0 && element.Count == 0)
            continue;
        if (const int32_t status = writeMode(system, working, element.Mode, restore); status < 0)
            return fail(status);
        if (countOnly == 0 && element.Entries == nullptr)
            return fail(kStatusNoArray);
        PageList at50, at1M;
        if (const int32_t status = readAt(50, at50); status < 0)
            return fail(status);
        if (const int32_t status = readAt(1'000'000, at1M); status < 0)
            return fail(status);
        if (countOnly != 0) {
            element.Count = unionCount(at50, at1M);
            continue;
        }
        // Count goes in as the array's capacity and comes out as the entries written, so it can
        // shrink but not grow.
        element.Count = fillUnion(at50, at1M, element.Entries, element.Count);
        if (const int32_t status = applyMasks(system, element.Entries, element.Count); status < 0)
            return fail(status);
    }
    const int32_t restored = putBack();
    return restored < 0 ? restored : qxdrv::kSuccess;
}

int32_t GetSkipCountTable(uint32_t system, _SkipCountTable* table, uint32_t count) {
    if (table == nullptr && count != 0)
        return kStatusNoArray;
    QXSYSTEMINFO info;
    if (const int32_t status = readInfo(system, info); status < 0)
        return status;
    QXACQUISITIONCONFIG found = emptyAcquisition();
    if (const int32_t status = getRecord(system, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &found);
        status < 0)
        return status;
    if (isLegacy(info.BoardType)) {
        // Fixed counts; the configuration is left alone.
        for (uint32_t i = 0; i < count; ++i)
            table[i].SkipCount = defaultSkipCount(info.BoardType, table[i].Mode, info.AddonOptions);
        return qxdrv::kSuccess;
    }
    QXACQUISITIONCONFIG working = found;
    AcquisitionRestore restore(system, found);
    for (uint32_t i = 0; i < count; ++i) {
        // The skip count is asked with an external clock of 1 MHz in the pending record; restore
        // also undoes this, since it holds a copy of found and not of working.
        working.ExternalClock = 1'000'000;
        // An element whose mode or query fails keeps the SkipCount the caller passed in, and the
        // call still answers success.
        if (writeMode(system, working, table[i].Mode, restore) < 0)
            continue;
        uint32_t skip = 0;
        if (capsWord(system, kCapsSkipCount, skip))
            table[i].SkipCount = skip;
    }
    restore.restore(); // its status is not the caller's concern
    return qxdrv::kSuccess;
}

} // extern "C"
