// The buffer stage base: the reader/writer lock, the request protocol with a running worker,
// stopping the worker, time to sample index, and a stress run of readers, a writer, new keys
// and a stop (run it under the thread sanitizer too).
#include "scope/app/model/tests/model_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
using namespace vtmodel::test;
using zarn::sync::WaitStatus;

bool waitSet(zarn::sync::Event& e, uint32_t ms = 10000) {
    return zarn::sync::waitOne(e, ms).status == WaitStatus::Signaled;
}

// A stage with a worker whose fill waits at a gate the test opens.
class GatedStage : public IDirectVelotraceBuffer {
public:
    explicit GatedStage(bool gated) : gated_(gated) { StartWorker(nullptr); }
    ~GatedStage() override {
        gate.set();
        StopWorker();
    }
    bool WaitForSources() override {
        inFill.set();
        if (gated_) {
            std::array<zarn::sync::Waitable*, 2> objects{&stopEvent_, &gate};
            if (zarn::sync::waitAny(objects, zarn::sync::kInfinite).index == 0)
                return false;
            gate.reset();
        }
        return true;
    }
    bool SignalReady() override {
        ++fills;
        MarkPublished();
        return IDirectVelotraceBuffer::SignalReady();
    }
    bool NoReaders() const { return noReadersEvent_.isSet(); }
    zarn::sync::Event gate{true, false};
    zarn::sync::Event inFill{false, false};
    std::atomic<int> fills{0};

private:
    bool gated_;
};

class StageBase : public ModelTest {};

TEST_F(StageBase, LockAndUnlockCases) {
    struct Case {
        const char* name;
        int readers;  // shared locks held before the call
        bool stopped; // the stage was stopped before
        uint32_t flags;
        uint32_t timeoutMs;
        bool expected;
    };
    const Case cases[] = {
        {"no flags", 0, false, 0, 0, true},
        {"no flags on a stopped stage", 0, true, 0, 0, true},
        {"shared on a stopped stage", 0, true, kLockShared, 100, false},
        {"shared beside a reader", 1, false, kLockShared, 0, true},
        {"exclusive beside a reader", 1, false, kLockExclusive, 0, false},
        {"exclusive alone", 0, false, kLockExclusive, 0, true},
        {"shared and exclusive: shared wins", 1, false, kLockShared | kLockExclusive, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedStage stage(false);
        for (int i = 0; i < c.readers; ++i)
            ASSERT_TRUE(stage.Lock(kLockShared, 0));
        if (c.stopped)
            stage.StopWorker();
        EXPECT_EQ(stage.Lock(c.flags, c.timeoutMs), c.expected);
        if (c.expected) {
            EXPECT_TRUE(stage.Unlock(c.flags));
        }
        for (int i = 0; i < c.readers; ++i)
            EXPECT_TRUE(stage.Unlock(kLockShared));
        EXPECT_TRUE(stage.NoReaders());
    }
}

TEST_F(StageBase, TheLastReaderLetsTheWriterIn) {
    GatedStage stage(false);
    ASSERT_TRUE(stage.Lock(kLockShared, 0));
    ASSERT_TRUE(stage.Lock(kLockShared, 0));
    EXPECT_TRUE(stage.Unlock(kLockShared));
    EXPECT_FALSE(stage.NoReaders()); // one reader is left
    EXPECT_FALSE(stage.Lock(kLockExclusive, 0));
    EXPECT_TRUE(stage.Unlock(kLockShared));
    EXPECT_TRUE(stage.NoReaders());
    ASSERT_TRUE(stage.Lock(kLockExclusive, 0));
    bool readerGotIn = true;
    std::thread([&] { readerGotIn = stage.Lock(kLockShared, 50); }).join();
    EXPECT_FALSE(readerGotIn);
    EXPECT_TRUE(stage.Unlock(kLockExclusive));
    // A writer waiting without limit gives up when the stage stops.
    ASSERT_TRUE(stage.Lock(kLockShared, 0));
    std::atomic<bool> writer{true};
    std::thread t([&] { writer = stage.Lock(kLockExclusive, zarn::sync::kInfinite); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stage.StopWorker();
    t.join();
    EXPECT_FALSE(writer.load());
    EXPECT_TRUE(stage.Unlock(kLockShared));
}

TEST_F(StageBase, TheSameKeyIsAnsweredAtOnceAndANewKeyDuringAFillFillsAgain) {
    GatedStage stage(true);
    zarn::sync::Event& done = stage.RequestData(1, 0);
    EXPECT_FALSE(done.isSet());
    ASSERT_TRUE(waitSet(stage.inFill));
    stage.gate.set();
    ASSERT_TRUE(waitSet(done));
    EXPECT_EQ(stage.fills.load(), 1);
    EXPECT_EQ(stage.FilledKey(), (IDirectZarnBuffer::Key{1, 0}));
    EXPECT_FALSE(stage.IsStale());

    // The same key: nothing signalled, the done event still set, no fill.
    EXPECT_EQ(&stage.RequestData(1, 0), &done);
    EXPECT_TRUE(done.isSet());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.fills.load(), 1);

    // A new key while the fill of the one before runs: reset at once, set again by the
    // running fill, and one more fill for the new key.
    stage.RequestData(2, 0);
    ASSERT_TRUE(waitSet(stage.inFill));
    stage.RequestData(3, 0);
    EXPECT_FALSE(done.isSet());
    stage.gate.set();
    ASSERT_TRUE(waitSet(done));
    ASSERT_TRUE(waitSet(stage.inFill));
    stage.gate.set();
    for (int i = 0; i < 500 && stage.fills.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stage.fills.load(), 3);
    EXPECT_EQ(stage.FilledKey(), (IDirectZarnBuffer::Key{3, 0}));
}

TEST_F(StageBase, StoppingTheWorkerTwiceAndAStageWithoutOne) {
    GatedStage stage(true);
    EXPECT_TRUE(stage.HasWorker());
    stage.RequestData(1, 0);
    ASSERT_TRUE(waitSet(stage.inFill)); // the worker waits in its fill
    stage.StopWorker();
    EXPECT_FALSE(stage.HasWorker());
    EXPECT_TRUE(stage.IsStopped());
    stage.StopWorker(); // nothing left to stop
    EXPECT_FALSE(stage.HasWorker());
    EXPECT_FALSE(stage.Lock(kLockShared, 0));

    IDirectVelotraceBuffer plain;
    EXPECT_FALSE(plain.HasWorker());
    plain.StopWorker();
    plain.StopWorker();
    EXPECT_FALSE(plain.HasWorker());
}

TEST_F(StageBase, TimeToSampleIndex) {
    struct Case {
        int64_t length, periodPs, pre;
        int32_t records;
        int64_t timePs, expected;
    };
    const Case cases[] = {
        {0, 1000, 0, 3, 5000, 0},                  // no length
        {100, 0, 0, 3, 5000, 0},                   // no period
        {100, 1000, 0, 3, 2 * 100000 + 5500, 205}, // record 2, sample 5
        {100, 1000, 10, 3, -10000, 0},             // the first sample of record 0
        {100, 1000, 10, 3, -20000, 0},             // before record 0
        {100, 1000, 0, 3, 900000, 299},            // past the last record: in the last record
        {100, 1000, 0, 1, 99999, 99},              // the last sample of the only record
    };
    for (const Case& c : cases) {
        IDirectVelotraceBuffer stage;
        stage.Header().RecordLength = c.length;
        stage.Header().SamplePeriodPs = c.periodPs;
        stage.Header().PreTrigger = c.pre;
        stage.Header().RecordCount = c.records;
        EXPECT_EQ(stage.TimeToSampleIndex(c.timePs), c.expected)
            << c.length << " " << c.periodPs << " " << c.timePs;
    }
}

// Readers that nest their shared locks, a writer, new keys and a stop: no deadlock, and a
// reader never sees a half-written header.
TEST_F(StageBase, StressOfReadersAWriterNewKeysAndAStop) {
    auto stage = std::make_unique<GatedStage>(false);
    stage->Header().RecordCount = 0;
    stage->Header().RecordLength = 0;
    std::atomic<bool> failed{false};
    std::atomic<int> reads{0}, writes{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (;;) {
                if (!stage->Lock(kLockShared, 200)) {
                    if (stage->IsStopped())
                        return;
                    continue;
                }
                VTBufferHeader h{};
                // A nested reader (a derived stage reading its source under its own lock).
                if (stage->LockAndReadHeader(&h, kLockShared, 200)) {
                    if (h.RecordLength != int64_t(h.RecordCount) * 10)
                        failed = true;
                    stage->Unlock(kLockShared);
                }
                ++reads;
                stage->Unlock(kLockShared);
            }
        });
    threads.emplace_back([&] {
        for (int32_t i = 1;; ++i) {
            if (!stage->Lock(kLockExclusive, zarn::sync::kInfinite))
                return;
            stage->Header().RecordCount = i;
            std::this_thread::yield();
            stage->Header().RecordLength = int64_t(i) * 10;
            ++writes;
            stage->Unlock(kLockExclusive);
        }
    });
    threads.emplace_back([&] {
        for (int32_t key = 1; !stage->IsStopped(); ++key) {
            zarn::sync::waitOne(stage->RequestData(key, 0), 20);
        }
    });
    for (int i = 0; i < 300 && (reads.load() < 200 || writes.load() < 50); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stage->StopWorker();
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(failed.load());
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(stage->fills.load(), 0);
    stage.reset();
}

} // namespace
