// The consumer thread of derived stages: first passes, request propagation, keys, sources
// that never answer, removed and self-fed producers, and chains under load.

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/average_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/math_stage.h"
#include "scope/app/model/tests/chain_fixture.h"

#include <atomic>
#include <filesystem>

namespace {
using namespace vtchain::test;
using namespace std::chrono_literals;

// A stage that copies its first source and counts its computations.
class CopyStage : public VTProducerConsumer {
public:
    explicit CopyStage(IDirectVelotraceBuffer* source, bool start = true) {
        if (source != nullptr)
            AddProducer(source);
        if (start)
            StartConsumer();
    }
    ~CopyStage() override { EndConsumer(); }
    bool Consume() override {
        ++consumed;
        IDirectVelotraceBuffer* source = GetSourceStage();
        if (source == nullptr || source == this)
            return true;
        VTBufferHeader h{};
        if (!source->LockAndReadHeader(&h, kLockShared, zarn::sync::kInfinite))
            return false;
        copy.assign(h.Data, h.Data + h.RecordLength * h.RecordCount);
        source->Unlock(kLockShared);
        return true;
    }
    bool AfterConsume() override {
        MarkPublished();
        return true;
    }
    void Refresh() { refreshEvent_.set(); }
    void Feed(IDirectVelotraceBuffer* self) { AddProducer(self); }
    std::atomic<int> consumed{0};
    std::vector<int32_t> copy;
};

// A source whose requests are never done.
class HangingSource : public IDirectVelotraceBuffer {
public:
    zarn::sync::Event& RequestData(int32_t, int32_t) override {
        doneEvent_.reset();
        return doneEvent_;
    }
};

SourceShape small() {
    SourceShape s;
    s.length = 8;
    return s;
}

using ProducerConsumer = ChainTest;

TEST_F(ProducerConsumer, AFreshStageOverDoneSourcesComputesOnceThenAtEveryNewKeyOnly) {
    auto source = makeSource(small(), [](int32_t, int64_t i) { return int32_t(i); });
    CopyStage stage(source.get());
    ASSERT_TRUE(eventually([&] { return stage.ProducedEvent().isSet(); }));
    // The second, immediate pass of the first wake finds nothing new.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(stage.consumed.load(), 1);
    EXPECT_EQ(stage.copy, samplesOf(*source));

    ASSERT_TRUE(requestPublished(stage, 1));
    EXPECT_EQ(stage.consumed.load(), 2);
    // The same key again wakes nobody.
    stage.RequestData(1, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(stage.consumed.load(), 2);
    ASSERT_TRUE(requestPublished(stage, 2));
    EXPECT_EQ(stage.consumed.load(), 3);
}

TEST_F(ProducerConsumer, ARepeatedKeyDoesNotWakeTheProducerAndAStaleConsumerStillComputes) {
    auto source = makeSource(small(), [](int32_t, int64_t i) { return int32_t(2 * i); });
    CopyStage upper(source.get());
    CopyStage lower(&upper);
    ASSERT_TRUE(requestPublished(lower, 5));
    const int upperBefore = upper.consumed.load();
    const int lowerBefore = lower.consumed.load();
    lower.SetStale();
    lower.Refresh();
    ASSERT_TRUE(eventually([&] { return lower.consumed.load() == lowerBefore + 1; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(upper.consumed.load(), upperBefore); // asked for the key it already has
}

TEST_F(ProducerConsumer, AFileToMathToAverageChainComputesOncePerKey) {
    auto source = makeSource(small(), [](int32_t, int64_t i) { return int32_t(10 * i); });
    VTMathBuffer sum(1, source.get(), source.get());
    VTControlVertAvgInfo settings;
    settings.Depth = 8;
    settings.NumAcq = 1;
    VTAvgBuffer average(&sum, settings);
    // The first passes of both stages are over before counting.
    ASSERT_TRUE(
        eventually([&] { return sum.ProducedEvent().isSet() && average.ProducedEvent().isSet(); }));
    std::this_thread::sleep_for(500ms);
    for (int32_t key = 1; key <= 3; ++key) {
        const uint64_t mathBefore = sum.ComputedPasses();
        const uint64_t averageBefore = average.ComputedPasses();
        ASSERT_TRUE(requestPublished(average, key));
        EXPECT_EQ(sum.ComputedPasses(), mathBefore + 1) << "key " << key;
        EXPECT_EQ(average.ComputedPasses(), averageBefore + 1) << "key " << key;
        average.RequestData(key, 0); // the same key: nothing is computed again
        std::this_thread::sleep_for(250ms);
        EXPECT_EQ(sum.ComputedPasses(), mathBefore + 1);
        EXPECT_EQ(average.ComputedPasses(), averageBefore + 1);
    }
    // Adding a channel to itself keeps its codes at twice the range.
    VTBufferHeader h{};
    EXPECT_EQ(samplesOf(average, &h), samplesOf(*source));
    EXPECT_EQ(h.InputRangeMv, 4000u);
}

// A window that records autosave progress posts as (counter, state).
class ProgressWindow : public CWnd {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_APP + 1)
            posts.push_back({HIWORD(uint32_t(w)), LOWORD(uint32_t(w))});
        return CWnd::WindowProc(msg, w, l);
    }
    std::vector<std::pair<int, int>> posts;
};

TEST_F(ProducerConsumer, ARunningAutosaveRecordSavesEachPublishedResultUntilItsLastFile) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vtchain_autosave_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto source = makeSource(small(), [](int32_t, int64_t i) { return int32_t(10 * i); });
    VTMathBuffer sum(1, source.get(), source.get());
    ASSERT_TRUE(eventually([&] { return sum.ProducedEvent().isSet(); }));
    std::this_thread::sleep_for(300ms); // the first passes are over
    VTChannel channel;
    sum.SetChannel(&channel);
    ChannelAutoSaveInfo settings(nullptr);
    settings.Path = dir.string();
    settings.Prefix = "AS";
    settings.Records = 2;
    ProgressWindow window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "autosave", WS_OVERLAPPEDWINDOW, RECT{0, 0, 50, 50},
                                nullptr, 0));
    settings.NotifyWindow = window.m_hWnd;
    channel.SetAutoSaveInfo(settings);
    ChannelAutoSaveInfo& record = *channel.AutoSave();
    const fs::path run = record.GetPath();
    for (int32_t key = 1; key <= 3; ++key)
        ASSERT_TRUE(requestPublished(sum, key)) << key;
    ASSERT_TRUE(eventually([&] { return !record.IsRunning(); }));
    EXPECT_EQ(record.GetLastState(), 4); // stopped after its last file
    // Saving, then saved (1) or the last file (4); waiting (2) whenever the stage goes idle
    // again while the record runs.
    zarn::ui::ProcessPendingMessages();
    std::vector<std::pair<int, int>> saves;
    for (const auto& post : window.posts)
        if (post.second != 2)
            saves.push_back(post);
    EXPECT_EQ(saves, (std::vector<std::pair<int, int>>{{0, 3}, {1, 1}, {1, 3}, {2, 4}}));
    EXPECT_NE(std::find(window.posts.begin(), window.posts.end(), std::pair<int, int>{1, 2}),
              window.posts.end());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(run))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);         // the third result came after the record had stopped
    constexpr int32_t kAll = 0x7FFFFFFF; // every record, every sample
    for (const fs::path& file : files) {
        IDirectVelotraceBuffer loaded;
        ASSERT_TRUE(loaded.LoadFromFile(file.string(), 0, kAll, kAll, kAll)) << file;
        EXPECT_EQ(samplesOf(loaded), samplesOf(*source)) << file;
    }
    sum.SetChannel(nullptr);
    window.DestroyWindow();
    fs::remove_all(dir);
}

TEST_F(ProducerConsumer, RemovingTheOnlyProducerEndsTheThreadAtItsNextPass) {
    auto source = makeSource(small(), [](int32_t, int64_t) { return 1; });
    CopyStage stage(source.get());
    ASSERT_TRUE(requestPublished(stage, 1));
    EXPECT_TRUE(stage.IsConsumerRunning());
    stage.RemoveProducer(source.get());
    EXPECT_EQ(stage.GetSourceStage(), nullptr);
    stage.RequestData(2, 0);
    EXPECT_TRUE(eventually([&] { return !stage.IsConsumerRunning(); }));
}

TEST_F(ProducerConsumer, StoppingWhileTheSourcesHangEndsAtOnce) {
    HangingSource source;
    ASSERT_TRUE(source.AllocateSamples(1, 8, 0, 1000000));
    CopyStage stage(&source);
    ASSERT_TRUE(eventually([&] { return stage.ProducedEvent().isSet(); }));
    std::this_thread::sleep_for(500ms); // the first passes are over
    stage.RequestData(7, 0);
    std::this_thread::sleep_for(500ms); // retrying every 200 ms by now
    EXPECT_TRUE(stage.IsConsumerRunning());
    EXPECT_FALSE(stage.DoneEvent().isSet());
    const auto before = std::chrono::steady_clock::now();
    stage.StopWorker();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(stage.IsConsumerRunning());
    // About one 200 ms retry; the bound leaves room for a loaded machine.
    EXPECT_LT(took, 1500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::printf("stop while the sources hang: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(ProducerConsumer, ASelfFedStageRunsAndEnds) {
    CopyStage stage(nullptr, false);
    stage.Feed(&stage);
    ASSERT_TRUE(stage.StartConsumer());
    ASSERT_TRUE(eventually([&] { return stage.consumed.load() >= 2; }));
    stage.RequestData(3, 0);
    ASSERT_TRUE(eventually([&] { return stage.consumed.load() >= 3; }));
    stage.StopWorker();
    EXPECT_FALSE(stage.IsConsumerRunning());
}

TEST_F(ProducerConsumer, ChainsUnderLoadStayConsistent) {
    // Two sources rewritten between requests; sum and difference feed averages; four threads
    // ask with keys of their own while a fifth rewrites the sources.
    SourceShape shape;
    shape.length = 256;
    auto a = makeSource(shape, [](int32_t, int64_t i) { return int32_t(i); });
    auto b = makeSource(shape, [](int32_t, int64_t i) { return int32_t(-i); });
    VTMathBuffer sum(1, a.get(), b.get());
    VTMathBuffer difference(2, a.get(), b.get());
    VTControlVertAvgInfo settings;
    settings.Depth = 256;
    settings.NumAcq = 4;
    settings.Running = true;
    VTAvgBuffer averageSum(&sum, settings);
    VTAvgBuffer averageDifference(&difference, settings);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> nextKey{100};
    std::vector<std::thread> askers;
    for (IDirectZarnBuffer* stage : std::initializer_list<IDirectZarnBuffer*>{
             &averageSum, &averageDifference, &sum, &difference})
        askers.emplace_back([&, stage] {
            while (!stop.load()) {
                auto& done = stage->RequestData(nextKey.fetch_add(1), 0);
                zarn::sync::waitOne(done, 1000);
                samplesOf(*stage);
            }
        });
    // Both sources change under one hold, so every pass of the math stages sees a matched
    // pair; the stages lock `a` before `b`, and so does the writer.
    std::thread writer([&] {
        for (int32_t round = 0; !stop.load(); ++round) {
            ASSERT_TRUE(a->Lock(kLockExclusive, zarn::sync::kInfinite));
            ASSERT_TRUE(b->Lock(kLockExclusive, zarn::sync::kInfinite));
            VTBufferHeader& ha = a->Header();
            VTBufferHeader& hb = b->Header();
            for (int64_t i = 0; i < ha.RecordLength * ha.RecordCount; ++i) {
                ha.Data[i] = int32_t(i + round % 5);
                hb.Data[i] = int32_t(-i - round % 5);
            }
            b->Unlock(kLockExclusive);
            a->Unlock(kLockExclusive);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(1500ms);
    stop.store(true);
    for (std::thread& t : askers)
        t.join();
    writer.join();
    // a + b is zero however the rewrites fell.
    const std::vector<int32_t> zeros = samplesOf(sum);
    ASSERT_EQ(zeros.size(), 256u);
    for (int32_t v : zeros)
        EXPECT_EQ(v, 0);
    EXPECT_GT(averageSum.ComputedPasses(), 3u);
}

} // namespace
