// A small stand-in for the dispatcher, for tests of the core without the real driver layer.
// Its systems come from $QXRM_FAKE_SYSTEMS: a comma-separated list of
// "boardType:channels:bits" (default "0x801:2:8,0x802:4:12"); $QXRM_FAKE_FAIL_OPEN names a
// position (from 0) whose system cannot be opened. Driver handles carry the emulated marker.

#include "middle/qxdrv/qxdrv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps a mutex-guarded table of pretend acquisition systems and answers the dispatcher's exported
// calls from it. A count call rebuilds the table from the environment; the handles call then gives
// out driver handles in table order, and the lookup-table call ties a caller-chosen lookup handle
// to each. Later calls find their system by that lookup handle, so a nonzero one is unknown until
// it has been set. Counting again drops the lookup handles, and they must be set anew.
struct FakeSystem {
    uint32_t boardType, channels, bits;
    int32_t driverHandle;
    uint32_t lookupHandle = 0;
};

std::mutex g_lock;
std::vector<FakeSystem> g_systems;
// Not reset by load(), so it tells how often the count was asked for since the module was loaded.
int g_countCalls = 0;

// The caller holds g_lock. An unset variable gives the two default systems, while one set to an
// empty text gives none, because the loop never runs.
void load() {
    g_systems.clear();
    const char* spec = std::getenv("QXRM_FAKE_SYSTEMS");
    std::string text = spec != nullptr ? spec : "0x801:2:8,0x802:4:12";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        char* p = nullptr;
        FakeSystem s{};
        s.boardType = static_cast<uint32_t>(std::strtoul(item.c_str(), &p, 0));
        // p stands on the colon where the previous number ended, so p + 1 starts the next field.
        // Each item needs all three fields: "0x801:2:8" gives type 0x801, 2 channels and 8 bits.
        s.channels = static_cast<uint32_t>(std::strtoul(p + 1, &p, 0));
        s.bits = static_cast<uint32_t>(std::strtoul(p + 1, &p, 0));
        // The table's size before the push makes the handles unique: 0x123401 for the first
        // system, 0x123402 for the second.
        s.driverHandle = static_cast<int32_t>(0x123400 + g_systems.size() + 1);
        g_systems.push_back(s);
        start = end + 1;
    }
}

// Takes no lock itself, as its callers already hold the non-recursive g_lock. The pointer is good
// only under that lock, since load() clears the vector.
FakeSystem* byLookup(uint32_t h) {
    for (auto& s : g_systems)
        if (s.lookupHandle == h)
            return &s;
    return nullptr;
}

// Read afresh at each open, so a change to the variable takes effect at the next one; -1 matches
// no position.
int failOpenPosition() {
    const char* v = std::getenv("QXRM_FAKE_FAIL_OPEN");
    return v != nullptr ? std::atoi(v) : -1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int QxRmTestDispCountCalls() {
    std::lock_guard guard(g_lock);
    return g_countCalls;
}

__attribute__((visibility("default"))) int32_t QxDrvGetAcquisitionSystemCount(uint32_t,
                                                                              uint16_t* count) {
    std::lock_guard guard(g_lock);
    ++g_countCalls;
    load();
    *count = static_cast<uint16_t>(g_systems.size());
    return 1;
}

__attribute__((visibility("default"))) int32_t QxDrvGetAcquisitionSystemHandles(int32_t* handles,
                                                                                uint32_t bytes) {
    std::lock_guard guard(g_lock);
    // Counts whole handles only, capped at the table's size: a 7-byte buffer takes one.
    const size_t n = std::min<size_t>(bytes / 4, g_systems.size());
    for (size_t i = 0; i < n; ++i)
        handles[i] = g_systems[i].driverHandle;
    return static_cast<int32_t>(n);
}

__attribute__((visibility("default"))) int32_t QxDrvUpdateLookupTable(int32_t driverHandle,
                                                                      int32_t lookupHandle) {
    std::lock_guard guard(g_lock);
    for (auto& s : g_systems)
        if (s.driverHandle == driverHandle) {
            s.lookupHandle = static_cast<uint32_t>(lookupHandle);
            return 1;
        }
    return qxdrv::kErrUnknownHandle;
}

__attribute__((visibility("default"))) int32_t QxDrvOpenSystemForRm(uint32_t h) {
    std::lock_guard guard(g_lock);
    FakeSystem* s = byLookup(h);
    if (s == nullptr)
        return qxdrv::kErrUnknownHandle;
    return (s - g_systems.data()) == failOpenPosition() ? qxdrv::kErrRefused : 1;
}

__attribute__((visibility("default"))) int32_t QxDrvCloseSystemForRm(uint32_t h) {
    std::lock_guard guard(g_lock);
    return byLookup(h) != nullptr ? 1 : qxdrv::kErrUnknownHandle;
}

__attribute__((visibility("default"))) int32_t QxDrvGetAcquisitionSystemInfo(uint32_t h,
                                                                             QXSYSTEMINFO* info) {
    std::lock_guard guard(g_lock);
    FakeSystem* s = byLookup(h);
    if (s == nullptr)
        return qxdrv::kErrUnknownHandle;
    *info = QXSYSTEMINFO{};
    info->Size = sizeof *info;
    info->MaxMemory = 0x2000000;
    info->SampleBits = s->bits;
    info->BoardType = s->boardType;
    std::snprintf(info->BoardName, sizeof info->BoardName, "Fake %u",
                  static_cast<unsigned>(s - g_systems.data()) + 1);
    info->ChannelCount = s->channels;
    info->BoardCount = 1;
    return 1;
}

__attribute__((visibility("default"))) int32_t QxDrvGetBoardsInfo(uint32_t h,
                                                                  QXBOARDSINFO* boards) {
    std::lock_guard guard(g_lock);
    FakeSystem* s = byLookup(h);
    if (s == nullptr)
        return qxdrv::kErrUnknownHandle;
    // BoardCount is read from the caller's record and must not exceed the entries it has room for.
    // Driver handle 0x123401 gives entry 0 the serial number F00123401-1.
    for (uint32_t i = 0; i < boards->BoardCount; ++i) {
        QXBOARDINFO* b = qxBoardsInfoEntry(boards, i);
        std::snprintf(b->SerialNumber, sizeof b->SerialNumber, "F%08X-%u",
                      static_cast<unsigned>(s->driverHandle), i + 1);
        b->BaseBoardVersion = 0x101;
        b->AddonBoardVersion = 0x102;
    }
    return 1;
}

__attribute__((visibility("default"))) int32_t QxDrvGetParams(uint32_t h, uint32_t id,
                                                              void* record) {
    std::lock_guard guard(g_lock);
    if (byLookup(h) == nullptr)
        return qxdrv::kErrUnknownHandle;
    if (id == qxdrv::kParamVersionInfo) {
        // Sets this one field and leaves the rest of the record as the caller passed it; firmware
        // info succeeds without touching the record.
        static_cast<QXVERSIONINFO*>(record)->BaseBoardFpga = 0x400000;
        return 1;
    }
    return id == qxdrv::kParamFirmwareInfo ? 1 : qxdrv::kErrUnknownId;
}

__attribute__((visibility("default"))) int32_t QxDrvAutoFirmwareUpdate() {
    return 1;
}

} // extern "C"
