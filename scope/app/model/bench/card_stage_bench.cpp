// A card stage's fill of a 4 Mi-sample record of the emulated 16-bit system, from the request
// to the done event, beside the fair baseline of the same run: QxTransfer of the same record
// into a reused buffer plus a plain widening loop. The resource-manager service runs as a
// child of the benchmark; both sides go through the acquisition API, whose emulated board
// synthesises the samples of each transfer. Then one idle cycle of a system document with
// eight visible traces (collect, wait, redraw) on the UI thread, offscreen.
#include "platform/registry/registry.h"
#include "platform/ui/core/docview.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/bench/emulated_service.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kSamples = 4ll << 20;

// The service over the emulated systems in folders of the run's own, the waveform classes,
// COM, and an offscreen widget application.
struct Environment {
    VTEmulatedService service;
    std::unique_ptr<QApplication> app;
    Environment() {
        std::string why;
        if (!service.start(why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
    }
};
Environment& environment() {
    static Environment e;
    return e;
}

// The 16-bit system's control with one captured record of kSamples after the trigger, and
// the stage of its first input filled once.
struct Setup {
    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    std::unique_ptr<IDirectVelotraceControl> control;
    std::unique_ptr<IDirectVelotraceBuffer> stage;
    VTChannel owner;
    uint32_t handle = 0;
    int32_t key = 1;
    bool ready = false;

    Setup() {
        handle = environment().service.system(16);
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
        ready = zarn::sync::waitOne(stage->RequestData(key, 0), 30000).status ==
                    zarn::sync::WaitStatus::Signaled &&
                stage->Header().RecordLength == kSamples;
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
    }
};
Setup& setup() {
    static Setup s;
    return s;
}

void BM_CardStageFill(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no first capture of the emulated system");
        return;
    }
    for (auto _ : state) {
        // Re-read the last capture: the stage transfers the whole record again.
        s.control->ReloadFromBoard();
        zarn::sync::Event& done = s.stage->RequestData(++s.key, 0);
        if (zarn::sync::waitOne(done, 30000).status != zarn::sync::WaitStatus::Signaled)
            state.SkipWithError("no fill");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}

void BM_TransferAndWiden(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no first capture of the emulated system");
        return;
    }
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
        const int16_t* from = buffer.data() + (0 - result.ActualStart);
        for (int64_t i = 0; i < kSamples; ++i)
            out[size_t(i)] = int32_t(from[i]);
        benchmark::DoNotOptimize(out.data());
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
