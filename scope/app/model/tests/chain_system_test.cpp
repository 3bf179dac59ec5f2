// Derived channels on their real stages inside a system document: the acquisition cycle asks
// a math channel and an average of it for new keys while their consumer threads compute them,
// and deleting the source removes both dependents with their running stages.
#include "platform/ui/core/resources.h"
#include "scope/app/model/avg_info.h"
#include "scope/app/model/chain_factory.h"
#include "scope/app/model/producer_consumer.h"
#include "scope/app/model/tests/system_fixture.h"

namespace {
using namespace vtmodel::test;

const bool resources = [] {
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addString(120, "Velotrace\nSystem\nSystem\n\n");
    return true;
}();

class ChainInSystem : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        VTInstallChainStages();
    }
    // A file channel of one record of 100 samples of `codes`.
    VTChannel* fileChannel(VTSystem* doc, const std::string& name, int32_t n,
                           const std::function<int32_t(LONGLONG)>& codes) {
        const std::string path =
            writeSignal(name, 1, 100, 10, [&](LONG, LONGLONG i) { return codes(i); });
        VTPartialLoad whole;
        auto* channel = new VTChannel(doc, path, &whole);
        channel->SetNumber(n);
        return channel;
    }
    static int32_t sampleOf(VTChannel* channel, int64_t address) {
        int32_t v = 0;
        return SUCCEEDED(channel->GetSample(0, address, &v)) ? v : INT32_MIN;
    }
};

TEST_F(ChainInSystem, EveryCycleIsAnsweredByAMathChannelAndAnAverageOfIt) {
    VTSystem* doc = openSystem();
    TestDisplay* display = view(doc);
    VTChannel* a = fileChannel(doc, "a.sig", 2, [](LONGLONG i) { return int32_t(3 * i); });
    VTChannel* b = fileChannel(doc, "b.sig", 3, [](LONGLONG i) { return int32_t(i); });
    ASSERT_TRUE(doc->AddChannel(a, VTSystem::kNoView));
    ASSERT_TRUE(doc->AddChannel(b, VTSystem::kNoView));
    auto* diff = new VTChannel(a, doc, 2, b);
    ASSERT_TRUE(doc->AddChannel(diff, VTSystem::kNoView));
    VTControlVertAvgInfo settings;
    settings.Start = -10; // from the record's first sample, ten before the trigger
    settings.Depth = 100;
    settings.Running = true;
    settings.NumAcq = 4;
    auto* average = new VTChannel(diff, doc, &settings);
    ASSERT_TRUE(doc->AddChannel(average, VTSystem::kNoView));
    ASSERT_NE(dynamic_cast<VTProducerConsumer*>(diff->GetBuffer()), nullptr);
    ASSERT_NE(dynamic_cast<VTProducerConsumer*>(average->GetBuffer()), nullptr);
    display->AddTrace(diff, true);
    display->AddTrace(average, true);

    // Several cycles: each asks both stages for a new key and waits for their done events.
    // The file sources never change, so after their first passes the stages compute nothing
    // new, yet answer every cycle.
    auto* mathStage = dynamic_cast<VTProducerConsumer*>(diff->GetBuffer());
    auto* averageStage = dynamic_cast<VTProducerConsumer*>(average->GetBuffer());
    ASSERT_TRUE(pumpUntil([&] {
        return mathStage->ProducedEvent().isSet() && averageStage->ProducedEvent().isSet() &&
               display->redraws.load() >= 3;
    }));
    pumpUntil([] { return false; }, 300); // the first passes are over
    const uint64_t mathPasses = mathStage->ComputedPasses();
    const uint64_t averagePasses = averageStage->ComputedPasses();
    const uint64_t cycles = doc->CycleCounter();
    ASSERT_TRUE(pumpUntil([&] { return doc->CycleCounter() >= cycles + 5; }));
    EXPECT_EQ(mathStage->ComputedPasses(), mathPasses);
    EXPECT_EQ(averageStage->ComputedPasses(), averagePasses);
    EXPECT_GE(diff->GetBuffer()->RequestedKey().record, int32_t(cycles));
    EXPECT_TRUE(mathStage->IsConsumerRunning());
    EXPECT_TRUE(averageStage->IsConsumerRunning());
    EXPECT_EQ(doc->RegisteredStageCount(), 2u);
    // Read under the stages' shared locks, as a trace reads.
    ASSERT_TRUE(diff->RefreshFromBuffer(kLockShared));
    ASSERT_TRUE(average->RefreshFromBuffer(kLockShared));
    // Positions count from the record's first sample. The written files have reversed
    // polarity (a negative resolution) and the difference twice the range of its sources:
    // its codes are -(3i - i) / 2.
    for (int64_t i : {0, 1, 42, 99}) {
        EXPECT_EQ(sampleOf(diff, i), int32_t(-i)) << i;
        // One acquisition so far, over the whole record: the running average equals it.
        EXPECT_EQ(sampleOf(average, i), int32_t(-i)) << i;
    }
    diff->Unlock(kLockShared);
    average->Unlock(kLockShared);
    closeAll(doc);
}

TEST_F(ChainInSystem, DeletingTheSourceOfTwoRunningMathChannelsRemovesAllThree) {
    VTSystem* doc = openSystem();
    TestDisplay* display = view(doc);
    VTChannel* source = fileChannel(doc, "src.sig", 2, [](LONGLONG i) { return int32_t(i); });
    ASSERT_TRUE(doc->AddChannel(source, VTSystem::kNoView));
    auto* sum = new VTChannel(source, doc, 1, source);
    auto* diff = new VTChannel(source, doc, 2, source);
    ASSERT_TRUE(doc->AddChannel(sum, VTSystem::kNoView));
    ASSERT_TRUE(doc->AddChannel(diff, VTSystem::kNoView));
    display->AddTrace(sum, true);
    display->AddTrace(diff, true);
    ASSERT_TRUE(pumpUntil([&] { return display->redraws.load() >= 3; }));

    doc->SetCurrentChannel(source);
    answering_->answers = {"Yes"};
    const auto start = std::chrono::steady_clock::now();
    doc->OnDeleteChannel();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Some channels use the channel  Ch 02 as the source.\nRemove all "
                                 "depended Channels from the System ?");
    EXPECT_EQ(doc->GetChannelCount(), 0u);
    EXPECT_EQ(doc->VisibleTraceCount(), 0u);
    // The system goes on cycling without them.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(doc->RegisteredStageCount(), 0u);
}

} // namespace
