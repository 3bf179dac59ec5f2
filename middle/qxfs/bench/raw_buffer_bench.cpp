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

// The same bytes read as samples of another width: the header's slot counts scale with it, and
// every footer stays where it is.
void setLayout(uint32_t channelMode, uint32_t sampleSize) {
    uint8_t* h = const_cast<uint8_t*>(buffer().data());
    const int64_t slots = kMemorySlots * 2 / sampleSize;
    rawtest::RawBuffer::put(h + 32, channelMode, 4);
    rawtest::RawBuffer::put(h + 36, sampleSize, 4);
    rawtest::RawBuffer::put(h + 52, 16 / sampleSize, 2);
    for (int field : {72, 80, 104, 112})
        rawtest::RawBuffer::put(h + field, static_cast<uint64_t>(slots), 8);
    rawtest::RawBuffer::put(h + 128, static_cast<uint64_t>(slots + 16 / sampleSize), 8);
}

// One channel of every segment: the whole memory with one channel per board, every other pair
// of slots with two.
void extractAll(benchmark::State& state, uint32_t channelMode, uint32_t sampleSize) {
    setLayout(channelMode, sampleSize);
    const int64_t samplesPerSegment = kMemorySlots * 2 / sampleSize / (channelMode == 1 ? 1 : 2);
    const int64_t bytesPerSegment = samplesPerSegment * sampleSize;
    std::vector<uint8_t> out(static_cast<size_t>(bytesPerSegment) * kSegments);
    for (auto _ : state) {
        for (uint32_t s = 0; s < kSegments; ++s) {
            int64_t stamp, start, length;
            const int32_t status = RetrieveChannelFromRawBuffer(
                buffer().data(), buffer().size(), s + 1, 1, 0, samplesPerSegment,
                out.data() + s * bytesPerSegment, &stamp, &start, &length);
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

// Two channels of 16-bit samples interleaved in pairs: half of every segment is copied, in
// strides.
void BM_RetrieveInterleavedChannel(benchmark::State& state) {
    extractAll(state, 2, 2);
}
// One channel per board: every segment is copied whole.
void BM_RetrieveSingleChannel(benchmark::State& state) {
    extractAll(state, 1, 2);
}
// The interleaved copy for samples of other widths (bytes), compared with the same memcpy.
void BM_RetrieveInterleavedChannelOfWidth(benchmark::State& state) {
    extractAll(state, 2, static_cast<uint32_t>(state.range(0)));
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
BENCHMARK(BM_RetrieveInterleavedChannelOfWidth)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

} // namespace
