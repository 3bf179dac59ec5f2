// A card stage's fill of a 4 Mi-sample record of a 16-bit system, from the request to the
// done event, beside the fair baseline of the same run: QxTransfer of the same record into a
// reused buffer plus a plain widening loop. Over the recording fake, whose transfer is one
// memcpy of the canned samples. Then one idle cycle of a system document with eight visible
// traces (collect, wait, redraw) on the UI thread, offscreen.
#include "platform/registry/registry.h"
#include "platform/ui/core/docview.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr int64_t kSamples = 4ll << 20;

// A private registry with the waveform classes, COM, and an offscreen widget application.
struct Environment {
    fs::path dir;
    std::unique_ptr<QApplication> app;
    Environment() {
        char pattern[] = "/tmp/vt-stage-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("ZARN_REGISTRY", (dir / "registry").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("ZARN_NAMESPACE", ("bench-" + dir.filename().string() + "-").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        fs::create_directories(dir / "registry");
        std::string why;
        zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why);
        CoInitialize(nullptr);
        static int argc = 1;
        static char name[] = "card_stage_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~Environment() {
        app.reset();
        CoUninitialize();
        fs::remove_all(dir);
    }
};
Environment& environment() {
    static Environment e;
    return e;
}

struct Setup {
    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    std::vector<int16_t> samples;
    std::unique_ptr<IDirectVelotraceControl> control;
    uint32_t handle = 0;

    Setup() : samples(size_t(kSamples) + 4096) {
        environment();
        QxSsmFakeReset();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.MaxMemory = 1ll << 30;
        info.SampleSize = 2;
        info.SampleBits = 14;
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
        control->Edited().SetTriggerTimeout(1000);
    }
};

void BM_CardStageFill(benchmark::State& state) {
    Setup s;
    VTChannel owner;
    IDirectVelotraceBuffer stage(s.control.get(), 0, nullptr);
    stage.SetChannel(&owner);
    s.control->StartCaptureThread();
    s.control->OneShot();
    int32_t key = 1;
    if (zarn::sync::waitOne(stage.RequestData(key, 0), 10000).status !=
            zarn::sync::WaitStatus::Signaled ||
        stage.Header().RecordLength != kSamples) {
        state.SkipWithError("no first capture");
        return;
    }
    for (auto _ : state) {
        // Re-read the last capture: the stage transfers the whole record again.
        s.control->ReloadFromBoard();
        zarn::sync::Event& done = stage.RequestData(++key, 0);
        if (zarn::sync::waitOne(done, 10000).status != zarn::sync::WaitStatus::Signaled)
            state.SkipWithError("no fill");
        QxSsmFakeClearLog();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
    stage.StopWorker();
    stage.SetChannel(nullptr);
    s.control->StopCaptureThread();
}

void BM_TransferAndWiden(benchmark::State& state) {
    Setup s;
    std::vector<int16_t> buffer(size_t(kSamples) + 4096);
    std::vector<int32_t> out(static_cast<size_t>(kSamples));
    for (auto _ : state) {
        QXTRANSFERREQUEST request{};
        QXTRANSFERRESULT result{};
        request.Channel = 1;
        request.Segment = 1;
        request.StartAddress = 0;
        request.Length = kSamples;
        request.Buffer = buffer.data();
        if (VTAcq().Transfer(s.handle, &request, &result) < 0)
            state.SkipWithError("transfer failed");
        for (int64_t i = 0; i < kSamples; ++i)
            out[size_t(i)] = int32_t(buffer[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
        QxSsmFakeClearLog();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

// ---- One idle cycle with eight visible traces

class BenchView : public CView, public VTViewLink {
public:
    Kind ViewKind() const override { return Kind::TimeDomain; }
    bool HasWindow() const override { return m_hWnd != nullptr; }
    void CollectStages(std::vector<IDirectZarnBuffer*>& stages) override {
        for (VTChannel* c : channels)
            stages.push_back(c->GetBuffer());
    }
    void RedrawNow() override { ++redraws; }
    void CloseFrame() override {
        if (CFrameWnd* f = GetParentFrame())
            f->SendMessage(WM_CLOSE);
    }
    void OnDraw(CDC*) override {}
    std::vector<VTChannel*> channels;
    int64_t redraws = 0;
};

void BM_IdleCycleEightTraces(benchmark::State& state) {
    environment();
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE()).addString(120, "Bench\nSystem\nSystem\n\n");
    CWinApp app("CardStageBench");
    auto* frame = new CMDIFrameWnd;
    frame->LoadFrame(120);
    app.m_pMainWnd = frame;
    auto displays = CDocTemplate::make<VTSystem, CMDIChildWnd, BenchView>(120);
    auto* doc = dynamic_cast<VTSystem*>(displays->OpenDocumentFile(nullptr));
    auto* view = dynamic_cast<BenchView*>(doc->views().front());
    for (int i = 0; i < 8; ++i) {
        auto* c = new VTChannel;
        c->SetNumber(i + 2);
        c->AttachBuffer(new IDirectVelotraceBuffer); // a plain stage answers at once
        doc->AddChannel(c, VTSystem::kNoView);
        view->channels.push_back(c);
    }
    for (auto _ : state) {
        doc->UpdateViewsFromBuffers(); // on the UI thread: registers at once with a new key
        doc->WaitForStages();
        doc->RedrawViews();
    }
    for (VTChannel* c : view->channels) {
        IDirectVelotraceBuffer* stage = c->GetBuffer();
        doc->RemoveChannel(c);
        delete stage;
    }
    view->GetParentFrame()->SendMessage(WM_CLOSE);
    frame->DestroyWindow();
}

} // namespace

BENCHMARK(BM_CardStageFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferAndWiden)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleCycleEightTraces)->Unit(benchmark::kMicrosecond);
