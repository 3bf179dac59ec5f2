#pragma once
// Systems of the recording fake of the acquisition API with what a card reads of them: its
// modes, ranges and couplings.

#include "scope/qxzarnex/qxzarnex.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace vtshell::test {

inline QXCAPSVALUEENTRY capsEntry(uint32_t value, const char* text, uint32_t flags) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    e.Flags = flags;
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    return e;
}

inline void addFakeSystem(uint32_t handle, const char* name, int64_t memory = 1 << 24) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = memory;
    info.SampleBits = 12;
    info.SampleResolution = 2048;
    info.SampleSize = 2;
    info.BoardType = 0x490;
    std::strcpy(info.BoardName, name);
    info.TriggerMachineCount = 1;
    info.ChannelCount = 2;
    info.BoardCount = 1;
    ASSERT_EQ(QxSsmFakeAddSystem(handle, &info), 1);
    // Modes 1 and 2, rates 1 GS/s, 500 MS/s and 100 MS/s, ranges +-1 V and +-100 mV, DC.
    const uint32_t modes = 0x3, channelWord = 0;
    QxSsmFakeSetCaps(handle, 0x50000, &modes, 4, 1);
    QxSsmFakeSetCaps(handle, 0x60001, &channelWord, 4, 1);
    const _SampleRateEntry rates[] = {
        {1000000000, "1 GS/s"}, {500000000, "500 MS/s"}, {100000000, "100 MS/s"}};
    QxSsmFakeSetCaps(handle, 0x10000, rates, sizeof rates, 3);
    const QXCAPSVALUEENTRY dc = capsEntry(1, "DC", 0);
    QxSsmFakeSetCaps(handle, 0x40001, &dc, sizeof dc, 1);
    for (uint32_t mode : {1u, 2u}) {
        const QXCAPSVALUEENTRY ranges[] = {capsEntry(2000, "1 V", 1), capsEntry(200, "100 mV", 1)};
        QxSsmFakeSetModeCaps(handle, mode, 1000000, 0x20001, ranges, sizeof ranges, 2);
        const QXCAPSVALUEENTRY fifty[] = {capsEntry(2000, "1 V", 2)};
        QxSsmFakeSetModeCaps(handle, mode, 50, 0x20001, fifty, sizeof fifty, 1);
    }
    // Samples for every input, whichever way the transfer counts them, so that a display
    // that asks for data gets some.
    std::vector<int16_t> saw(4096);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = static_cast<int16_t>(int(i % 256) * 8 - 1024);
    for (uint16_t channel = 0; channel <= info.ChannelCount; ++channel)
        QxSsmFakeSetSamples(handle, channel, saw.data(), saw.size() * sizeof(int16_t));
}

} // namespace vtshell::test
