// Saving a 16 Mi-sample record of the emulated 16-bit system from the card, as "save
// undecimated" writes it, beside the plain copy of the same samples: QxTransfer in chunks of
// 614400 into one reused buffer and write() to a file. The resource-manager service runs as a
// child of the benchmark; both sides go through the acquisition API, whose emulated board
// synthesises the samples of each transfer, and write into the same temporary folder.
#include "platform/registry/registry.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/bench/emulated_service.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSamples = 16ll << 20;
constexpr int64_t kChunk = 614400;

// The 16-bit system's control with one captured record of kSamples after the trigger, and
// the stage of its first input, as a display holds it.
struct Setup {
    VTEmulatedService service;
    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    std::unique_ptr<IDirectVelotraceControl> control;
    std::unique_ptr<IDirectVelotraceBuffer> stage;
    VTChannel owner;
    uint32_t handle = 0;
    bool ready = false;

    Setup() {
        std::string why;
        if (!service.start(why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
        zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why);
        CoInitialize(nullptr);
        handle = service.system(16);
        if (handle == 0)
            return;
        control =
            std::make_unique<IDirectVelotraceControl>(handle, VTControlOptions{}, settings, ui);
        VTCaptureConfig& edited = control->Edited();
        edited.SetPreTrigger(0, false);
        edited.SetDepth(kSamples);
        edited.SetTriggerTimeout(1000);
        stage = std::make_unique<IDirectVelotraceBuffer>(control.get(), 0, nullptr);
        stage->SetChannel(&owner);
        control->StartCaptureThread();
        control->OneShot();
        ready = zarn::sync::waitOne(stage->RequestData(1, 0), 60000).status ==
                    zarn::sync::WaitStatus::Signaled &&
                control->Committed().Acquisition().SegmentSize == kSamples;
    }
    ~Setup() {
        if (stage) {
            stage->StopWorker();
            stage->SetChannel(nullptr);
        }
        if (control)
            control->StopCaptureThread();
        stage.reset();
        control.reset();
        CoUninitialize();
    }
};

// Both sides write the header and every sample.
void checkSize(benchmark::State& state, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != uint64_t(512 + kSamples * 2))
        state.SkipWithError("the file does not hold the whole record");
}

Setup& setup() {
    static Setup s;
    return s;
}

void BM_SaveUndecimatedFromCard(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no capture of the emulated system");
        return;
    }
    const std::string path = (s.service.folder() / "save.sig").string();
    for (auto _ : state) {
        if (!SaveUndecimated(*s.stage, path, false, false))
            state.SkipWithError("save failed");
    }
    checkSize(state, path);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

void BM_TransferAndWrite(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no capture of the emulated system");
        return;
    }
    const std::string path = (s.service.folder() / "plain.sig").string();
    std::vector<uint8_t> buffer(size_t(kChunk + 4096) * 2);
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
            request.Length = n;
            request.Buffer = buffer.data();
            ok = VTAcq().Transfer(s.handle, &request, &result) >= 0;
            const size_t offset = size_t(done - result.ActualStart) * 2;
            ok = ok && offset + size_t(n) * 2 <= buffer.size() &&
                 ::write(fd, buffer.data() + offset, size_t(n) * 2) == ssize_t(n * 2);
        }
        ::close(fd);
        if (!ok)
            state.SkipWithError("transfer failed");
    }
    checkSize(state, path);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * 2);
}

} // namespace

BENCHMARK(BM_TransferAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveUndecimatedFromCard)->Unit(benchmark::kMillisecond)->UseRealTime();
