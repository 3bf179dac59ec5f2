// The board side of the simulated hardware systems for real: the kernel host plays the two
// boards, the service runs over them, and client processes read and write the boards'
// flash, headers, boot choice and settings through libQxSsm.so. What one process writes,
// the next one and the service read back; the chip's cells are read from the host.

#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <chrono>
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
    uint32_t chipBytes;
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
                      0x7E0000,
                      32u << 20};
const Family kFamilyB{Systems::kGenerationBType,
                      Systems::kGenerationBName,
                      0x80000,
                      false,
                      0x400000,
                      0x1000000,
                      0,
                      128u << 20};

// Slot versions used below, and how the version words read as decimal numbers.
constexpr uint32_t kVersion1 = 0x0A0C0400, kVersion2 = 0x08100800;
const std::string kVersion1Text = "168559616", kVersion2Text = "135268352";
const std::string kSafeVersionText = "134217728";

class FirmwareSide : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override { ASSERT_TRUE(systems_.start()); }
    const Family& family() const { return GetParam(); }

    // One client process that locks the family's system and runs the steps; their lines.
    std::vector<std::string> steps(const std::vector<std::string>& ops) {
        std::vector<std::string> args = {"steps", hex(family().type)};
        args.insert(args.end(), ops.begin(), ops.end());
        const auto run = zarn::test::runProgram(HWBOARD_CLIENT, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Without the lock's two lines and the free line.
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() < 3)
            return {};
        lines = std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
        EXPECT_EQ(lines.size(), ops.size()) << run.output;
        return lines;
    }
    // The step that writes `data` at `offset` (through a file: images are large).
    std::string write(uint32_t offset, const std::vector<uint8_t>& data) {
        const auto file = zarn::test::testRoot() / ("flash-" + std::to_string(files_++) + ".bin");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return "write:" + hex(offset) + ":@" + file.string();
    }
    // Steps that mark slots 1 and 2 valid with headers {version, options}, as a firmware
    // writer leaves them.
    std::vector<std::string> installSlots() {
        const Family& f = family();
        if (f.perSlot)
            return {write(f.imageAddress(1) + f.headerOffset, le32({0x2001, kMarker, kVersion1})),
                    write(f.imageAddress(2) + f.headerOffset, le32({0x4, kMarker, kVersion2}))};
        return {write(f.tableAddress() + 8, le32({kVersion1, 0x2001, kVersion2, 0x4})),
                write(f.markerAddress(1), le32({kMarker, kMarker}))};
    }
    std::map<std::string, std::string> board() {
        const auto run = zarn::test::runProgram(HWBOARD_CLIENT, {"board", hex(family().type)});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return stepsOf(run.output);
    }
    // The service's view of the family's system after the systems are rebuilt: 81 82 83,
    // slot count, valid flags, slot versions, capability flag, serial number.
    std::string serviceState() {
        const auto run = zarn::test::runProgram(HWBOARD_CLIENT, {"reinit"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string prefix = "state " + std::string(family().link) + " ";
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        ADD_FAILURE() << run.output;
        return {};
    }
    std::string cells(uint32_t offset, uint32_t bytes) {
        const auto run = ksim::test::runWithNamespace(
            zarn::test::binDir() / "zarnksim", {"ctl", "flash", family().link, "board",
                                                std::to_string(offset), std::to_string(bytes)});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.output.substr(0, run.output.find_last_not_of("\n") + 1);
    }
    void powerCycle() {
        const auto run = ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim",
                                                      {"ctl", "power", family().link});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    Systems systems_;
    int files_ = 0;
};

TEST_P(FirmwareSide, AnErasedBoardAnswersItsRecordsAndRunsTheSafeImage) {
    const Family& f = family();
    std::map<std::string, std::string> expected;
    std::string state;
    if (f.perSlot) {
        expected = {{"layout", "1 0 1 3 8388608 0 8257536 0 1048576 8257536"},
                    {"sector", "1 131072"},
                    {"firmware", "1 size=160 hw=1,3 options=0,0,0 versions=0,0,0 type=1168"},
                    {"versions", "1 44 18 0 0 4196369 0 0 0 0 0 0"},
                    {"boards", "1 QL490-10000 1168 0x102 0x3"},
                    {"caps150", "1 aux 1 28 1 2"},
                    {"list10", "1 1 0=Disabled 1=Sample Clock / 2 2=Reference Clock 10 MHz"},
                    {"list11", "1 1 0=Disabled 1=Trigger 2=Acquisition Running"},
                    {"list12", "1 1 0=Disabled 1=Rising Edge 2=Falling Edge"},
                    {"list13", "-45"},
                    {"list14", "-45"},
                    {"options1.1", "1 mask=8197 0=Histogram 2=Peak Detect 13=Streaming"},
                    {"options2.1", "1 mask=3 0=External Clock 1=Aux I/O"}};
        // The service takes this type's slots as valid without reading their markers.
        state = "-1 0 " + kSafeVersionText + " 3 111 0,0,0 1 QL490-10000";
    } else {
        expected = {{"layout", "1 0 0 3 16777216 0 0 0 4194304 16777216"},
                    {"sector", "1 524288"},
                    {"firmware", "1 size=160 hw=1,11 options=0,0,0 versions=0,0,0 type=2562"},
                    {"versions", "1 44 33 0 0 4196369 0 0 0 0 0 0"},
                    {"boards", "1 QLA02-10000 2562 0x201 0xb"},
                    {"caps150", "1 aux 1 28 1 3"},
                    {"list13", "1 1 0=Disabled 1=Ready For Trigger 2=Busy"},
                    {"list14", "1 1 0=Disabled 1=Rising Edge"},
                    {"options1.1", "1 mask=8209 0=Histogram 4=Averaging 13=Streaming"},
                    {"options2.1", "1 mask=11 0=External Clock 1=Aux I/O 3=Aux In/Out"}};
        state = "-1 0 " + kSafeVersionText + " 3 000 0,0,0 1 QLA02-10000";
    }
    expected["p81"] = "1 -1";
    expected["p82"] = "1 0";
    expected["p83"] = "1 " + kSafeVersionText;
    expected["options1.0"] = "1 mask=0"; // the add-on has no image options
    // Maximum generation and width, current generation and width, payload exponent.
    expected["link"] = "1 2 8 1 4 1";
    auto answers = board();
    for (const auto& [name, answer] : expected)
        EXPECT_EQ(answers[name], answer) << name;
    EXPECT_EQ(serviceState(), state);
}

TEST_P(FirmwareSide, SlotsWrittenByOneProcessReadBackInAnotherAndReachTheService) {
    const Family& f = family();
    const std::vector<uint8_t> image = pattern(1000, 7);
    std::vector<std::string> ops = {write(f.imageAddress(1), image)};
    for (const std::string& op : installSlots())
        ops.push_back(op);
    // A write without data is the update notice: it changes nothing.
    ops.push_back(write(f.markerAddress(0), {}));
    for (const std::string& line : steps(ops))
        EXPECT_EQ(line, "write 1");

    EXPECT_EQ(steps({"read:" + hex(f.imageAddress(1)) + ":1000"}),
              std::vector<std::string>{"read 1 " + hexBytes(image)});
    EXPECT_EQ(cells(f.imageAddress(1), 1000), hexBytes(image));
    EXPECT_EQ(cells(f.markerAddress(0), 4), "ffffffff");
    const std::string firmware = board()["firmware"];
    EXPECT_EQ(firmware.substr(firmware.find("options")), "options=0,8193,4 versions=0," +
                                                             kVersion1Text + "," + kVersion2Text +
                                                             " type=" + std::to_string(f.type));
    EXPECT_NE(serviceState().find(" 3 " + std::string(f.perSlot ? "111" : "011") + " 0," +
                                  kVersion1Text + "," + kVersion2Text + " "),
              std::string::npos);
}

TEST_P(FirmwareSide, AWriteShorterThanAnEraseUnitKeepsTheBytesAroundIt) {
    const Family& f = family();
    const uint32_t base = f.imageAddress(2) + 3 * f.block - 64; // 64 bytes before a unit ends
    const std::vector<uint8_t> around = pattern(128, 40);       // across two units
    std::vector<uint8_t> expected = around;
    const std::vector<uint8_t> marker = le32({kMarker});
    std::copy(marker.begin(), marker.end(), expected.begin() + 16);
    expected[33] = 1, expected[34] = 2, expected[35] = 3;
    // A 4-byte marker and an unaligned 3-byte patch inside the first unit; past the chip:
    // refused.
    EXPECT_EQ(
        steps({write(base, around), write(base + 16, marker), write(base + 33, {1, 2, 3}),
               "read:" + hex(base + 31) + ":7", write(f.chipBytes - 2, {1, 2, 3, 4})}),
        (std::vector<std::string>{
            "write 1", "write 1", "write 1",
            "read 1 " + hexBytes({expected.begin() + 31, expected.begin() + 38}), "write -92"}));
    EXPECT_EQ(cells(base - 4, 136), "ffffffff" + hexBytes(expected) + "ffffffff");
    EXPECT_EQ(cells(f.chipBytes - 4, 4), "ffffffff");
}

TEST_P(FirmwareSide, APowerCycleStartsTheChosenSlotOrTheSafeImage) {
    std::vector<std::string> ops = installSlots();
    // Slot 2 loses its marker again.
    ops.push_back(write(family().markerAddress(2), le32({0})));
    // The choice waits for the next power-up; there are three slots.
    for (const char* op : {"set:82:1", "set:82:3", "get:81:1", "get:82:1"})
        ops.push_back(op);
    const auto lines = steps(ops);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"set 1", "set -47", "get 1 -1", "get 1 1"}));

    powerCycle();
    EXPECT_EQ(steps({"get:81:1", "get:83:2", "set:82:2"}),
              (std::vector<std::string>{"get 1 1", "get 1 " + kVersion1Text + " 0", "set 1"}));
    const std::string state = serviceState();
    EXPECT_EQ(state.substr(0, state.find(" 3 ")), "1 2 " + kVersion1Text);

    // Slot 2 holds no valid image: the board falls back to the safe image.
    powerCycle();
    EXPECT_EQ(steps({"get:81:1", "get:83:2"}),
              (std::vector<std::string>{"get 1 -1", "get 1 " + kSafeVersionText + " 0"}));
}

TEST_P(FirmwareSide, AuxSettingsAndCalibrationModesLastUntilPowerUpUnlessSaved) {
    const Family& f = family();
    // 50 clock out; 70 trigger out {mode, value}; 75 aux in (value | mode << 16); 76 aux out.
    std::vector<std::pair<std::string, std::string>> settings = {{"50", "2"}, {"70", "4,1"}};
    std::vector<std::string> readBack = {"get 1 2 0", "get 1 4 1"};
    if (!f.perSlot) {
        settings.insert(settings.end(), {{"75", "0x80001"}, {"76", "1"}});
        readBack.insert(readBack.end(), {"get 1 524289 0", "get 1 1 0"});
    }
    std::vector<std::string> sets, gets;
    for (const auto& [id, value] : settings) {
        sets.push_back("set:" + id + ":" + value);
        gets.push_back("get:" + id + ":2");
    }

    std::vector<std::string> ops = {"get:70:2"};
    ops.insert(ops.end(), sets.begin(), sets.end());
    ops.insert(ops.end(), gets.begin(), gets.end());
    for (const char* op :
         {"set:50:7", "set:70:2,1", "set:58:1", "set:59:1", "set:58:2", "set:28:none", "set:75:0"})
        ops.push_back(op);
    std::vector<std::string> expected = {"get 1 1 0"}; // a trigger output by default
    expected.insert(expected.end(), sets.size(), "set 1");
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    // Values outside the lists and unknown modes are refused; the identify pulse takes no
    // record; generation A has no aux input.
    for (const char* line : {"set -47", "set -47", "set 1", "set 1", "set -47", "set 1"})
        expected.push_back(line);
    expected.push_back(f.perSlot ? "set -45" : "set -47");
    EXPECT_EQ(steps(ops), expected);

    // Unsaved settings are gone after a power cycle; the default calibration mode stays and
    // is the calibration mode.
    powerCycle();
    ops = {"get:50:2", "get:58:1", "get:59:1"};
    ops.insert(ops.end(), sets.begin(), sets.end());
    ops.push_back("set:69:1");
    expected = {"get 1 0 0", "get 1 1", "get 1 1"};
    expected.insert(expected.end(), sets.size() + 1, "set 1");
    EXPECT_EQ(steps(ops), expected);
    powerCycle();
    EXPECT_EQ(steps(gets), readBack) << "saved";
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, FirmwareSide, ::testing::Values(kFamilyA, kFamilyB),
                         [](const auto& info) { return info.param.perSlot ? "A" : "B"; });

} // namespace
