// Saving a 16 Mi-sample record of a 16-bit system from the card beside the plain copy of the
// same samples: QxTransfer in chunks of 614400 into one reused buffer and write() to a file.
// Over the recording fake, whose transfer is one memcpy of the canned samples; both write
// into the same temporary folder.
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/sig_header_writer.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSamples = 16ll << 20;
constexpr int64_t kChunk = 614400;

struct Setup {
    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    std::vector<int16_t> samples;
    std::unique_ptr<IDirectVelotraceControl> control;
    uint32_t handle = 0;
    std::string folder;

    Setup() : samples(size_t(kSamples) + 4096) {
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.MaxMemory = 1ll << 30;
        info.SampleSize = 2;
        info.SampleBits = 16;
        info.SampleResolution = 32768;
        info.BoardType = 1800;
        info.ChannelCount = 1;
        info.BoardCount = 1;
        info.TriggerMachineCount = 1;
        QxSsmFakeAddSystem(1, &info);
        VTAcq().GetSystem(&handle, 0, 0, 0, 0);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(i * 7);
        QxSsmFakeSetSamples(handle, 1, samples.data(), samples.size() * 2);
        settings.BufferSize = 256ll << 20;
        control =
            std::make_unique<IDirectVelotraceControl>(handle, VTControlOptions{}, settings, ui);
        control->Edited().Acquisition().Depth = kSamples;
        control->Edited().Acquisition().SegmentSize = kSamples;
        control->RequestReapply();
        control->ApplyConfiguration();
        folder = (std::filesystem::temp_directory_path() /
                  ("vt-save-bench-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(folder);
    }
    ~Setup() { std::filesystem::remove_all(folder); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_SaveRangeFromCard(benchmark::State& state) {
    Setup& s = setup();
    const std::string path = s.folder + "/save.sig";
    VTBufferHeader bh{};
    bh.SamplePeriodPs = 10000;
    bh.InputRangeMv = 2000;
    for (auto _ : state) {
        uint8_t header[512];
        FillSigFileHeader(s.control->Committed(), header, bh, "Ch 01", 1);
        if (!VTSaveRangeFromControl(header, *s.control, 1, kSamples, 0, path))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

void BM_TransferAndWrite(benchmark::State& state) {
    Setup& s = setup();
    const std::string path = s.folder + "/plain.sig";
    std::vector<uint8_t> buffer(size_t(kChunk + s.control->Tail()) * 2);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        uint8_t header[512] = {};
        bool ok = ::write(fd, header, sizeof header) == ssize_t(sizeof header);
        for (int64_t done = 0; ok && done < kSamples; done += kChunk) {
            const int64_t n = std::min(kChunk, kSamples - done);
            QXTRANSFERREQUEST request{};
            QXTRANSFERRESULT result{};
            request.Channel = 1;
            request.Segment = 1;
            request.StartAddress = done;
            request.Length = n + s.control->Tail();
            request.Buffer = buffer.data();
            ok = VTAcq().Transfer(s.handle, &request, &result) >= 0;
            const size_t offset = size_t(done - result.ActualStart) * 2;
            ok = ok && ::write(fd, buffer.data() + offset, size_t(n) * 2) == ssize_t(n * 2);
        }
        ::close(fd);
        if (!ok)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

} // namespace

BENCHMARK(BM_TransferAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRangeFromCard)->Unit(benchmark::kMillisecond);
