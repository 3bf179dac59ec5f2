#pragma once
// The fixed description of one emulated system that configuration checks and capability
// answers work from: its system record and its sorted rate and range tables.

#include "boards/userspace/qxdemo/descriptor.h"
#include "middle/qxdrv/qxdrv_records.h"

#include <cstdint>
#include <vector>

namespace zarn::qxdemo {

struct SystemTables {
    QXSYSTEMINFO info{};
    std::vector<DemoRateEntry> rates;     // descending rate
    std::vector<QXCAPSVALUEENTRY> ranges; // descending range
};

// Sorts both tables as the system keeps them.
void SortTables(SystemTables& tables);

// The OR of every rate's mask, limited to the modes the channel count allows.
uint32_t ModeMask(const SystemTables& tables);
// The OR of the flags of every channel range (not the external trigger's).
uint32_t ChannelFlags(const SystemTables& tables);
// The coupling every channel starts with, and the one a coercion falls back to: a coupling
// the channel flags offer, DC when they do (or offer nothing), else the first of AC,
// differential and direct ADC that they offer. So a system's own defaults pass its checks.
uint32_t DefaultCoupling(const SystemTables& tables);

// The Mode a freshly set-up system starts in, and the highest rate offered for it (0: none).
uint32_t DefaultMode(const QXSYSTEMINFO& info);
int64_t DefaultSampleRate(const SystemTables& tables, uint32_t mode);

// The input range (mV) and impedance (ohms) every channel starts with: +-1 V at 50 Ohm when the
// system offers it, else its largest channel range at 50 Ohm, else its largest at 1 MOhm;
// +-1 V at 50 Ohm when it offers no channel range at all.
struct ChannelInput {
    uint32_t range;
    uint32_t impedance;
};
ChannelInput DefaultChannelInput(const SystemTables& tables);

} // namespace zarn::qxdemo
