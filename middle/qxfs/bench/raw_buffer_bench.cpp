// Extraction of one channel from a 256 MiB raw multi-record buffer, beside memcpy of the same
// number of bytes. Compare the bytes_per_second counters.

#include "middle/qxfs/qxfs.h"
#include "middle/qxfs/tests/raw_buffer_builder.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSegments = 64;
constexpr int64_t kMemorySlots = int64_t{1} << 21; // 4 MiB of 16-bit samples per segment

rawtest::RawBuffer& buffer() {
    static rawtest::RawBuffer b = [] {
        rawtest::RawLayout l;
        l.firstSegment = 1;
        l.lastSegment = kSegments;
        l.channelsPerBoard = 2;
        l.channelMode = 2;
        l.depth = kMemorySlots;
        l.segmentSize = kMemorySlots;
        l.triggerHoldoff = 0;
        l.memoryDepth = kMemorySlots;
        l.memorySegmentSize = kMemorySlots;
        l.bufferSegmentSamples = kMemorySlots + l.footerSamples;
        rawtest::RawBuffer raw(l);
        for (uint32_t s = 0; s < kSegments; ++s)
            raw.setFooter(0, s, uint64_t{s} << 4, 0, 0x1234); // a record that starts mid-memory
        return raw;
    }();
    return b;
}

void setChannelMode(uint32_t mode) {
    rawtest::RawBuffer::put(const_cast<uint8_t*>(buffer().data()) + 32, mode, 4);
}

// One channel of every segment; `samplesPerSegment` is what one channel holds.
void extractAll(benchmark::State& state, uint32_t channelMode, int64_t samplesPerSegment) {
    setChannelMode(channelMode);
    std::vector<uint8_t> out(static_cast<size_t>(samplesPerSegment) * 2 * kSegments);
    for (auto _ : state) {
        for (uint32_t s = 0; s < kSegments; ++s) {
            int64_t stamp, start, length;
            const int32_t status = RetrieveChannelFromRawBuffer(
                buffer().data(), buffer().size(), s + 1, 1, 0, samplesPerSegment,
                out.data() + s * samplesPerSegment * 2, &stamp, &start, &length);
            if (status != 1 || length != samplesPerSegment) {
                state.SkipWithError("extraction failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

// Two channels interleaved in pairs: half of every segment is copied, in strides.
void BM_RetrieveInterleavedChannel(benchmark::State& state) {
    extractAll(state, 2, kMemorySlots / 2);
}
// One channel per board: every segment is copied whole.
void BM_RetrieveSingleChannel(benchmark::State& state) {
    extractAll(state, 1, kMemorySlots);
}

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> out(bytes);
    const uint8_t* source = buffer().data() + QX_RAW_BUFFER_HEADER_SIZE;
    for (auto _ : state) {
        std::memcpy(out.data(), source, bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

constexpr int64_t kInterleavedBytes = kMemorySlots / 2 * 2 * kSegments; // 128 MiB
constexpr int64_t kSingleBytes = kMemorySlots * 2 * kSegments;          // 256 MiB

BENCHMARK(BM_RetrieveInterleavedChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(kInterleavedBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveSingleChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(kSingleBytes)->Unit(benchmark::kMillisecond);

} // namespace
