// The library over the real acquisition API: the resource-manager service runs as a child of
// the test, with its own registry, namespace and port, over the two emulated systems of
// data/Zarn_VS.xml; this process locks them through libQxSsm.so and asks the library.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/system/module.h"
#include "platform/system/page_alloc.h"
#include "platform/testsupport/test_environment.h"
#include "scope/qxzarnex/qxzarnex.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The acquisition API, loaded only once the service runs (the dispatcher it brings must not
// be in this process before the service's).
struct Api {
    zarn::sys::Module module;
    QxInitializeFn* initialize = nullptr;
    QxGetSystemFn* getSystem = nullptr;
    QxFreeSystemFn* freeSystem = nullptr;
    QxGetFn* get = nullptr;

    bool load() {
        module =
            zarn::sys::Module::load("QxSsm.dll", reinterpret_cast<const void*>(&ZarnPageAlloc));
        initialize = module.entry<QxInitializeFn*>("QxInitialize");
        getSystem = module.entry<QxGetSystemFn*>("QxGetSystem");
        freeSystem = module.entry<QxFreeSystemFn*>("QxFreeSystem");
        get = module.entry<QxGetFn*>("QxGet");
        return initialize && getSystem && freeSystem && get;
    }
};
Api& api() {
    static Api instance;
    return instance;
}

// What a builder must leave as it found: the pending acquisition and channel 1.
struct Pending {
    QXACQUISITIONCONFIG acquisition{};
    QXCHANNELCONFIG channel{};

    static Pending of(uint32_t system) {
        Pending p;
        p.acquisition.Size = sizeof p.acquisition;
        p.channel.Size = sizeof p.channel;
        p.channel.ChannelIndex = 1;
        EXPECT_GE(api().get(system, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &p.acquisition), 0);
        EXPECT_GE(api().get(system, QX_GET_CHANNEL, QX_CONFIG_PENDING, &p.channel), 0);
        return p;
    }
    bool operator==(const Pending& o) const {
        return std::memcmp(&acquisition, &o.acquisition, sizeof acquisition) == 0 &&
               std::memcmp(&channel, &o.channel, sizeof channel) == 0;
    }
};

class QxZarnExOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ASSERT_TRUE(
            zarn::test::ServiceUnderTest::configure(fs::path(QXZARNEX_TEST_DATA) / "Zarn_VS.xml",
                                                    fs::path(QXZARNEX_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        ASSERT_TRUE(api().load()) << api().module.error();
        ASSERT_EQ(api().initialize(), 2);
    }

    void TearDown() override {
        for (uint32_t system : held_)
            api().freeSystem(system);
        service_.stop();
    }

    uint32_t lock(uint32_t sampleBits) {
        uint32_t system = 0;
        EXPECT_GE(api().getSystem(&system, 0, 0, sampleBits, 0), 0);
        held_.push_back(system);
        return system;
    }

    zarn::test::ServiceUnderTest service_;
    std::vector<uint32_t> held_;
};

TEST_F(QxZarnExOverTheService, TablesMatchTheFileAndLeaveThePendingConfigurationAsItWas) {
    const uint32_t system = lock(16);
    ASSERT_NE(system, 0u);
    EXPECT_EQ(GetAvailableModes(system), 3);
    const Pending before = Pending::of(system);

    // No external clock on an emulated system: no "ExtClk" row.
    std::vector<_SampleRateTable> rates = {{1, 0, nullptr}, {2, 0, nullptr}, {4, 0, nullptr}};
    ASSERT_EQ(GetSRTable(system, rates, 1), 1);
    EXPECT_EQ(rates[0].Count, 2u);
    EXPECT_EQ(rates[1].Count, 2u);
    EXPECT_EQ(rates[2].Count, 0u); // a mode the two-channel system refuses
    EXPECT_TRUE(Pending::of(system) == before);
    for (_SampleRateTable& t : rates)
        t.Entries = static_cast<_SampleRateEntry*>(ZarnPageAlloc(t.Count * 40ull));
    ASSERT_EQ(GetSRTable(system, rates, 0), 1);
    EXPECT_EQ(rates[0].Entries[0].Rate, 200'000'000);
    EXPECT_EQ(rates[0].Entries[1].Rate, 100'000'000);
    EXPECT_STREQ(rates[0].Entries[1].Text, "100 MS/s");
    EXPECT_EQ(rates[1].Entries[1].Rate, 50'000'000);
    EXPECT_TRUE(Pending::of(system) == before);

    std::vector<_InputRangeTable> ranges = {{1, 0, nullptr}};
    ASSERT_EQ(GetRangeTable(system, ranges, 1), 1);
    ASSERT_EQ(ranges[0].Count, 3u);
    EXPECT_TRUE(Pending::of(system) == before);
    ranges[0].Entries = static_cast<_InputRangeEntry*>(ZarnPageAlloc(3 * 40));
    ASSERT_EQ(GetRangeTable(system, ranges, 0), 1);
    // 5000 mV at both impedances, 1000 at 1 MOhm only, 200 at 50 Ohm only; DC and AC; no
    // differential input.
    const _InputRangeEntry* e = ranges[0].Entries;
    EXPECT_EQ(e[0].Range, 5000u);
    EXPECT_EQ(e[0].Mask, 0x00FFu);
    EXPECT_EQ(e[1].Range, 1000u);
    EXPECT_EQ(e[1].Mask, 0x000Fu);
    EXPECT_EQ(e[2].Range, 200u);
    EXPECT_EQ(e[2].Mask, 0x00F0u);
    EXPECT_TRUE(Pending::of(system) == before);

    // The emulated driver has no skip-count answer: the caller's values stay.
    std::vector<_SkipCountTable> skips = {{1, 11}, {2, 12}};
    ASSERT_EQ(GetSkipCountTable(system, skips), 1);
    EXPECT_EQ(skips[0].SkipCount, 11u);
    EXPECT_EQ(skips[1].SkipCount, 12u);
    EXPECT_TRUE(Pending::of(system) == before);

    for (_SampleRateTable& t : rates)
        if (t.Entries != nullptr)
            ZarnPageFree(t.Entries);
    ZarnPageFree(ranges[0].Entries);
}

TEST_F(QxZarnExOverTheService, ExternalTriggerAndTheFallbacksOfRefusedQueries) {
    const uint32_t system = lock(16);
    ASSERT_NE(system, 0u);
    EXPECT_EQ(GetExtTrigCapsEx(system), 0x1F);
    EXPECT_FALSE(IsHighZAvailable(system)); // 50 Ohm and 1 MOhm only
    EXPECT_EQ(IsDirectAdcAvailable(system), 0);
    EXPECT_EQ(GetDirectAdcRange(system, nullptr), 0u);
    EXPECT_EQ(GetMaxGroupNumEx(system), 256u);
    EXPECT_EQ(GetTriggerResEx(system), 64);
    EXPECT_EQ(GetTriggerType(system), TRIGGER_TYPE_SIMPLE);
    EXPECT_EQ(GetTriggerEnginesPerChannel(system), 1u);
    EXPECT_EQ(IsReferenceClockAvailable(system), 0);
    EXPECT_EQ(IsFlipClockAvailable(system), 0);
    // Queries the emulated driver refuses show their fallbacks.
    EXPECT_FALSE(IsExtClkAvailableEx(system));
    EXPECT_EQ(GetMinExtRateEx(system), 1'000'000);
    int64_t rate = 50'000'000;
    EXPECT_EQ(CheckExtRateLimitEx(system, &rate), 0);
    EXPECT_EQ(rate, 40'000'000);
    EXPECT_EQ(IsChannelFilterAvailable(system), 0);
    float low = 1, high = 1;
    EXPECT_FALSE(IsChannelOffsetAvailable(system, &low, &high));
    EXPECT_FALSE(IsUnipolar(system));
    EXPECT_EQ(IsMultipleRecordAvailable(system, 0x804), 1);
}

TEST_F(QxZarnExOverTheService, TheDirectAdcRangeOfTheFile) {
    const uint32_t system = lock(12);
    ASSERT_NE(system, 0u);
    EXPECT_EQ(GetAvailableModes(system), 7);
    EXPECT_EQ(IsDirectAdcAvailable(system), 1);
    char text[32] = {};
    EXPECT_EQ(GetDirectAdcRange(system, text), 500u);
    EXPECT_STRNE(text, "");
    const Pending before = Pending::of(system);
    std::vector<_SampleRateTable> rates = {{1, 0, nullptr}, {4, 0, nullptr}};
    ASSERT_EQ(GetSRTable(system, rates, 1), 1);
    EXPECT_EQ(rates[0].Count, 3u);
    EXPECT_EQ(rates[1].Count, 3u);
    EXPECT_TRUE(Pending::of(system) == before);
}

} // namespace
