// One emulated system on its own: configuration store, transfers and the acquisition thread.
#include "boards/userspace/qxdemo/demo_trigger.h"
#include "boards/userspace/qxdemo/tests/config_builder.h"
#include "boards/userspace/qxdemo/tests/fixture.h"
#include "platform/sync/waitable.h"
#include "platform/system/clock.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace zarn::qxdemo {
namespace {

using namespace std::chrono_literals;
using test::BoardXml;
using test::SystemsXml;

const char* SectionOf(uint32_t bits) {
    return bits == 8 ? "Eight" : bits == 12 ? "Twelve" : bits == 14 ? "Fourteen" : "Sixteen";
}

// A system with one noise-free 1 MHz sine channel of +-1 V and a second one of +-0.5 V.
std::unique_ptr<CDemoSystem> SineSystem(uint32_t bits = 16) {
    const std::string section = SectionOf(bits);
    return test::MakeSystem(
        SystemsXml("<" + section + ">" +
                   BoardXml("B", 2,
                            "<Chan01 Type=\"sine\" Amplitude=\"2000\" Noise=\"0\"/>"
                            "<Chan02 Type=\"sine\" Amplitude=\"1000\" Noise=\"0\"/>",
                            "_100000000=\"3\" _4000000=\"3\"") +
                   "</" + section + ">"));
}

QXACQUISITIONCONFIG Acquisition(CDemoSystem& system) {
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    EXPECT_EQ(system.GetParams(6, &acq), 1);
    return acq;
}

void SetAcquisition(CDemoSystem& system, const QXACQUISITIONCONFIG& acq) {
    QXACQUISITIONCONFIG copy = acq;
    ASSERT_EQ(system.SetParams(6, &copy), 1);
}

QXTRANSFERREQUEST Request(uint16_t channel, int64_t start, int64_t length, void* buffer,
                          uint32_t segment = 1, uint32_t mode = 0) {
    QXTRANSFERREQUEST request{};
    request.Channel = channel;
    request.Mode = mode;
    request.Segment = segment;
    request.StartAddress = start;
    request.Length = length;
    request.Buffer = buffer;
    return request;
}

TEST(SystemConfig, DefaultsAndRecordRoundTrips) {
    auto system = SineSystem();
    const QXACQUISITIONCONFIG acq = Acquisition(*system);
    EXPECT_EQ(acq.Mode, 2u);
    EXPECT_EQ(acq.SampleRate, 100000000);
    EXPECT_EQ(acq.Depth, 8192);
    EXPECT_EQ(acq.SegmentSize, 8192);
    EXPECT_EQ(acq.SampleResolution, -32768);
    EXPECT_EQ(acq.SampleOffset, -1);
    EXPECT_EQ(acq.TriggerTimeout, -1);

    // Set takes one channel record, get takes a table.
    QXCHANNELCONFIG channel{32, 2, 2, 400, 1000000, 7, -50, 9};
    ASSERT_EQ(system->SetParams(4, &channel), 1);
    test::Config table(1, 0);
    table.Channel(1)->ChannelIndex = 2;
    ASSERT_EQ(system->GetParams(4, table.Table()), 1);
    EXPECT_EQ(std::memcmp(table.Channel(1), &channel, sizeof channel), 0);

    // A short record replaces only its leading part.
    QXACQUISITIONCONFIG part = acq;
    part.Size = 56;
    part.SampleRate = 4000000;
    part.SegmentSize = 1000; // beyond the 56 bytes
    ASSERT_EQ(system->SetParams(6, &part), 1);
    QXACQUISITIONCONFIG after = Acquisition(*system);
    EXPECT_EQ(after.SampleRate, 4000000);
    EXPECT_EQ(after.SegmentSize, 8192);

    struct Row {
        uint32_t id;
        int32_t answer;
    };
    uint8_t scratch[600]{};
    for (const Row& row : {Row{2, -47}, Row{202, -47}, Row{8, -45}, Row{29, 1}, Row{7, -47}}) {
        EXPECT_EQ(system->GetParams(row.id, scratch), row.answer) << "get " << row.id;
    }
    EXPECT_EQ(system->SetParams(34, scratch), -7);
    EXPECT_EQ(system->SetParams(71, scratch), -47);
    EXPECT_EQ(system->GetParams(6, nullptr), -22);
    QXACQUISITIONCONFIG zero{};
    EXPECT_EQ(system->SetParams(6, &zero), -11);
    QXCHANNELCONFIG badChannel{32, 3, 1, 2000, 50, 0, 0, 0};
    EXPECT_EQ(system->SetParams(4, &badChannel), -23);
}

TEST(SystemConfig, SegmentCountIsBoundedBeforeTheListIsSized) {
    auto system = SineSystem();
    QXACQUISITIONCONFIG acq = Acquisition(*system);
    acq.SegmentCount = 0xFFFFFFFF;
    EXPECT_EQ(system->SetParams(6, &acq), -54);
    EXPECT_EQ(system->TriggerTimes().size(), 1u);
    acq.SegmentCount = 256;
    EXPECT_EQ(system->SetParams(6, &acq), 1);
    EXPECT_EQ(system->TriggerTimes().size(), 256u);
}

TEST(Transfer, ClippingToTheRecord) {
    auto system = SineSystem();
    QXACQUISITIONCONFIG acq = Acquisition(*system);
    acq.Depth = 1000;
    acq.SegmentSize = 1000;
    SetAcquisition(*system, acq);
    struct Row {
        int64_t start, length, actualStart, actualLength;
    };
    for (const Row& row : {Row{-1000, 10, 0, 10}, Row{0, 0, 0, 1}, Row{900, 500, 900, 100},
                           Row{5000, 10, 1000, 1}, Row{0, 1 << 30, 0, 1000}}) {
        QXTRANSFERRESULT result{};
        ASSERT_EQ(system->TransferData(Request(1, row.start, row.length, nullptr), &result), 1);
        EXPECT_EQ(result.ActualStart, row.actualStart) << row.start << "," << row.length;
        EXPECT_EQ(result.ActualLength, row.actualLength) << row.start << "," << row.length;
    }
    // A pre-trigger part and a hold-off.
    acq.SegmentSize = 1200;
    acq.TriggerHoldoff = 100;
    SetAcquisition(*system, acq);
    QXTRANSFERRESULT result{};
    ASSERT_EQ(system->TransferData(Request(1, -1000, 2000, nullptr), &result), 1);
    EXPECT_EQ(result.ActualStart, -100);
    EXPECT_EQ(result.ActualLength, 1100);
}

TEST(Transfer, RefusalsSetTheRequestEvent) {
    auto system = SineSystem();
    int16_t buffer[8]{};
    struct Row {
        QXTRANSFERREQUEST request;
        int32_t answer;
    };
    const Row rows[] = {
        {Request(1, 0, 8, buffer, 0), -53},    {Request(1, 0, 8, buffer, 2), -53},
        {Request(0, 0, 8, buffer), -23},       {Request(3, 0, 8, buffer), -23},
        {Request(1, 0, 8, buffer, 1, 1), -58}, {Request(1, 0, 8, nullptr, 1, 1), 1},
        {Request(1, 0, 1 << 20, buffer), -26},
    };
    for (const Row& row : rows) {
        sync::Event refused(true, false);
        QXTRANSFERREQUEST request = row.request;
        request.Event = &refused;
        QXTRANSFERRESULT result{};
        EXPECT_EQ(system->TransferData(request, &result), row.answer);
        EXPECT_EQ(refused.isSet(), row.answer < 0);
    }
    EXPECT_EQ(system->TransferData(Request(1, 0, 8, buffer), nullptr), -22);
}

TEST(Transfer, CodesByWidth) {
    // Samples at 0, a quarter, half and three quarters of the 1 MHz period (4 MS/s).
    struct Row {
        uint32_t bits;
        int32_t zero, top, bottom;
    };
    // 12 and 14 bits are left-aligned with the low bits cleared; 8 bits run downwards.
    for (const Row& row : {Row{8, 127, 0, 254}, Row{12, -16, 32736, -32768},
                           Row{14, -4, 32760, -32768}, Row{16, -1, 32766, -32768}}) {
        auto system = SineSystem(row.bits);
        QXACQUISITIONCONFIG acq = Acquisition(*system);
        acq.SampleRate = 4000000;
        SetAcquisition(*system, acq);
        uint8_t buffer[8]{};
        QXTRANSFERRESULT result{};
        ASSERT_EQ(system->TransferData(Request(1, 0, 4, buffer), &result), 1);
        auto code = [&](int i) {
            if (row.bits == 8)
                return int32_t{buffer[i]};
            return int32_t{static_cast<int16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8)};
        };
        EXPECT_EQ(code(0), row.zero) << row.bits;
        EXPECT_EQ(code(1), row.top) << row.bits;
        EXPECT_EQ(code(3), row.bottom) << row.bits;
    }
}

TEST(Transfer, ImpedanceOffsetAndClipping) {
    auto system = SineSystem();
    QXACQUISITIONCONFIG acq = Acquisition(*system);
    acq.SampleRate = 4000000;
    SetAcquisition(*system, acq);
    auto top = [&](uint32_t impedance, int32_t offset) {
        QXCHANNELCONFIG channel{32, 2, 1, 2000, impedance, 0, offset, 0};
        EXPECT_EQ(system->SetParams(4, &channel), 1);
        int16_t buffer[2]{};
        QXTRANSFERRESULT result{};
        EXPECT_EQ(system->TransferData(Request(2, 0, 2, buffer), &result), 1);
        return buffer[1];
    };
    EXPECT_EQ(top(50, 0), 16382);         // 0.5 V of +-1 V
    EXPECT_EQ(top(1000000, 0), 32764);    // 0.99995 V: nearly twice at 1 MOhm
    EXPECT_EQ(top(50, 600), -3277);       // 0.1 V below the 0.6 V offset
    EXPECT_EQ(top(1000000, -600), 32766); // clipped at the top of the -1.6 .. 0.4 V window
}

TEST(Transfer, SameRecordGivesTheSameNoise) {
    auto system = test::MakeSystem(SystemsXml(
        "<Sixteen>" + BoardXml("B", 1, "<Chan01 Type=\"sine\" Noise=\"20\"/>") + "</Sixteen>"));
    std::vector<int16_t> first(256), second(256);
    QXTRANSFERRESULT result{};
    ASSERT_EQ(system->TransferData(Request(1, 0, 256, first.data()), &result), 1);
    ASSERT_EQ(system->TransferData(Request(1, 0, 256, second.data()), &result), 1);
    EXPECT_EQ(first, second);
}

TEST(Transfer, TimeStamps) {
    auto system = SineSystem();
    QXACQUISITIONCONFIG acq = Acquisition(*system);
    acq.SegmentCount = 4;
    acq.TimeStampConfig = 1;
    SetAcquisition(*system, acq);
    int64_t stamps[4] = {77, 77, 77, 77};
    QXTRANSFERRESULT result{};
    ASSERT_EQ(system->TransferData(Request(1, 0, 4, stamps, 1, 2), &result), 1);
    EXPECT_EQ(stamps[0], 77); // below the first record asked for
    EXPECT_EQ(stamps[1], 0);
    EXPECT_EQ(stamps[3], 0);
    EXPECT_EQ(result.TickFrequencyLow, 133000000u);
    // Never past the trigger-time list.
    EXPECT_EQ(system->TransferData(Request(1, 0, 6, stamps, 1, 2), &result), -53);
}

// A negative rate steps the generators' time axis at its magnitude, and a record's samples
// follow the axis forwards from the trigger instant as at the positive rate.
TEST(Transfer, NegativeRateRunsForwards) {
    auto system = SineSystem();
    QXACQUISITIONCONFIG acq = Acquisition(*system);
    acq.SampleRate = -4000000; // samples at 0, a quarter and half the 1 MHz period
    SetAcquisition(*system, acq);
    int16_t buffer[3]{};
    QXTRANSFERRESULT result{};
    ASSERT_EQ(system->TransferData(Request(1, 0, 3, buffer), &result), 1);
    EXPECT_EQ(buffer[0], -1);
    EXPECT_EQ(buffer[1], 32766) << "the crest a quarter period after the instant";
}

// ---- acquisition

struct Events {
    sync::Event trigger{true, false};
    sync::Event end{true, false};
    void Register(CDemoSystem& system) {
        QXHANDLE t = &trigger, e = &end;
        ASSERT_EQ(system.RegisterEvent(0, &t), 1);
        ASSERT_EQ(system.RegisterEvent(1, &e), 1);
    }
    bool WaitEnd(uint32_t ms = 5000) {
        return sync::waitOne(end, ms).status == sync::WaitStatus::Signaled;
    }
};

// Commits a configuration changed by `change`.
void Commit(CDemoSystem& system, const std::function<void(test::Config&)>& change) {
    test::Config config(2, 3);
    ASSERT_EQ(system.GetParams(3, &config.system), 1);
    change(config);
    ASSERT_EQ(system.Do(1, &config.system), 1);
}

TEST(Acquisition, ExternalTriggerPlaysEveryRecordAtZero) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    Commit(*system, [](test::Config& c) {
        c.acq.SegmentCount = 3;
        c.Trigger(1)->Source = -1;
    });
    ASSERT_EQ(system->Do(2, nullptr), 1);
    ASSERT_TRUE(events.WaitEnd());
    EXPECT_TRUE(events.trigger.isSet());
    EXPECT_EQ(system->TriggerTimes(), (std::vector<double>{0.0, 0.0, 0.0}));
    uint32_t status = 9;
    EXPECT_EQ(system->GetStatus(&status), 0);
    EXPECT_EQ(status, 0u);
}

TEST(Acquisition, RisingLevelIsCrossedAfterArming) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    Commit(*system, [](test::Config& c) {
        c.Trigger(1)->Level = 50;
        c.acq.SegmentCount = 2;
    });
    ASSERT_EQ(system->Do(2, nullptr), 1);
    ASSERT_TRUE(events.WaitEnd());
    const double dt = 1e-8;
    for (double t : system->TriggerTimes()) {
        const double here = std::sin(2 * M_PI * 1e6 * t);
        const double before = std::sin(2 * M_PI * 1e6 * (t - dt));
        EXPECT_GT(here, 0.5) << t;
        EXPECT_LE(before, 0.5) << t;
    }
}

TEST(Acquisition, FallingLevelIsCrossedDownwards) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    Commit(*system, [](test::Config& c) {
        c.Trigger(1)->Condition = 0;
        c.Trigger(1)->Level = 50;
    });
    ASSERT_EQ(system->Do(2, nullptr), 1);
    ASSERT_TRUE(events.WaitEnd());
    const double t = system->TriggerTimes().at(0);
    EXPECT_LT(std::sin(2 * M_PI * 1e6 * t), 0.5);
    EXPECT_GE(std::sin(2 * M_PI * 1e6 * (t - 1e-8)), 0.5);
}

TEST(Acquisition, ForceAndTimeOutEndASearchThatNeverTriggers) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    Commit(*system, [](test::Config& c) { c.Trigger(1)->Level = 100; }); // never above the peak
    ASSERT_EQ(system->Do(2, nullptr), 1);
    EXPECT_FALSE(events.WaitEnd(200));
    ASSERT_EQ(system->Do(3, nullptr), 1);
    ASSERT_TRUE(events.WaitEnd());

    events.end.reset();
    Commit(*system, [](test::Config& c) {
        c.Trigger(1)->Level = 100;
        c.acq.TriggerTimeout = 100; // 10 us of signal
    });
    ASSERT_EQ(system->Do(2, nullptr), 1);
    ASSERT_TRUE(events.WaitEnd());
}

TEST(Acquisition, AbortEndsWithinOneRecord) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    Commit(*system, [](test::Config& c) {
        c.acq.SampleRate = 4000000; // 2 ms per record
        c.acq.SegmentCount = 256;
        c.Trigger(1)->Source = -1;
    });
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(system->Do(2, nullptr), 1);
    ASSERT_EQ(system->Do(4, nullptr), 1);
    EXPECT_TRUE(system->Idle());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(events.WaitEnd());
}

// An abort while idle is final too: when it returns the end event is set, and a start that
// follows plays its records instead of ending on the abort's leftovers.
TEST(Acquisition, AbortWhileIdleIsDoneWhenItReturns) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    Commit(*system, [](test::Config& c) {
        c.acq.SampleRate = 4000000; // 2 ms per record
        c.acq.SegmentCount = 10;
        c.Trigger(1)->Source = -1;
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(system->Do(4, nullptr), 1);
        ASSERT_TRUE(events.end.isSet()) << round;
        events.end.reset();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(system->Do(2, nullptr), 1);
        ASSERT_TRUE(events.WaitEnd());
        EXPECT_GE(std::chrono::steady_clock::now() - started, 15ms) << round;
        events.end.reset();
    }
}

TEST(Acquisition, NoRecordsEndsAtOnceAndZeroRateIsRefused) {
    Events events; // outlives the system that signals it
    auto system = SineSystem();
    events.Register(*system);
    QXACQUISITIONCONFIG acq = Acquisition(*system);
    acq.SegmentCount = 0;
    SetAcquisition(*system, acq);
    ASSERT_EQ(system->Do(2, nullptr), 1);
    ASSERT_TRUE(events.WaitEnd());

    acq.SampleRate = 0;
    SetAcquisition(*system, acq);
    EXPECT_EQ(system->Do(2, nullptr), -28);
    EXPECT_EQ(system->Do(7, nullptr), -7);
    EXPECT_EQ(system->Do(99, nullptr), -7);
    QXHANDLE none = nullptr;
    EXPECT_EQ(system->RegisterEvent(2, &none), -59);
}

// A client may free its events as soon as it has withdrawn them: the thread must be done
// with a handle once the registration that replaced it has returned.
TEST(Acquisition, WithdrawnEventsAreNotTouchedAgain) {
    auto system = SineSystem();
    Commit(*system, [](test::Config& c) { c.Trigger(1)->Source = -1; }); // no pause, no search
    for (int round = 0; round < 50; ++round) {
        auto trigger = std::make_unique<sync::Event>(true, false);
        auto end = std::make_unique<sync::Event>(true, false);
        QXHANDLE t = trigger.get(), e = end.get();
        ASSERT_EQ(system->RegisterEvent(0, &t), 1);
        ASSERT_EQ(system->RegisterEvent(1, &e), 1);
        ASSERT_EQ(system->Do(2, nullptr), 1);
        ASSERT_EQ(sync::waitOne(*end, 5000).status, sync::WaitStatus::Signaled);
        QXHANDLE none = nullptr;
        ASSERT_EQ(system->RegisterEvent(0, &none), 1);
        ASSERT_EQ(system->RegisterEvent(1, &none), 1);
        trigger.reset();
        end.reset();
    }
}

TEST(Acquisition, CleanUpWhileRunningJoinsTheThread) {
    auto system = SineSystem();
    Commit(*system, [](test::Config& c) { c.Trigger(1)->Level = 100; });
    ASSERT_EQ(system->Do(2, nullptr), 1);
    std::this_thread::sleep_for(20ms);
    system.reset(); // the search is still running
}

// ---- the time axis of trigger instants and time stamps

// The tick count held at one value for a test, so the start instants drawn from it and the
// acquisition thread's seed are the same in every run.
struct HeldTick {
    explicit HeldTick(uint64_t ms) {
        sys::Tick::inject([ms] { return ms; });
    }
    ~HeldTick() { sys::Tick::inject({}); }
    HeldTick(const HeldTick&) = delete;
    HeldTick& operator=(const HeldTick&) = delete;
};

// Start instants are random points of the first 100 s, jittered by up to 0.25 s either way,
// but never before the axis begins: also not while the tick is in the first quarter second
// of its 100-second period.
TEST(TimeAxis, StartInstantsLieOnTheAxis) {
    struct Row {
        uint64_t tick;
        double base;
    };
    for (const Row& row : {Row{0, 0.0}, Row{7 * 100000 + 120, 0.12}, Row{0xFFFFFFFFull, 67.295},
                           Row{99999, 99.999}}) {
        HeldTick held(row.tick);
        sys::msvcSrand(1);
        for (int draw = 0; draw < 2000; ++draw) {
            const double s = CDemoTrigger::RandomStartInstant();
            ASSERT_GE(s, 0.0) << row.tick << " draw " << draw;
            ASSERT_LE(s, 100.25) << row.tick << " draw " << draw;
            ASSERT_LE(std::abs(s - row.base), 0.25) << row.tick << " draw " << draw;
        }
    }
}

// The search begins at the start instant plus the hold-off, never before the axis: not for a
// start before it, not for a negative hold-off that was committed without validation.
TEST(TimeAxis, SearchNeverFindsAnInstantBeforeTheAxis) {
    struct Row {
        double start;
        int64_t holdoff;
        double from; // where the search begins, at 100 MS/s
    };
    for (const Row& row :
         {Row{-0.2, 0, 0.0}, Row{-1e-9, 96, 96e-8 - 1e-9}, Row{0.1, -200000000, 0.1}}) {
        CSineWave sine("Sixteen\\B\\Chan01"); // 1 MHz, noise-free until refilled
        QXACQUISITIONCONFIG acq{};
        acq.TriggerHoldoff = row.holdoff;
        QXTRIGGERCONFIG first{};
        first.Source = 1;
        first.Condition = 1;
        CDemoTrigger trigger(10);
        trigger.SetUp(acq, {QXCHANNELCONFIG{32, 1, 1, 2000, 50, 0, 0, 0}}, first, 1);
        sync::Event abort(true, false), force(false, false);
        const double t = trigger.Search(&sine, abort, force, 1.0, row.start);
        EXPECT_GE(t, row.from) << row.start << " " << row.holdoff;
        EXPECT_LT(t, row.from + 2e-6) << "the first rise through 0 V from there";
        EXPECT_GT(sine.ValueAt(t), 0.0);
    }
}

// What a multi-record capture hands a client: every record's trigger instant on the axis, and
// time stamps (the instants summed, counted at the tick clock) that rise from record to record,
// however the instants' start was drawn and whatever the committed hold-off and rate.
TEST(TimeAxis, TimeStampsOfSuccessiveRecordsRise) {
    struct Row {
        const char* what;
        int64_t holdoff;
        int64_t rate;
        uint32_t stampConfig;
        uint32_t tickFrequency;
    };
    constexpr uint32_t kRecords = 8;
    for (const Row& row : {
             Row{"starts drawn in the first quarter second", 96, 100000000, 1, 133000000},
             Row{"a negative hold-off", -200000000, 100000000, 1, 133000000},
             Row{"a negative rate as the tick clock", 96, -100000000, 0, 100000000},
         }) {
        SCOPED_TRACE(row.what);
        HeldTick held(7 * 100000); // the first millisecond of a 100-second period
        Events events;             // outlives the system that signals it
        auto system = SineSystem();
        events.Register(*system);
        Commit(*system, [&row](test::Config& c) {
            c.acq.SegmentCount = kRecords;
            c.acq.TriggerHoldoff = row.holdoff;
            c.acq.SampleRate = row.rate;
            c.acq.TimeStampConfig = row.stampConfig;
            c.Trigger(1)->Source = 1;
            c.Trigger(1)->Condition = 1;
            c.Trigger(1)->Level = 0;
        });
        ASSERT_EQ(system->Do(2, nullptr), 1);
        ASSERT_TRUE(events.WaitEnd());
        const std::vector<double> instants = system->TriggerTimes();
        ASSERT_EQ(instants.size(), kRecords);
        for (double t : instants)
            EXPECT_GT(t, 0.0);

        int64_t stamps[kRecords + 1]{};
        QXTRANSFERRESULT result{};
        ASSERT_EQ(system->TransferData(Request(1, 1, kRecords + 1, stamps, 1, 2), &result), 1);
        EXPECT_EQ(result.TickFrequencyLow, row.tickFrequency);
        for (uint32_t j = 1; j <= kRecords; ++j)
            EXPECT_GT(stamps[j], stamps[j - 1]) << "record " << j;
    }
}

} // namespace
} // namespace zarn::qxdemo
