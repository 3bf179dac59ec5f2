// The board side of the simulated hardware systems for real: the kernel host plays the two
// boards, the service runs over them, and client processes read and write the boards'
// flash, headers, boot choice and settings through libQxSsm.so. What one process writes,
// the next one and the service read back; the chip's cells are read from the host.

#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zarn::test::stepsOf;
using Systems = zarn::test::SimulatedSystemsUnderTest;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::vector<uint8_t> le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(seed + 13 * i);
    return bytes;
}

constexpr uint32_t kMarker = 0x4E52415A; // "ZARN"

// Where each family keeps its slots (the answers of parameter 52).
struct Family {
    uint32_t type;
    const char* link;
    uint32_t block; // the erase unit of the image area
    bool perSlot;
    uint32_t slotZero, stride, headerOffset;
    uint32_t imageAddress(uint32_t slot) const { return slotZero + slot * stride; }
    uint32_t tableAddress() const { return slotZero + 3 * stride; }
    uint32_t markerAddress(uint32_t slot) const {
        return perSlot ? imageAddress(slot) + headerOffset + 4
                       : tableAddress() + 0x80000 + 4 * slot;
    }
};
const Family kFamilyA{Systems::kGenerationAType,
                      Systems::kGenerationAName,
                      0x20000,
                      true,
                      0x100000,
                      0x800000,
                      0x7E0000};
const Family kFamilyB{
    Systems::kGenerationBType, Systems::kGenerationBName, 0x80000, false, 0x400000, 0x1000000, 0};

class FirmwareSide : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(systems_.start()); }

    static std::map<std::string, std::string> client(std::vector<std::string> args) {
        const auto run = zarn::test::runProgram(HWBOARD_CLIENT, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return stepsOf(run.output);
    }
    static std::string write(const Family& f, uint32_t offset, const std::vector<uint8_t>& data) {
        const auto file = zarn::test::testRoot() / "flash-data.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return client({"write", hex(f.type), hex(offset), "@" + file.string()})["write"];
    }
    static std::string read(const Family& f, uint32_t offset, uint32_t length) {
        return client({"read", hex(f.type), hex(offset), std::to_string(length)})["read"];
    }
    static std::string set(const Family& f, uint32_t id, const std::string& value) {
        return client({"set", hex(f.type), std::to_string(id), value})["set"];
    }
    static std::string get(const Family& f, uint32_t id, size_t words = 1) {
        return client({"get", hex(f.type), std::to_string(id), std::to_string(words)})["get"];
    }
    // Marks slot `slot` valid with a header {version, options}, as a firmware writer does.
    static void install(const Family& f, uint32_t slot, uint32_t version, uint32_t options) {
        if (f.perSlot)
            ASSERT_EQ(write(f, f.imageAddress(slot) + f.headerOffset, le32({options, 0, version})),
                      "1");
        else
            ASSERT_EQ(write(f, f.tableAddress() + 8 * slot, le32({version, options})), "1");
        ASSERT_EQ(write(f, f.markerAddress(slot), le32({kMarker})), "1");
    }
    // The service's view after the systems are rebuilt, by board name.
    static std::map<std::string, std::string> serviceStates() {
        const auto run = zarn::test::runProgram(HWBOARD_CLIENT, {"reinit"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::map<std::string, std::string> states;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("state ", 0) == 0) {
                const size_t name = line.find(' ', 6);
                states[line.substr(6, name - 6)] = line.substr(name + 1);
            }
        return states;
    }
    static std::string cells(const Family& f, uint32_t offset, uint32_t bytes) {
        const auto run = ksim::test::runWithNamespace(
            zarn::test::binDir() / "zarnksim",
            {"ctl", "flash", f.link, "board", std::to_string(offset), std::to_string(bytes)});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output.substr(0, run.output.find_last_not_of("\n") + 1);
    }
    static void powerCycle(const Family& f) {
        const auto run = ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim",
                                                      {"ctl", "power", f.link});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    Systems systems_;
};

TEST_F(FirmwareSide, AnErasedBoardAnswersItsRecordsAndRunsTheSafeImage) {
    struct Case {
        Family family;
        std::map<std::string, std::string> steps;
        const char* state; // the service's: 81 82 83 slots valid versions caps serial
    };
    const Case cases[] = {
        {kFamilyA,
         {{"layout", "1 0 1 3 8388608 0 8257536 0 1048576 8257536"},
          {"sector", "1 131072"},
          {"firmware", "1 size=160 hw=1,3 options=0,0,0 versions=0,0,0 type=1168"},
          {"p81", "1 -1"},
          {"p82", "1 0"},
          {"p83", "1 134217728"},
          {"versions", "1 44 18 0 0 4196369 0 0 0 0 0 0"},
          {"boards", "1 QL490-10000 1168 0x102 0x3"},
          {"caps150", "1 aux 1 28 1 2"},
          {"list10", "1 1 0=Disabled 1=Sample Clock / 2 2=Reference Clock 10 MHz"},
          {"list11", "1 1 0=Disabled 1=Trigger 2=Acquisition Running"},
          {"list12", "1 1 0=Disabled 1=Rising Edge 2=Falling Edge"},
          {"list13", "-45"},
          {"list14", "-45"},
          {"options1.1", "1 mask=8197 0=Histogram 2=Peak Detect 13=Streaming"},
          {"options1.0", "1 mask=0"},
          {"options2.1", "1 mask=3 0=External Clock 1=Aux I/O"}},
         // The service takes this type's slots as valid without reading their markers.
         "-1 0 134217728 3 111 0,0,0 1 QL490-10000"},
        {kFamilyB,
         {{"layout", "1 0 0 3 16777216 0 0 0 4194304 16777216"},
          {"sector", "1 524288"},
          {"firmware", "1 size=160 hw=1,11 options=0,0,0 versions=0,0,0 type=2562"},
          {"p81", "1 -1"},
          {"p82", "1 0"},
          {"p83", "1 134217728"},
          {"versions", "1 44 33 0 0 4196369 0 0 0 0 0 0"},
          {"boards", "1 QLA02-10000 2562 0x201 0xb"},
          {"caps150", "1 aux 1 28 1 3"},
          {"list13", "1 1 0=Disabled 1=Ready For Trigger 2=Busy"},
          {"list14", "1 1 0=Disabled 1=Rising Edge"},
          {"options1.1", "1 mask=8209 0=Histogram 4=Averaging 13=Streaming"},
          {"options2.1", "1 mask=11 0=External Clock 1=Aux I/O 3=Aux In/Out"}},
         "-1 0 134217728 3 000 0,0,0 1 QLA02-10000"},
    };
    const auto states = serviceStates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.link);
        auto steps = client({"board", hex(c.family.type)});
        for (const auto& [name, expected] : c.steps)
            EXPECT_EQ(steps[name], expected) << name;
        // Link: maximum generation and width, current generation and width, payload exponent.
        EXPECT_EQ(steps["link"], "1 2 8 1 4 1");
        ASSERT_TRUE(states.count(c.family.link));
        EXPECT_EQ(states.at(c.family.link), c.state);
    }
}

TEST_F(FirmwareSide, SlotsWrittenByOneProcessReadBackInAnotherAndReachTheService) {
    for (const Family& f : {kFamilyA, kFamilyB}) {
        SCOPED_TRACE(f.link);
        // An image that ends inside its last erase unit.
        const std::vector<uint8_t> image = pattern(f.block + 1000, 7);
        ASSERT_EQ(write(f, f.imageAddress(1), image), "1");
        install(f, 1, 0x0A0C0400, 0x2001);
        install(f, 2, 0x08100800, 0x4);

        EXPECT_EQ(read(f, f.imageAddress(1), uint32_t(image.size())), "1 " + hexBytes(image));
        EXPECT_EQ(cells(f, f.imageAddress(1) + f.block, 1000),
                  hexBytes({image.begin() + f.block, image.end()}));
        auto steps = client({"board", hex(f.type)});
        EXPECT_EQ(steps["firmware"].substr(steps["firmware"].find("options")),
                  "options=0,8193,4 versions=0,168559616,135268352 type=" + std::to_string(f.type));
        // Slot 0 is still erased; a zero-length write is a notice and changes nothing.
        EXPECT_EQ(write(f, f.markerAddress(0), {}), "1");
        EXPECT_EQ(cells(f, f.markerAddress(0), 4), "ffffffff");

        const auto state = serviceStates().at(f.link);
        EXPECT_NE(
            state.find(" 3 " + std::string(f.perSlot ? "111" : "011") + " 0,168559616,135268352 "),
            std::string::npos)
            << state;
    }
}

TEST_F(FirmwareSide, AWriteShorterThanAnEraseUnitKeepsTheBytesAroundIt) {
    for (const Family& f : {kFamilyA, kFamilyB}) {
        SCOPED_TRACE(f.link);
        const uint32_t base = f.imageAddress(2) + 3 * f.block - 64; // the end of a unit
        const std::vector<uint8_t> around = pattern(128, 40);       // across two units
        ASSERT_EQ(write(f, base, around), "1");
        // A 4-byte marker and an unaligned 3-byte patch in the middle of the first unit.
        ASSERT_EQ(write(f, base + 16, le32({kMarker})), "1");
        ASSERT_EQ(write(f, base + 33, {0x01, 0x02, 0x03}), "1");
        std::vector<uint8_t> expected = around;
        const std::vector<uint8_t> marker = le32({kMarker});
        std::copy(marker.begin(), marker.end(), expected.begin() + 16);
        expected[33] = 1, expected[34] = 2, expected[35] = 3;
        EXPECT_EQ(cells(f, base - 4, 136), "ffffffff" + hexBytes(expected) + "ffffffff");
        EXPECT_EQ(read(f, base + 31, 7),
                  "1 " + hexBytes({expected.begin() + 31, expected.begin() + 38}));
        // Past the chip: refused, nothing written.
        const uint32_t chip = f.perSlot ? 32u << 20 : 128u << 20;
        EXPECT_EQ(write(f, chip - 2, {1, 2, 3, 4}), "-92");
        EXPECT_EQ(cells(f, chip - 4, 4), "ffffffff");
    }
}

TEST_F(FirmwareSide, APowerCycleStartsTheChosenSlotOrTheSafeImage) {
    for (const Family& f : {kFamilyA, kFamilyB}) {
        SCOPED_TRACE(f.link);
        install(f, 1, 0x0A0C0400, 0x2001);
        EXPECT_EQ(set(f, 82, "1"), "1");
        EXPECT_EQ(set(f, 82, "3"), "-47") << "three slots";
        // The choice waits for the next power-up.
        EXPECT_EQ(get(f, 81), "1 -1");
        EXPECT_EQ(get(f, 82), "1 1");
        powerCycle(f);
        EXPECT_EQ(get(f, 81), "1 1");
        EXPECT_EQ(get(f, 83, 2), "1 168559616 0");
        auto state = serviceStates().at(f.link);
        EXPECT_EQ(state.substr(0, state.find(" 3 ")), "1 1 168559616");

        // Slot 2 holds no valid image: the board falls back to the safe image.
        EXPECT_EQ(set(f, 82, "2"), "1");
        powerCycle(f);
        EXPECT_EQ(get(f, 81), "1 -1");
        EXPECT_EQ(get(f, 83, 2), "1 134217728 0");
        state = serviceStates().at(f.link);
        EXPECT_EQ(state.substr(0, state.find(" 3 ")), "-1 2 134217728");
    }
}

TEST_F(FirmwareSide, AuxSettingsAndCalibrationModesLastUntilPowerUpUnlessSaved) {
    struct Setting {
        uint32_t id;
        const char* value;    // as written: u32 words
        const char* readBack; // "get" answer with two words
    };
    // 50 clock out; 70 trigger out {mode, value}; 75 aux in (value | mode << 16); 76 aux out.
    const std::vector<Setting> common = {{50, "2", "1 2 0"}, {70, "4,1", "1 4 1"}};
    const std::vector<Setting> auxConnectors = {{75, "0x80001", "1 524289 0"}, {76, "1", "1 1 0"}};
    for (const Family& f : {kFamilyA, kFamilyB}) {
        SCOPED_TRACE(f.link);
        std::vector<Setting> settings = common;
        if (!f.perSlot)
            settings.insert(settings.end(), auxConnectors.begin(), auxConnectors.end());
        else
            for (const uint32_t id : {75u, 76u})
                EXPECT_EQ(set(f, id, "0"), "-45") << id;
        EXPECT_EQ(get(f, 70, 2), "1 1 0") << "a trigger output by default";
        for (const Setting& s : settings) {
            EXPECT_EQ(set(f, s.id, s.value), "1") << s.id;
            EXPECT_EQ(get(f, s.id, 2), s.readBack) << s.id;
        }
        EXPECT_EQ(set(f, 50, "7"), "-47") << "not in the clock-out list";
        EXPECT_EQ(set(f, 70, "2,1"), "-47") << "no such mode";
        EXPECT_EQ(set(f, 58, "1"), "1");
        EXPECT_EQ(set(f, 59, "1"), "1");
        EXPECT_EQ(set(f, 58, "2"), "-47");
        EXPECT_EQ(set(f, 28, "none"), "1") << "the identify pulse takes no record";

        // Unsaved settings are gone after a power cycle; the default calibration mode stays
        // and becomes the calibration mode.
        powerCycle(f);
        EXPECT_EQ(get(f, 50, 2), "1 0 0");
        EXPECT_EQ(get(f, 58), "1 1");
        EXPECT_EQ(get(f, 59), "1 1");

        for (const Setting& s : settings)
            ASSERT_EQ(set(f, s.id, s.value), "1");
        EXPECT_EQ(set(f, 69, "1"), "1");
        powerCycle(f);
        for (const Setting& s : settings)
            EXPECT_EQ(get(f, s.id, 2), s.readBack) << s.id << " saved";
    }
}

} // namespace
