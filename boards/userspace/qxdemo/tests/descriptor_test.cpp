// Systems read from the emulated-systems file, and the information records they report.
#include "boards/userspace/qxdemo/info_records.h"
#include "boards/userspace/qxdemo/tests/fixture.h"
#include "platform/registry/registry.h"

#include <cstring>
#include <gtest/gtest.h>

namespace zarn::qxdemo {
namespace {

using test::BoardXml;
using test::LoadFixture;
using test::SystemsXml;

const std::string kOneSine = "<Chan01 Type=\"sine\"/>";

// Handles run on from 0x123401 over all sections, while the serial's last digits count boards
// within one section. S1 and S2 therefore get handles ...03 and ...04 but serials v1600001 and
// v1600002.
TEST(Descriptors, HandlesAndSerialsAreConsecutiveAcrossSections) {
    // Twelve before Eight in the file: the sections are still read Eight first.
    const auto table = LoadFixture(SystemsXml("<Twelve>" + BoardXml("T1", 1, kOneSine) +
                                              "</Twelve><Eight>" + BoardXml("E1", 1, kOneSine) +
                                              "</Eight><Sixteen>" + BoardXml("S1", 1, kOneSine) +
                                              BoardXml("S2", 1, kOneSine) + "</Sixteen>"));
    ASSERT_EQ(table.size(), 4u);
    struct Row {
        uint32_t handle;
        const char* serial;
        uint32_t bits;
    };
    for (const Row& row : {Row{0x123401, "v8000001", 8}, Row{0x123402, "v1200001", 12},
                           Row{0x123403, "v1600001", 16}, Row{0x123404, "v1600002", 16}}) {
        const auto& d = table.at(row.handle);
        EXPECT_STREQ(d.boardInfo.SerialNumber, row.serial);
        EXPECT_EQ(d.systemInfo.SampleBits, row.bits);
    }
}

// Three of the five boards are dropped: one with zero channels, one without Caps and one whose
// only rate is 0. A dropped board uses up no handle but still counts for the serial, so Ok, third
// in its section, has the first handle and serial v1600003.
TEST(Descriptors, SkippedBoardsKeepHandlesConsecutive) {
    const auto table = LoadFixture(SystemsXml(
        "<Sixteen>" + BoardXml("NoChannels", 0, "") + "<NoCaps Channels=\"1\">" + kOneSine +
        "</NoCaps>" + BoardXml("Ok", 1, kOneSine) + BoardXml("NoRates", 1, kOneSine, "_0=\"1\"") +
        BoardXml("Last", 1, kOneSine) + "</Sixteen>"));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(0x123401).boardElementName, "Ok");
    EXPECT_STREQ(table.at(0x123401).boardInfo.SerialNumber, "v1600003"); // its position stays
    EXPECT_EQ(table.at(0x123402).boardElementName, "Last");
}

// Matching is case-sensitive and looks only at the start of the text: "sinewave" counts as sine,
// while "Square" matches nothing and falls back to 0, as does a channel without a Type. Seven
// channels are declared but only six elements exist, so the count is 6 and the trigger machines
// are 6 + 1 = 7.
TEST(Descriptors, ChannelTypesMatchByPrefix) {
    const auto table = LoadFixture(SystemsXml(
        "<Fourteen>" +
        BoardXml("B", 7,
                 "<Chan01 Type=\"sinewave\"/><Chan02 Type=\"Square\"/><Chan03 Type=\"square\"/>"
                 "<Chan04 Type=\"triangle\"/><Chan05 Type=\"twotone\"/><Chan07/>") +
        "</Fourteen>"));
    ASSERT_EQ(table.size(), 1u);
    const auto& d = table.begin()->second;
    EXPECT_EQ(d.channelTypes, (std::vector<uint32_t>{0, 0, 1, 2, 3, 0})); // Chan06 is missing
    EXPECT_EQ(d.systemInfo.ChannelCount, 6u);
    EXPECT_EQ(d.systemInfo.TriggerMachineCount, 7u);
}

// Four boards share one file so that each way of giving the trigger sensitivity can be compared: a
// value over the limit, an element without the attribute, and no element at all.
TEST(Descriptors, RateAndRangeTextsAndSensitivity) {
    const auto table = LoadFixture(
        SystemsXml("<Eight>" +
                   BoardXml("A", 1, kOneSine, "_2000000000=\"1\" _100000=\"1\" _999=\"1\"",
                            "_200=\"1\" _10000=\"1\"") +
                   "<B Channels=\"1\"><Caps><SampleRates _1000=\"1\"/><InputRanges _2000=\"3\"/>"
                   "<Trigger/></Caps>" +
                   kOneSine + "</B>" +
                   "<C Channels=\"1\"><Caps><SampleRates _1000=\"1\"/><InputRanges _2000=\"3\"/>"
                   "<Trigger Sensitivity=\"50\"/></Caps>" +
                   kOneSine + "</C>" +
                   "<D Channels=\"1\"><Caps><SampleRates _1000=\"1\"/><InputRanges _2000=\"3\"/>"
                   "</Caps>" +
                   kOneSine + "</D></Eight>"));
    ASSERT_EQ(table.size(), 4u);
    const auto& a = table.at(0x123401);
    EXPECT_STREQ(a.rates[0].Text, "2 GS/s");
    EXPECT_STREQ(a.rates[1].Text, "100 kS/s");
    EXPECT_STREQ(a.rates[2].Text, "999 S/s");
    // A range is stored peak to peak but its text shows half of it: 200 mV reads as plus or minus
    // 100 mV. The literal is split because a \x escape takes in every hex digit that follows, and
    // would swallow the 100.
    EXPECT_STREQ(a.ranges[0].Text, "\xB1"
                                   "100 mV");
    // Half of 10000 mV is 5000 mV, which is written in volts.
    EXPECT_STREQ(a.ranges[1].Text, "\xB1"
                                   "5 V");
    EXPECT_EQ(a.sensitivity, 10);
    EXPECT_EQ(table.at(0x123402).sensitivity, 20); // Trigger without Sensitivity
    EXPECT_EQ(table.at(0x123403).sensitivity, 20); // 50 is limited
    EXPECT_EQ(table.at(0x123404).sensitivity, 10); // no Trigger element
}

TEST(InfoRecords, ValuesByWidth) {
    struct Row {
        uint32_t bits;
        int32_t resolution;
        uint32_t size;
        int32_t offset;
        uint32_t boardType;
    };
    // For the widths above 8 the offset is minus one step of a sample held in the upper bits of
    // 16: 12 bits leave 4 unused, so -(1 << 4) = -16, 14 bits give -4 and 16 bits give -1.
    for (const Row& row : {Row{8, 128, 1, 127, 0x801}, Row{12, -32768, 2, -16, 0x802},
                           Row{14, -32768, 2, -4, 0x803}, Row{16, 32768, 2, -1, 0x804}}) {
        const QXSYSTEMINFO info = MakeSystemInfo(row.bits, 4, "N", {});
        EXPECT_EQ(info.Size, 88u);
        EXPECT_EQ(info.MaxMemory, 0x2000000);
        EXPECT_EQ(info.SampleResolution, row.resolution) << row.bits;
        EXPECT_EQ(info.SampleSize, row.size) << row.bits;
        EXPECT_EQ(info.SampleOffset, row.offset) << row.bits;
        EXPECT_EQ(info.BoardType, row.boardType) << row.bits;
        // Four channels plus one.
        EXPECT_EQ(info.TriggerMachineCount, 5u);
        EXPECT_EQ(info.BoardCount, 1u);
    }
    // A 40-character name must be cut to 30 and still end in a zero, or strlen would run on.
    const QXSYSTEMINFO named = MakeSystemInfo(16, 1, std::string(40, 'x'), {});
    EXPECT_EQ(std::strlen(named.BoardName), 30u);
}

// The month sits in bits 11 to 14: October gives 10 << 11 = 0x5000, and the remaining 0x97 equals
// (2 << 6) + 23 for the day and the two-digit year.
TEST(InfoRecords, VersionAndFirmware) {
    EXPECT_EQ(VersionDateWord("Oct  2 2023"), 0x01005097u);
    EXPECT_EQ(VersionDateWord("Xyz  2 2023") & 0x7800, 1u << 11); // unknown month counts as 1
    const QXVERSIONINFO version = MakeVersionInfo(0x01005097);
    const QX_FFT_FIRMWARE_INFO firmware = MakeFirmwareInfo(version);
    QX_FFT_FIRMWARE_INFO expected{};
    expected.Size = 160;
    expected.BaseBoardFirmwareVersion = 0x400000;
    expected.AddonFirmwareVersion = 0x400000;
    // Comparing whole records also proves that the fields not set above are zero.
    EXPECT_EQ(std::memcmp(&firmware, &expected, sizeof expected), 0);
}

// A BoardCount of 2 replaces the usual 1, but a TriggerCount of 0 is ignored and the count stays
// at 4 channels + 1 = 5. Both values must be in place before the fixture is loaded.
TEST(InfoRecords, ServiceKeyOverridesCounts) {
    auto& registry = reg::Registry::instance();
    const char* key = "SYSTEM\\CurrentControlSet\\Services\\QxDemo";
    registry.setValue(reg::Hive::LocalMachine, key, reg::Value::dword("BoardCount", 2));
    registry.setValue(reg::Hive::LocalMachine, key, reg::Value::dword("TriggerCount", 0));
    const auto table = LoadFixture(SystemsXml(
        "<Sixteen>" + BoardXml("B", 4, "<Chan01/><Chan02/><Chan03/><Chan04/>") + "</Sixteen>"));
    // Removed before the first assertion, since a failing ASSERT returns at once and would leave
    // the key to later tests in this process.
    registry.deleteKey(reg::Hive::LocalMachine, key);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->second.systemInfo.BoardCount, 2u);
    EXPECT_EQ(table.begin()->second.systemInfo.TriggerMachineCount, 5u);
}

} // namespace
} // namespace zarn::qxdemo
