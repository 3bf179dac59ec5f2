#pragma once
// Device-control codes and records of the DMA tests' driver. It drives the chunk engine of a
// PCI Express board (bridge window at the register BAR's start, board window at 128).

#include <cstdint>

inline constexpr uint32_t ksimDmaCode(uint32_t function) {
    return 0x220000u | (function << 2);
}
inline constexpr uint32_t KSIMDMA_CONFIGURE = ksimDmaCode(0xA00);     // KsimDmaConfig
inline constexpr uint32_t KSIMDMA_LOG = ksimDmaCode(0xA01);           // -> KsimDmaLog, cleared
inline constexpr uint32_t KSIMDMA_START_ADDRESS = ksimDmaCode(0xA02); // {u32 words}
inline constexpr uint32_t KSIMDMA_COMMON_ALLOC = ksimDmaCode(0xA03);  // {u32 size} -> KsimDmaCommon
inline constexpr uint32_t KSIMDMA_COMMON_FREE = ksimDmaCode(0xA04);   // {u32 address} -> {i32}
inline constexpr uint32_t KSIMDMA_COMMON_FILL = ksimDmaCode(0xA05);   // KsimDmaFill -> {u32 bytes}
inline constexpr uint32_t KSIMDMA_CONTIGUOUS = ksimDmaCode(0xA06);    // -> KsimDmaContiguous

struct KsimDmaConfig {
    uint32_t profile64 = 0;
    uint32_t maximumLength = 0x20000000;
    uint32_t maximumElements = 0x20000;
    uint32_t chunkLimit = 256; // chunks programmed per EvtProgramDma
    uint32_t interrupt = 0;    // completed by the DPC instead of polling
    uint32_t dryRun = 0;       // lists recorded and reported done, the engine left alone
};

struct KsimDmaTransfer {
    uint32_t elements;
    uint32_t bytes; // the list's
    uint64_t lowest;
    uint64_t highestEnd;
};
struct KsimDmaLog {
    uint32_t calls;
    uint32_t reported; // bytes reported moved, over all calls
    KsimDmaTransfer transfers[64];
};

struct KsimDmaCommon {
    uint32_t address; // in the caller
    uint32_t reserved;
    uint64_t logical;
};
struct KsimDmaFill {
    uint32_t address;
    uint32_t offset;
    uint32_t size;
};
struct KsimDmaContiguous {
    uint64_t physical;
    uint32_t contiguous; // every page follows the one before
    uint32_t bytes;
};
