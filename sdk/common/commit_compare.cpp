/*
 * Decides whether the pending configuration of a system differs from the committed one by reading
 * both and comparing the records byte for byte. Both public comparisons check the acquisition
 * records first, then share one walk over channels and triggers whose channel step comes from the
 * committed mode. They differ in how they treat failure: the strict one returns the failing
 * status, the lenient one answers that there is a difference. No state is kept between calls.
 */
#include "sdk/common/sdk_common.h"

#include <cstring>

namespace zarn::sdk {

namespace {

// Compares reserved fields too. This relies on the read functions clearing each record first, so
// that bytes the API leaves alone are equal on both sides.
template <typename Record> bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// One pair of reads, committed first. A failed read answers its status; `changed` is set
// when both were read and differ.
template <typename Read> int32_t comparePair(Read&& read, bool& changed) {
    auto committed = read(QX_CONFIG_COMMITTED);
    if (committed.first < 0)
        return committed.first;
    auto pending = read(QX_CONFIG_PENDING);
    if (pending.first < 0)
        return pending.first;
    changed = !sameBytes(committed.second, pending.second);
    return 1;
}

// Binds the handle to a read function, giving comparePair a callable that takes a configuration id
// and returns status and record together.
template <typename Record, typename Reader> auto reader(uint32_t handle, Reader&& readOne) {
    return [handle, readOne](int32_t configId) {
        std::pair<int32_t, Record> result{};
        result.first = readOne(handle, configId, result.second);
        return result;
    };
}

// The channel and trigger part, after equal acquisition records.
Comparison compareChannelsAndTriggers(uint32_t handle, const SystemGeometry& geometry,
                                      uint32_t mode) {
    const uint32_t step = channelStep(geometry, mode);
    // With four channels and a step of 2 this visits 1 and 3. The 64-bit counter cannot wrap when
    // a count lies near the 32-bit limit.
    for (uint64_t c = 1; c <= geometry.channelCount; c += step) {
        bool changed = false;
        const int32_t status = comparePair(
            reader<QXCHANNELCONFIG>(handle,
                                    [c](uint32_t h, int32_t id, QXCHANNELCONFIG& r) {
                                        return readChannel(h, id, static_cast<uint32_t>(c), r);
                                    }),
            changed);
        if (status < 0 || changed)
            return {status < 0 ? status : 1, changed};
    }
    for (uint64_t t = 1; t <= geometry.triggerCount; ++t) {
        bool changed = false;
        const int32_t status = comparePair(
            reader<QXTRIGGERCONFIG>(handle,
                                    [t](uint32_t h, int32_t id, QXTRIGGERCONFIG& r) {
                                        return readTrigger(h, id, static_cast<uint32_t>(t), r);
                                    }),
            changed);
        if (status < 0 || changed)
            return {status < 0 ? status : 1, changed};
    }
    return {};
}

} // namespace

uint32_t channelStep(const SystemGeometry& geometry, uint32_t mode) {
    const uint32_t perBoard = mode & 0xF;
    if (geometry.boardCount == 0 || perBoard == 0)
        return 1;
    // Eight channels on two boards in mode 2 give 8 / 2 / 2 = 2. Two channels on one board in mode
    // 8 give 0, which is raised to 1 because the channel loop would otherwise never advance.
    const uint32_t step = geometry.channelCount / geometry.boardCount / perBoard;
    return step == 0 ? 1 : step;
}

Comparison comparePendingStrict(uint32_t handle,
                                const std::function<std::optional<SystemGeometry>()>& geometry) {
    QXACQUISITIONCONFIG committed{};
    int32_t status = readAcquisition(handle, QX_CONFIG_COMMITTED, committed);
    if (status < 0)
        return {status, false};
    QXACQUISITIONCONFIG pending{};
    status = readAcquisition(handle, QX_CONFIG_PENDING, pending);
    if (status < 0)
        return {status, false};
    if (!sameBytes(committed, pending))
        return {1, true};
    const std::optional<SystemGeometry> systems = geometry();
    if (!systems)
        return {qxdrv::kErrUnknownHandle, false};
    // The acquisition records are equal here, so the committed mode is the pending one as well.
    return compareChannelsAndTriggers(handle, *systems, committed.Mode);
}

bool pendingDiffersLenient(uint32_t handle) {
    QXACQUISITIONCONFIG committed{};
    QXACQUISITIONCONFIG pending{};
    if (readAcquisition(handle, QX_CONFIG_COMMITTED, committed) < 0 ||
        readAcquisition(handle, QX_CONFIG_PENDING, pending) < 0 || !sameBytes(committed, pending))
        return true;
    QXSYSTEMINFO info{};
    SystemGeometry geometry{};
    // If this read fails, the counts stay 0, neither loop runs, and the equal acquisition records
    // alone decide the answer.
    if (readSystemInfo(handle, info) >= 0)
        geometry = {info.ChannelCount, info.BoardCount, info.TriggerMachineCount};
    const Comparison rest = compareChannelsAndTriggers(handle, geometry, committed.Mode);
    return rest.status < 0 || rest.changed;
}

} // namespace zarn::sdk
