#pragma once
// What the chain cases share: the waveform and FFT classes in the case's own registry, COM,
// source stages shaped by the case, and requests that wait for a stage's answer.

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/model/producer_consumer.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace vtchain::test {

using Codes = std::function<int32_t(int32_t record, int64_t index)>;

// A source stage: `records` x `length` samples of `codes`, `pre` before the trigger.
struct SourceShape {
    int32_t records = 1;
    int64_t length = 16;
    int64_t pre = 0;
    int64_t periodPs = 1000000; // 1 us
    uint32_t rangeMv = 2000;
    int32_t offsetMv = 0;
    int32_t resolution = 1000;
    int32_t bits = 12;
    double scale = 1.0;
    int32_t invert = 0;
};

inline std::unique_ptr<IDirectVelotraceBuffer> makeSource(const SourceShape& s,
                                                          const Codes& codes) {
    auto stage = std::make_unique<IDirectVelotraceBuffer>();
    EXPECT_TRUE(stage->AllocateSamples(s.records, s.length, s.pre, s.periodPs));
    VTBufferHeader& h = stage->Header();
    h.InputRangeMv = s.rangeMv;
    h.DcOffsetMv = s.offsetMv;
    h.Resolution = s.resolution;
    h.SampleBits = s.bits;
    h.Scale = s.scale;
    h.Invert = s.invert;
    for (int32_t r = 0; r < s.records; ++r)
        for (int64_t i = 0; i < s.length; ++i)
            h.Data[r * s.length + i] = codes(r, i);
    stage->RefreshNow(); // done: its data are there
    return stage;
}

// Rewrites a source's samples as a new acquisition would.
inline void rewrite(IDirectVelotraceBuffer& stage, const Codes& codes) {
    ASSERT_TRUE(stage.Lock(kLockExclusive, zarn::sync::kInfinite));
    VTBufferHeader& h = stage.Header();
    for (int32_t r = 0; r < h.RecordCount; ++r)
        for (int64_t i = 0; i < h.RecordLength; ++i)
            h.Data[r * h.RecordLength + i] = codes(r, i);
    stage.Unlock(kLockExclusive);
}

inline int64_t keyOf(int32_t record) {
    return static_cast<int64_t>(static_cast<uint32_t>(record));
}

// Asks a chain stage for `record` and waits (generously) until it has published it.
inline bool requestPublished(IDirectZarnBuffer& stage, int32_t record) {
    stage.RequestData(record, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (stage.FilledKeyValue() == keyOf(record) && stage.DoneEvent().isSet())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Waits until `condition` holds, at most 10 s.
inline bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Waits until a chain stage has ended the two passes of its first wake: from then on it
// computes only when asked.
inline bool firstWakeOver(VTProducerConsumer& stage) {
    return eventually([&] { return stage.FinishedPasses() >= 2; });
}

// The stage's samples, read under its shared lock.
inline std::vector<int32_t> samplesOf(IDirectZarnBuffer& stage, VTBufferHeader* header = nullptr) {
    VTBufferHeader h{};
    std::vector<int32_t> out;
    if (!stage.LockAndReadHeader(&h, kLockShared, zarn::sync::kInfinite))
        return out;
    if (h.Data != nullptr)
        out.assign(h.Data, h.Data + h.RecordLength * h.RecordCount);
    stage.Unlock(kLockShared);
    if (header != nullptr)
        *header = h;
    return out;
}

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        if (withFftClass_) {
            ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                      zarn::reg::Result::Success)
                << why;
        }
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    bool withFftClass_ = true;
    void TearDown() override { CoUninitialize(); }
};

} // namespace vtchain::test
