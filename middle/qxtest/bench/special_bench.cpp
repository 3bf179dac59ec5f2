// Streaming without display over the recording fake's streamed segments of 2 MiB, beside a
// memcpy of the same bytes; and saving two channels of 4 Mi samples from the fake as signal
// files, beside write(2) of the same bytes into the same folder.

#include "middle/qxtest/engine/engine.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace zarn::qxtest {
namespace {
namespace fs = std::filesystem;

constexpr uint32_t kHandle = 0x7000A;
constexpr int64_t kSegmentBytes = 0x200000;
// With segments of 2 MiB, one run streams 128 MiB.
constexpr uint32_t kSegmentsPerRun = 64;
constexpr int64_t kSaveSamples = 4 << 20;

// Answers the save dialog at once with a preset path, so saving runs unattended. The path must be
// set before the first save.
class QuietHost : public EngineHost {
public:
    void message(const std::string&, const std::string&, uint32_t) override {}
    std::optional<std::string> chooseSaveFile(const SaveFileRequest&) override { return path; }
    std::string path;
};

// The process id keeps parallel runs apart. Both file benchmarks remove the folder when they
// finish, so it is created again on each call.
fs::path benchDir() {
    const fs::path dir =
        fs::temp_directory_path() / ("qxtest-special-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// An engine over a fresh fake system of two 16-bit channels.
std::unique_ptr<QxTestEngine> fakeEngine(QuietHost& host, bool streaming) {
    // The handle is the same for each benchmark, so the state of the previous one is cleared
    // before the system is added again.
    QxSsmFakeReset();
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 1 << 26;
    info.SampleBits = 16;
    info.SampleResolution = 32768;
    info.SampleSize = 2;
    info.BoardType = 0x40;
    info.TriggerMachineCount = 1;
    info.ChannelCount = 2;
    info.BoardCount = 1;
    QxSsmFakeAddSystem(kHandle, &info);
    const uint32_t tail = 64;
    QxSsmFakeSetRecord(kHandle, QX_GET_SYSTEM_PARAM, 201, 0, &tail, sizeof tail);
    QxTestOptions options;
    options.streaming = streaming;
    auto engine = std::make_unique<QxTestEngine>(options, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 DriverEntries{}, host);
    engine->access().countSystems(0);
    // The handle is written straight into the access object, where the later engine calls find it.
    // This has to happen before the system is initialised.
    engine->access().lockNextFree(&engine->access().apiHandle);
    engine->QxTestInitSystem();
    return engine;
}

void BM_StreamLoopWithoutDisplay(benchmark::State& state) {
    QuietHost host;
    auto engine = fakeEngine(host, true);
    QxTestEngine& e = *engine;
    // One segment fills a streaming buffer: (Depth + holdoff) + tail / SampleSize samples.
    e.acquisition.Mode = 1;
    // In samples: 2097152 / 2 - 32 = 1048544. The 64-byte tail adds 64 / 2 = 32 and the holdoff 0,
    // which makes 1048576 samples, exactly one segment of 2 MiB.
    e.acquisition.Depth = kSegmentBytes / 2 - 32;
    e.acquisition.TriggerHoldoff = 0;
    for (auto _ : state) {
        // The script, the log and the capturing flag are set anew for each iteration, so each run
        // starts from the same state and the log doesn't grow with the iteration count.
        QxSsmFakeScriptStream(kHandle, "QxStmTransferToBuffer", kSegmentsPerRun, -803);
        QxSsmFakeClearLog();
        e.capturing = true;
        e.QxTestStreamLoop(false);
    }
    state.SetBytesProcessed(state.iterations() * kSegmentsPerRun * kSegmentBytes);
}
BENCHMARK(BM_StreamLoopWithoutDisplay)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheStreamedBytes(benchmark::State& state) {
    // Filling both vectors touches their pages before the timing starts. The same pair is reused
    // for each segment, as a baseline with warm buffers.
    std::vector<uint8_t> from(kSegmentBytes, 1), to(kSegmentBytes);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSegmentsPerRun; ++i) {
            std::memcpy(to.data(), from.data(), to.size());
            benchmark::DoNotOptimize(to.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * kSegmentsPerRun * kSegmentBytes);
}
BENCHMARK(BM_MemcpyOfTheStreamedBytes)->Unit(benchmark::kMillisecond);

void BM_SaveTwoChannels(benchmark::State& state) {
    QuietHost host;
    auto engine = fakeEngine(host, false);
    QxTestEngine& e = *engine;
    e.acquisition.Mode = 2;
    e.acquisition.Depth = kSaveSamples;
    e.acquisition.TriggerHoldoff = 0;
    // One segment per channel makes each file a single block of samples, which the size check
    // below counts on.
    e.acquisition.SegmentCount = 1;
    std::vector<int16_t> samples(kSaveSamples);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i);
    // Lengths are given to the fake in bytes, hence the factor 2 for 16-bit samples.
    QxSsmFakeSetSamples(kHandle, 1, samples.data(), samples.size() * 2);
    QxSsmFakeSetSamples(kHandle, 2, samples.data(), samples.size() * 2);
    const fs::path dir = benchDir();
    // The engine puts a two-digit channel number before the extension, so bench.sig becomes
    // bench01.sig for channel 1.
    host.path = (dir / "bench.sig").string();
    for (auto _ : state) {
        e.QxTestSaveChannels();
        QxSsmFakeClearLog();
    }
    // Each file holds 512 bytes ahead of the samples: 512 + 4194304 * 2 = 8389120 bytes. The check
    // comes after the loop, outside the timing, and looks at the first channel's file.
    if (fs::file_size(dir / "bench01.sig") != 512 + kSaveSamples * 2)
        state.SkipWithError("file size");
    state.SetBytesProcessed(state.iterations() * 2 * (512 + kSaveSamples * 2));
    fs::remove_all(dir);
}
BENCHMARK(BM_SaveTwoChannels)->Unit(benchmark::kMillisecond);

void BM_WriteOfTheSavedBytes(benchmark::State& state) {
    const fs::path dir = benchDir();
    std::vector<uint8_t> bytes(512 + kSaveSamples * 2, 3);
    for (auto _ : state) {
        for (int n = 1; n <= 2; ++n) {
            const fs::path path = dir / ("plain0" + std::to_string(n) + ".sig");
            // Truncating makes each iteration write the file from empty. Nothing is synced, so the
            // figure is the cost of write itself and not of reaching the disk.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
            // A failed write returns -1 and a full disk may give a short count; either one marks
            // the result as an error.
            if (written != static_cast<ssize_t>(bytes.size()))
                state.SkipWithError("short write");
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(bytes.size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_WriteOfTheSavedBytes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zarn::qxtest

namespace zarn::qxtest {
namespace {

// The fake's share of a save: one channel's 4 Mi samples transferred into a buffer.
void BM_FakeTransferOfOneChannel(benchmark::State& state) {
    // Subtracting this figure, once per channel, from the save benchmark leaves roughly the
    // engine's and the file system's share.
    QuietHost host;
    auto engine = fakeEngine(host, false);
    std::vector<int16_t> samples(kSaveSamples, 5);
    QxSsmFakeSetSamples(kHandle, 1, samples.data(), samples.size() * 2);
    std::vector<int16_t> into(kSaveSamples);
    for (auto _ : state) {
        QXTRANSFERREQUEST request{};
        request.Channel = 1;
        request.Segment = 1;
        // Counted in samples, unlike the byte length given to the fake above; 4 Mi samples fill
        // the 8 MiB of the target vector.
        request.Length = kSaveSamples;
        request.Buffer = into.data();
        QXTRANSFERRESULT result{};
        engine->access().transfer(&request, &result);
        // Keeps the record of calls from growing over the iterations.
        QxSsmFakeClearLog();
    }
    state.SetBytesProcessed(state.iterations() * kSaveSamples * 2);
}
BENCHMARK(BM_FakeTransferOfOneChannel)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zarn::qxtest
