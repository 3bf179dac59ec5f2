/*
 * Keeps an acquisition record and its channel and trigger tables together and links them through
 * the pointers in one QXSYSTEMCONFIG, so a test can edit single entries and then pass the address
 * of system. The tables are byte vectors because their length depends on counts known only at run
 * time. Rate and Range build single table entries from plain numbers.
 */
#pragma once
// A whole configuration in caller-owned memory, as a client passes it to validation and
// commit, starting from values a 4-channel, one-board 16-bit system accepts.

#include "boards/userspace/qxdemo/system_tables.h"
#include "middle/qxdrv/qxdrv_records.h"

#include <cstring>
#include <vector>

namespace zarn::qxdemo::test {

struct Config {
    QXACQUISITIONCONFIG acq{};
    std::vector<unsigned char> channelBytes;
    std::vector<unsigned char> triggerBytes;
    QXSYSTEMCONFIG system{};

    // Counts size the byte vectors first; Table() and Triggers() then view those bytes, so raising
    // a Count later without resizing would lead past the end.
    Config(uint32_t channels, uint32_t triggers)
        : channelBytes(qxChannelTableSize(channels)), triggerBytes(qxTriggerTableSize(triggers)) {
        acq.Size = sizeof acq;
        acq.SampleRate = 1000000000;
        acq.Mode = 1;
        acq.SegmentCount = 1;
        acq.Depth = 512;
        acq.SegmentSize = 512;
        acq.TriggerTimeout = -1;
        acq.AcquisitionFlag = 1;
        Table()->Count = channels;
        for (uint32_t i = 0; i < channels; ++i)
            *Channel(i + 1) = QXCHANNELCONFIG{32, i + 1, 1, 2000, 50, 0, 0, 0};
        Triggers()->Count = triggers;
        for (uint32_t i = 0; i < triggers; ++i) {
            QXTRIGGERCONFIG t{};
            t.Size = 48;
            t.TriggerIndex = i + 1;
            t.Condition = 1;
            t.Source = i == 0 ? 1 : 0;
            t.ExtCoupling = 1;
            t.ExtRange = 2000;
            t.ExtImpedance = 1000000;
            *Trigger(i + 1) = t;
        }
        Bind();
    }
    // Copied pointers would still lead into the other object's tables, so they are bound afresh to
    // this one's.
    Config(const Config& other)
        : acq(other.acq), channelBytes(other.channelBytes), triggerBytes(other.triggerBytes) {
        Bind();
    }
    Config& operator=(const Config&) = delete;

    void Bind() {
        system.Size = sizeof system;
        system.AcqConfig = &acq;
        system.Channels = Table();
        system.Triggers = Triggers();
    }
    QXCHANNELTABLE* Table() { return reinterpret_cast<QXCHANNELTABLE*>(channelBytes.data()); }
    QXTRIGGERTABLE* Triggers() { return reinterpret_cast<QXTRIGGERTABLE*>(triggerBytes.data()); }
    // Takes the 1-based channel number, as ChannelIndex does: n = 1 is entry 0, and n = 0 would
    // wrap around.
    QXCHANNELCONFIG* Channel(uint32_t n) { return qxChannelTableEntry(Table(), n - 1); }
    QXTRIGGERCONFIG* Trigger(uint32_t n) { return qxTriggerTableEntry(Triggers(), n - 1); }
};

inline DemoRateEntry Rate(int64_t rate, uint32_t mask) {
    DemoRateEntry entry{};
    entry.Rate = rate;
    entry.Mask = mask;
    return entry;
}

inline QXCAPSVALUEENTRY Range(uint32_t value, uint32_t flags) {
    QXCAPSVALUEENTRY entry{};
    entry.Value = value;
    entry.Flags = flags;
    return entry;
}

} // namespace zarn::qxdemo::test
