// The driver as callers see it: loaded directly, and through the dispatcher with the
// repository's default configuration (one system of each sample width).
#include "boards/userspace/qxdemo/shared_layout.h"
#include "boards/userspace/qxdemo/tests/config_builder.h"
#include "boards/userspace/qxdemo/tests/driver_api.h"
#include "boards/userspace/qxdemo/tests/fixture.h"
#include "middle/qxshared/shared_section.h"
#include "platform/sync/waitable.h"
#include "platform/testsupport/test_environment.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace zarn::qxdemo {
namespace {

using test::DriverApi;

uint32_t AttachCount() {
    auto section = qxshared::SharedSection::openOrCreate(
        kSharedSectionName, sizeof(QxDemoShared), qxshared::SectionOptions{.forceLocal = true});
    return section.valid() ? section.as<QxDemoShared>()->attachCount : 0;
}

TEST(DirectDriver, EntriesBeforeAndWithoutSystems) {
    test::WriteSystemsFile(test::SystemsXml(""));
    DriverApi api("QxDemo.dll");
    ASSERT_TRUE(api.loaded());
    EXPECT_EQ(AttachCount(), 1u);
    EXPECT_EQ(api.QxDrvOpenSystemForRm(12345), 1);
    EXPECT_EQ(api.QxDrvRegisterStreamingBuffers(), 1);
    EXPECT_EQ(api.QxDrvCfgAuxIo(0x123401), -45);
    EXPECT_EQ(api.QxDrvGetAcquisitionSystemCount(0, nullptr), -22);
    uint16_t count = 9;
    EXPECT_EQ(api.QxDrvGetAcquisitionSystemCount(0, &count), 1);
    EXPECT_EQ(count, 0);
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    EXPECT_EQ(api.QxDrvGetAcquisitionSystemInfo(0x123401, &info), 0); // unusable, not an error
    // Dropping the library takes its attach away.
    api.module.unload();
    EXPECT_EQ(AttachCount(), 0u);
}

TEST(DirectDriver, InformationEntries) {
    test::UseDefaultConfiguration();
    DriverApi api("QxDemo.dll");
    ASSERT_TRUE(api.loaded());
    const auto handles = api.CountAndBind();
    ASSERT_EQ(handles, (std::vector<uint32_t>{0x123401, 0x123402, 0x123403, 0x123404}));

    unsigned char record[100];
    std::memset(record, 0xEE, sizeof record);
    auto* info = reinterpret_cast<QXSYSTEMINFO*>(record);
    info->Size = 40;
    ASSERT_EQ(api.QxDrvGetAcquisitionSystemInfo(0x123404, info), 1);
    EXPECT_EQ(info->SampleBits, 16u);
    EXPECT_EQ(record[40], 0xEE); // only the leading part
    info->Size = 100;
    EXPECT_EQ(api.QxDrvGetAcquisitionSystemInfo(0x123404, info), -11);
    EXPECT_EQ(record[99], 0);
    EXPECT_EQ(api.QxDrvGetAcquisitionSystemInfo(0x999, info), -6);

    std::vector<unsigned char> boards(qxBoardsInfoSize(2));
    auto* boardsInfo = reinterpret_cast<QXBOARDSINFO*>(boards.data());
    boardsInfo->BoardCount = 2;
    EXPECT_EQ(api.QxDrvGetBoardsInfo(0x999, boardsInfo), -68);
    boardsInfo->BoardCount = 0;
    EXPECT_EQ(api.QxDrvGetBoardsInfo(0x123401, boardsInfo), 1);
    boardsInfo->BoardCount = 1;
    qxBoardsInfoEntry(boardsInfo, 0)->Size = 76;
    qxBoardsInfoEntry(boardsInfo, 0)->BoardIndex = 2;
    EXPECT_EQ(api.QxDrvGetBoardsInfo(0x123401, boardsInfo), -68);
    qxBoardsInfoEntry(boardsInfo, 0)->Size = 76;
    qxBoardsInfoEntry(boardsInfo, 0)->BoardIndex = 1;
    ASSERT_EQ(api.QxDrvGetBoardsInfo(0x123402, boardsInfo), 1);
    EXPECT_STREQ(qxBoardsInfoEntry(boardsInfo, 0)->SerialNumber, "v1200001");

    // Version and firmware records answer before the system is set up; other ids do not.
    QXVERSIONINFO version{};
    version.Size = sizeof version;
    ASSERT_EQ(api.QxDrvGetParams(0x123401, 40, &version), 1);
    EXPECT_EQ(version.BaseBoardFpga, 0x400000u);
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    EXPECT_EQ(api.QxDrvGetParams(0x123401, 6, &acq), -6);
    EXPECT_EQ(api.QxDrvAcquisitionSystemInit(0x999, 1), -6);
    ASSERT_EQ(api.QxDrvAcquisitionSystemInit(0x123401, 1), 1);
    EXPECT_EQ(api.QxDrvGetParams(0x123401, 6, &acq), 1);
    // Clean-up keeps the system; the entries go on working.
    EXPECT_EQ(api.QxDrvAcquisitionSystemCleanup(0x123401), 1);
    EXPECT_EQ(api.QxDrvGetParams(0x123401, 6, &acq), 1);
}

// A process that dies while it holds the section's lock leaves it taken for every other
// process, so unloading holds it only for the attach count: the systems are ended first,
// even while another process has the lock.
TEST(DirectDriver, UnloadEndsTheSystemsBeforeTakingTheSectionLock) {
    test::UseDefaultConfiguration();
    sync::Event end(true, false); // outlives the library that signals it
    DriverApi api("QxDemo.dll");
    ASSERT_TRUE(api.loaded());
    const auto handles = api.CountAndBind();
    ASSERT_FALSE(handles.empty());
    const uint32_t h = handles.back(); // the 16-bit system, four channels
    ASSERT_EQ(api.QxDrvAcquisitionSystemInit(h, 1), 1);
    QXHANDLE e = &end;
    ASSERT_EQ(api.QxDrvRegisterEventHandle(h, 1, &e), 1);
    test::Config config(4, 5);
    ASSERT_EQ(api.QxDrvGetParams(h, 3, &config.system), 1);
    config.Trigger(1)->Level = 100; // above the sine's peak: runs until it is ended
    ASSERT_EQ(api.QxDrvDo(h, 1, &config.system), 1);
    ASSERT_EQ(api.QxDrvDo(h, 2, nullptr), 1);
    ASSERT_NE(sync::waitOne(end, 100).status, sync::WaitStatus::Signaled);

    auto section = qxshared::SharedSection::openOrCreate(
        kSharedSectionName, sizeof(QxDemoShared), qxshared::SectionOptions{.forceLocal = true});
    ASSERT_TRUE(section.valid());
    std::atomic_ref<uint32_t> lock(section.as<QxDemoShared>()->spinLock);
    lock.store(1); // as another process in the middle of its load
    std::thread unload([&] { api.module.unload(); });
    // Generous: on a starved machine the end can take seconds; a pass returns at once.
    const bool ended = sync::waitOne(end, 20000).status == sync::WaitStatus::Signaled;
    lock.store(0);
    unload.join();
    EXPECT_TRUE(ended) << "the acquisition is ended before the unload waits for the lock";
    EXPECT_EQ(AttachCount(), 0u);
}

// A system accepts the configuration it sets up itself, whatever channel ranges its file
// offers (their flags are also the couplings it accepts); a file that offers none (flag 4
// marks the external trigger's ranges) cannot.
TEST(DispatchedDefaults, ChannelInputFollowsTheOfferedRanges) {
    struct Row {
        const char* ranges;
        uint32_t range, impedance, coupling;
        int32_t validation;
    };
    const Row rows[] = {
        {"_2000=\"3\" _10000=\"1\"", 2000, 50, 1, 1},
        {"_10000=\"1\" _1000=\"3\"", 1000, 50, 1, 1},
        {"_2000=\"5\" _1000=\"3\" _400=\"2\"", 1000, 50, 1, 1},
        {"_10000=\"1\" _400=\"1\"", 10000, 1000000, 1, 1},
        // No range at 1 MOhm, so no coupling flag 1: the channels start AC coupled.
        {"_2000=\"2\" _400=\"2\"", 2000, 50, 2, 1},
        {"_1000=\"10\" _10000=\"5\"", 1000, 50, 2, 1},
        {"_2000=\"15\" _400=\"15\"", 2000, 50, 1, -41},
    };
    std::string boards;
    for (size_t i = 0; i < std::size(rows); ++i)
        boards += test::BoardXml("B" + std::to_string(i), 2,
                                 "<Chan01 Type=\"sine\"/><Chan02 Type=\"sine\"/>",
                                 "_100000000=\"3\"", rows[i].ranges);
    test::UseDefaultConfiguration();
    test::WriteSystemsFile(test::SystemsXml("<Sixteen>" + boards + "</Sixteen>"));
    DriverApi api("QxDisp.dll");
    ASSERT_TRUE(api.loaded());
    const auto handles = api.CountAndBind();
    ASSERT_EQ(handles.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const uint32_t h = handles[i];
        ASSERT_EQ(api.QxDrvAcquisitionSystemInit(h, 1), 1) << row.ranges;
        test::Config config(2, 3);
        ASSERT_EQ(api.QxDrvGetParams(h, 3, &config.system), 1) << row.ranges;
        for (uint32_t channel = 1; channel <= 2; ++channel) {
            EXPECT_EQ(config.Channel(channel)->InputRange, row.range) << row.ranges;
            EXPECT_EQ(config.Channel(channel)->Impedance, row.impedance) << row.ranges;
            EXPECT_EQ(config.Channel(channel)->Coupling, row.coupling) << row.ranges;
        }
        // What a commit through the acquisition API does: validate, then commit.
        EXPECT_EQ(api.QxDrvValidateParams(h, 3, 0, &config.system), row.validation) << row.ranges;
        if (row.validation == 1) {
            EXPECT_EQ(api.QxDrvDo(h, 1, &config.system), 1) << row.ranges;
        }
    }
}

class DispatchedDriver : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseDefaultConfiguration();
        api_ = std::make_unique<DriverApi>("QxDisp.dll");
        ASSERT_TRUE(api_->loaded());
        handles_ = api_->CountAndBind();
        ASSERT_EQ(handles_.size(), 4u);
        for (uint32_t h : handles_)
            ASSERT_EQ(api_->QxDrvAcquisitionSystemInit(h, 1), 1);
    }
    DriverApi& api() { return *api_; }
    uint32_t Handle(uint32_t bits) {
        for (uint32_t h : handles_) {
            QXSYSTEMINFO info{};
            info.Size = sizeof info;
            api().QxDrvGetAcquisitionSystemInfo(h, &info);
            if (info.SampleBits == bits)
                return h;
        }
        return 0;
    }
    // Reads the whole configuration, changes it and commits it.
    void Commit(uint32_t h, const std::function<void(test::Config&)>& change) {
        test::Config config(4, 5);
        ASSERT_EQ(api().QxDrvGetParams(h, 3, &config.system), 1);
        change(config);
        ASSERT_EQ(api().QxDrvSetParams(h, 3, &config.system), 1);
        ASSERT_EQ(api().QxDrvValidateParams(h, 3, 0, &config.system), 1);
        ASSERT_EQ(api().QxDrvDo(h, 1, &config.system), 1);
    }
    bool StartAndWait(uint32_t h, sync::Event& end, uint32_t ms = 5000) {
        EXPECT_EQ(api().QxDrvDo(h, 2, nullptr), 1);
        return sync::waitOne(end, ms).status == sync::WaitStatus::Signaled;
    }

    void TearDown() override { api_.reset(); }

    // The client's events outlive the libraries that signal them.
    sync::Event triggered_{true, false};
    sync::Event end_{true, false};
    std::unique_ptr<DriverApi> api_;
    std::vector<uint32_t> handles_;
};

TEST_F(DispatchedDriver, SystemsOfEachWidth) {
    struct Row {
        uint32_t bits, boardType;
        int32_t resolution, offset;
    };
    for (const Row& row : {Row{8, 0x801, 128, 127}, Row{12, 0x802, -32768, -16},
                           Row{14, 0x803, -32768, -4}, Row{16, 0x804, 32768, -1}}) {
        const uint32_t h = Handle(row.bits);
        ASSERT_NE(h, 0u) << row.bits;
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        ASSERT_EQ(api().QxDrvGetAcquisitionSystemInfo(h, &info), 1);
        EXPECT_EQ(info.Size, 88u);
        EXPECT_EQ(info.BoardType, row.boardType);
        EXPECT_EQ(info.SampleResolution, row.resolution);
        EXPECT_EQ(info.SampleOffset, row.offset);
    }
    // What the emulated driver does not offer, the dispatcher answers itself.
    EXPECT_EQ(api().QxDrvRegisterStreamingBuffers(), -45);
    EXPECT_EQ(api().QxDrvExpertCall(Handle(16), nullptr), -45);
}

TEST_F(DispatchedDriver, RecordsCapabilitiesAndValidation) {
    const uint32_t h = Handle(16);
    QXCHANNELCONFIG channel{32, 2, 1, 1000, 1000000, 0, 100, 0};
    ASSERT_EQ(api().QxDrvSetParams(h, 4, &channel), 1);
    QXTRIGGERCONFIG trigger{};
    trigger.Size = 48;
    trigger.TriggerIndex = 2;
    trigger.Source = 3;
    ASSERT_EQ(api().QxDrvSetParams(h, 5, &trigger), 1);
    test::Config config(4, 5);
    ASSERT_EQ(api().QxDrvGetParams(h, 3, &config.system), 1);
    EXPECT_EQ(config.Channel(2)->InputRange, 1000u);
    EXPECT_EQ(config.Trigger(2)->Source, 3);
    EXPECT_EQ(config.acq.SampleRate, 200000000);

    config.acq.SegmentSize = 1001;
    EXPECT_EQ(api().QxDrvValidateParams(h, 3, 0, &config.system), -31);
    EXPECT_EQ(api().QxDrvValidateParams(h, 3, 1, &config.system), 2);
    EXPECT_EQ(config.acq.SegmentSize, 1000);

    QXSAMPLERATEENTRY rates[8]{};
    uint32_t bytes = sizeof rates;
    ASSERT_EQ(api().QxDrvGetAcquisitionSystemCaps(h, 0x10000, nullptr, rates, &bytes), 1);
    EXPECT_STREQ(rates[0].Text, "200 MS/s");
    EXPECT_STREQ(rates[4].Text, "1 MS/s");
}

// A whole configuration laid out in one page of its own, so the page can be made read-only.
class ConfigPage {
public:
    ConfigPage(uint32_t channels, uint32_t triggers) {
        size_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* page =
            ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = page == MAP_FAILED ? nullptr : static_cast<unsigned char*>(page);
        if (base_ == nullptr)
            return;
        system_ = reinterpret_cast<QXSYSTEMCONFIG*>(base_);
        system_->Size = sizeof *system_;
        system_->AcqConfig = reinterpret_cast<QXACQUISITIONCONFIG*>(base_ + 64);
        system_->AcqConfig->Size = sizeof(QXACQUISITIONCONFIG);
        system_->Channels = reinterpret_cast<QXCHANNELTABLE*>(base_ + 256);
        system_->Channels->Count = channels;
        for (uint32_t i = 0; i < channels; ++i) {
            qxChannelTableEntry(system_->Channels, i)->Size = sizeof(QXCHANNELCONFIG);
            qxChannelTableEntry(system_->Channels, i)->ChannelIndex = i + 1;
        }
        system_->Triggers = reinterpret_cast<QXTRIGGERTABLE*>(base_ + 1024);
        system_->Triggers->Count = triggers;
        for (uint32_t i = 0; i < triggers; ++i) {
            qxTriggerTableEntry(system_->Triggers, i)->Size = sizeof(QXTRIGGERCONFIG);
            qxTriggerTableEntry(system_->Triggers, i)->TriggerIndex = i + 1;
        }
    }
    ~ConfigPage() {
        if (base_ != nullptr)
            ::munmap(base_, size_);
    }
    ConfigPage(const ConfigPage&) = delete;
    ConfigPage& operator=(const ConfigPage&) = delete;

    bool valid() const { return base_ != nullptr; }
    QXSYSTEMCONFIG* system() { return system_; }
    QXCHANNELCONFIG* Channel(uint32_t n) { return qxChannelTableEntry(system_->Channels, n - 1); }
    bool Protect(int protection) { return ::mprotect(base_, size_, protection) == 0; }

private:
    size_t size_ = 0;
    unsigned char* base_ = nullptr;
    QXSYSTEMCONFIG* system_ = nullptr;
};

// Validation only reads a valid configuration, so it may sit in read-only memory; a change it
// must make there is refused, not attempted.
TEST_F(DispatchedDriver, ValidationOfAConfigurationInReadOnlyMemory) {
    const uint32_t h = Handle(16);
    ConfigPage page(4, 5);
    ASSERT_TRUE(page.valid());
    ASSERT_EQ(api().QxDrvGetParams(h, 3, page.system()), 1);
    page.Channel(2)->DcOffset = 700; // inside half of the 2000 mV range
    ASSERT_TRUE(page.Protect(PROT_READ));
    EXPECT_EQ(api().QxDrvValidateParams(h, 3, 0, page.system()), 1);
    EXPECT_EQ(api().QxDrvValidateParams(h, 3, 1, page.system()), -48);

    ASSERT_TRUE(page.Protect(PROT_READ | PROT_WRITE));
    page.Channel(2)->DcOffset = 1500; // must be limited to 1000
    ASSERT_TRUE(page.Protect(PROT_READ));
    EXPECT_EQ(api().QxDrvValidateParams(h, 3, 0, page.system()), -48);
    ASSERT_TRUE(page.Protect(PROT_READ | PROT_WRITE));
    EXPECT_EQ(page.Channel(2)->DcOffset, 1500);
    EXPECT_EQ(api().QxDrvValidateParams(h, 3, 0, page.system()), 1);
    EXPECT_EQ(page.Channel(2)->DcOffset, 1000);
}

TEST_F(DispatchedDriver, AcquisitionAndTransferOfTheConfiguredSine) {
    const uint32_t h = Handle(16);
    sync::Event& triggered = triggered_;
    sync::Event& end = end_;
    QXHANDLE t = &triggered, e = &end;
    ASSERT_EQ(api().QxDrvRegisterEventHandle(h, 0, &t), 1);
    ASSERT_EQ(api().QxDrvRegisterEventHandle(h, 1, &e), 1);
    Commit(h, [](test::Config& c) { c.acq.SampleRate = 100000000; });
    ASSERT_TRUE(StartAndWait(h, end));
    EXPECT_TRUE(triggered.isSet());
    uint32_t status = 7;
    EXPECT_EQ(api().QxDrvGetAcquisitionStatus(h, &status), 0);
    EXPECT_EQ(status, 0u);

    std::vector<int16_t> codes(8192);
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.Length = 8192;
    request.Buffer = codes.data();
    QXTRANSFERRESULT result{};
    ASSERT_EQ(api().QxDrvTransferData(h, request, &result), 1);
    EXPECT_EQ(result.ActualStart, 0);
    EXPECT_EQ(result.ActualLength, 8192);

    // Channel 1 is a 1 MHz sine of 1600 mV with 6 mV noise on +-1 V: fit it at 100 MS/s.
    const double w = 2 * std::numbers::pi * 1e6 * 1e-8;
    double s = 0, c = 0;
    std::vector<double> volts(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        volts[i] = (codes[i] + 1) / 32767.0;
        s += volts[i] * std::sin(w * i);
        c += volts[i] * std::cos(w * i);
    }
    s *= 2.0 / codes.size();
    c *= 2.0 / codes.size();
    EXPECT_NEAR(std::hypot(s, c), 0.8, 0.005);
    double worst = 0;
    for (size_t i = 0; i < codes.size(); ++i)
        worst = std::max(worst, std::abs(volts[i] - (s * std::sin(w * i) + c * std::cos(w * i))));
    EXPECT_LT(worst, 0.0075);
    // The record starts at the rising trigger through 0 V.
    EXPECT_NEAR(volts[0], 0.0, 0.06); // within one 10 ns step of 0.05 V
    EXPECT_GT(volts[10], volts[0]);
}

TEST_F(DispatchedDriver, ForceAbortAndTriggerTimeOut) {
    const uint32_t h = Handle(12);
    sync::Event& end = end_;
    QXHANDLE e = &end;
    ASSERT_EQ(api().QxDrvRegisterEventHandle(h, 1, &e), 1);

    Commit(h, [](test::Config& c) { c.Trigger(1)->Level = 100; }); // above the sine's peak
    EXPECT_FALSE(StartAndWait(h, end, 100));
    ASSERT_EQ(api().QxDrvDo(h, 3, nullptr), 1);
    ASSERT_TRUE(sync::waitOne(end, 5000).status == sync::WaitStatus::Signaled);

    end.reset();
    EXPECT_FALSE(StartAndWait(h, end, 100));
    ASSERT_EQ(api().QxDrvDo(h, 4, nullptr), 1);
    ASSERT_TRUE(sync::waitOne(end, 5000).status == sync::WaitStatus::Signaled);

    end.reset();
    Commit(h, [](test::Config& c) {
        c.Trigger(1)->Level = 100;
        c.acq.TriggerTimeout = 1000; // 100 us of signal
    });
    EXPECT_TRUE(StartAndWait(h, end));
}

// An abort ends the acquisition it was asked for and returns within a record, even while
// another thread keeps starting the system.
TEST_F(DispatchedDriver, AbortIsNotUndoneByStartsFromAnotherThread) {
    using namespace std::chrono_literals;
    const uint32_t h = Handle(16);
    sync::Event& end = end_;
    QXHANDLE e = &end;
    ASSERT_EQ(api().QxDrvRegisterEventHandle(h, 1, &e), 1);
    Commit(h, [](test::Config& c) { c.Trigger(1)->Level = 100; }); // never above the peak
    for (int round = 0; round < 10; ++round) {
        end.reset();
        ASSERT_EQ(api().QxDrvDo(h, 2, nullptr), 1);
        std::atomic<int> starts{0};
        std::thread starter([&] {
            for (int i = 0; i < 50; ++i) {
                api().QxDrvDo(h, 2, nullptr);
                starts.fetch_add(1);
                std::this_thread::sleep_for(20us);
            }
        });
        while (starts.load() < 5)
            std::this_thread::yield();
        sync::Event aborted(true, false);
        std::thread aborter([&] {
            api().QxDrvDo(h, 4, nullptr);
            aborted.set();
        });
        const bool returned = sync::waitOne(aborted, 3000).status == sync::WaitStatus::Signaled;
        EXPECT_TRUE(returned) << "round " << round;
        starter.join();
        // A hung abort is freed by forcing the record it waits for, so the test can go on.
        while (sync::waitOne(aborted, 10).status != sync::WaitStatus::Signaled)
            api().QxDrvDo(h, 3, nullptr);
        aborter.join();
        EXPECT_TRUE(end.isSet()) << "round " << round;
        ASSERT_TRUE(returned);
        // Starts after the abort may have begun another acquisition: end it too.
        ASSERT_EQ(api().QxDrvDo(h, 4, nullptr), 1);
    }
}

// Records an acquisition did not reach read as instant 0.0, not as the instants of an earlier
// acquisition: the time stamp of record j sums the instants of the records before it.
TEST_F(DispatchedDriver, RecordsNotPlayedReadAsZero) {
    const uint32_t h = Handle(16);
    sync::Event& end = end_;
    QXHANDLE e = &end;
    ASSERT_EQ(api().QxDrvRegisterEventHandle(h, 1, &e), 1);
    auto stamps = [&] {
        std::vector<int64_t> values(3, -1);
        QXTRANSFERREQUEST request{};
        request.Channel = 1;
        request.Mode = 2;
        request.Segment = 1;
        request.Length = 3;
        request.Buffer = values.data();
        QXTRANSFERRESULT result{};
        EXPECT_EQ(api().QxDrvTransferData(h, request, &result), 1);
        return values;
    };
    Commit(h, [](test::Config& c) { c.acq.SegmentCount = 3; });
    ASSERT_TRUE(StartAndWait(h, end));
    const auto played = stamps();
    ASSERT_GT(played[1], 0);
    ASSERT_GT(played[2], played[1]);

    end.reset();
    Commit(h, [](test::Config& c) {
        c.acq.SegmentCount = 3;
        c.Trigger(1)->Level = 100; // never above the peak: only the abort ends record 1
    });
    EXPECT_FALSE(StartAndWait(h, end, 50));
    ASSERT_EQ(api().QxDrvDo(h, 4, nullptr), 1);
    const auto aborted = stamps();
    EXPECT_GT(aborted[1], 0);          // the instant at which the abort was seen
    EXPECT_EQ(aborted[2], aborted[1]); // record 2 was not played
}

TEST_F(DispatchedDriver, AnotherProcessHasItsOwnSystems) {
    const uint32_t h = Handle(16);
    Commit(h, [](test::Config& c) { c.acq.SampleRate = 10000000; });
    EXPECT_EQ(AttachCount(), 1u);
    const auto child = zarn::test::runProgram(QXDEMO_CHILD_PROGRAM, {});
    ASSERT_EQ(child.exitCode, 0) << child.output;
    // The child saw both attaches, and its system at its default rate.
    EXPECT_NE(child.output.find("attach=2 rate=200000000"), std::string::npos) << child.output;
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    ASSERT_EQ(api().QxDrvGetParams(h, 6, &acq), 1);
    EXPECT_EQ(acq.SampleRate, 10000000);
    EXPECT_EQ(AttachCount(), 1u);
}

} // namespace
} // namespace zarn::qxdemo
