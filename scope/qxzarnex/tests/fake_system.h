#pragma once
// A system of the recording fake with the board type under test, locked by this process and
// bound as the library's acquisition API.

#include "scope/qxzarnex/qxzarnex.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace qxzarnex::test {

inline constexpr uint32_t kHandle = 0x40001;

inline QXSYSTEMINFO infoOf(uint32_t boardType, uint32_t addonOptions = 0, uint32_t boards = 1,
                           uint32_t machines = 2) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.SampleBits = 12;
    info.SampleSize = 2;
    info.BoardType = boardType;
    info.AddonOptions = addonOptions;
    info.TriggerMachineCount = machines;
    info.ChannelCount = 2;
    info.BoardCount = boards;
    return info;
}

// Makes the fake hold one locked system of that description.
inline void holdSystem(const QXSYSTEMINFO& info) {
    QxSsmFakeReset();
    QxZarnExBindApiForTest(&QxSsmEntryByOrdinal);
    ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
    uint32_t handle = 0;
    ASSERT_GE(QxGetSystem(&handle, 0, 0, 0, 0), 0);
    ASSERT_EQ(handle, kHandle);
    QxSsmFakeClearLog();
}

inline QXCAPSVALUEENTRY entry(uint32_t value, const char* text, uint32_t flags = 0) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    e.Flags = flags;
    return e;
}

inline void setList(uint32_t capsId, std::initializer_list<QXCAPSVALUEENTRY> list) {
    const std::vector<QXCAPSVALUEENTRY> entries(list);
    QxSsmFakeSetCaps(kHandle, capsId, entries.data(),
                     static_cast<uint32_t>(entries.size() * sizeof(QXCAPSVALUEENTRY)),
                     static_cast<int32_t>(entries.size()));
}

template <typename T> void setValue(uint32_t capsId, T value) {
    QxSsmFakeSetCaps(kHandle, capsId, &value, sizeof value, 1);
}

// A capability answered for its support only (no data).
inline void setSupported(uint32_t capsId) {
    QxSsmFakeSetCaps(kHandle, capsId, nullptr, 0, 1);
}

// The capability ids the library asked, in order.
inline std::vector<uint32_t> askedCaps() {
    std::vector<uint32_t> ids;
    for (const QxSsmFakeCall& call : qxSsmFakeCalls())
        if (std::strcmp(call.Operation, "QxGetSystemCaps") == 0)
            ids.push_back(static_cast<uint32_t>(call.Args[0]));
    return ids;
}

} // namespace qxzarnex::test
