// The device-control frame against the real kernel host: buffer and size rules, the board
// count and list codes, and the register windows of each bridge kind and generation.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

// Each case opens boards by link name as a user process would, sends a function code with chosen
// buffer lengths, and compares the status, the byte count and the output with fixed expectations.
// The cases share one kernel host, so whatever a case writes to registers, the state block or
// configuration space stays on the board after it. For that reason a case first creates the state
// it relies on, or reads a value before overwriting it. The expected counts, ids and sizes depend
// on the boards `busText()` lists.
class DeviceControl : public SharedHostTest<DeviceControl> {
public:
    // The order of the lines matters: the first and third QxFendraWdf boards are reached as
    // QxBrenthWDF00 (PCI, 0x5001) and QxBrenthWDF02 (PCI Express, 0x5003). Another board for that
    // driver would change the count of 3 and the 192 list bytes that BoardCountAndListSizes
    // expects.
    static std::string busText() {
        return "QxFendraWdf pci 0x5001\n"
               "QxFendraWdf pci 0x5002\n"
               "QxFendraWdf pcie 0x5003\n"
               "QxUlmoWdf pcie 0x6001\n"
               "QxFendraMaxWdf pcie 0x7001\n";
    }
};

// One PCI and one PCI Express board of the first driver, then one board of each other driver, so
// that a rule checked over these links covers both bridge kinds and all three drivers.
constexpr const char* kLinks[] = {"QxBrenthWDF00", "QxBrenthWDF02", "QxUlmoWDF00",
                                  "QxFendraMaxWDF00"};

// Code 0xFFF shows the order of the checks: with large enough buffers it gets
// kInvalidDeviceRequest in CodesServedPerDriver, but here the short buffer is reported first.
// Short means 1 to 3 bytes; a length of 0 counts as no buffer and is left to the rules of the code
// itself.
TEST_F(DeviceControl, ShortBuffersAreRefusedBeforeAnyCode) {
    for (const char* link : kLinks) {
        Device device(link);
        ASSERT_TRUE(device.open()) << link;
        // Served, unserved and unknown codes alike.
        for (uint32_t function : {0x800u, 0x801u, 0x805u, 0x806u, 0x80Au, 0x80Bu, 0x80Du, 0x81Fu,
                                  0x820u, 0x827u, 0x838u, 0x853u, 0xFFFu}) {
            SCOPED_TRACE(std::string(link) + " " + std::to_string(function));
            Answer answer = device.control(function, {}, 2);
            EXPECT_EQ(answer.status, kBufferTooSmall);
            EXPECT_EQ(answer.bytes, 0u);
            // The output has room for 8 bytes here, so the 3 input bytes alone cause the refusal.
            const uint8_t input[3] = {};
            answer = device.controlBytes(function, input, 3, 8);
            EXPECT_EQ(answer.status, kBufferTooSmall);
        }
    }
}

// The requests go through the handle of one board, yet the count and the list cover the three
// boards of its driver.
TEST_F(DeviceControl, BoardCountAndListSizes) {
    Device device("QxBrenthWDF01");
    ASSERT_TRUE(device.open());
    // The list code answers in whole 64-byte records: 63 bytes hold none and still succeed, 130
    // hold two (128 bytes), and 640 could hold ten but only three boards exist (192 bytes). The
    // count code takes 8 bytes or none.
    struct Case {
        uint32_t function;
        uint32_t outputBytes;
        uint32_t status;
        uint32_t bytes;
    } cases[] = {
        {0x800, 0, kSuccess, 0}, // clears the changed flag
        {0x800, 8, kSuccess, 8},           {0x800, 4, kInvalidParameter, 0},
        {0x800, 12, kInvalidParameter, 0}, {0x801, 63, kSuccess, 0},
        {0x801, 64, kSuccess, 64},         {0x801, 130, kSuccess, 128},
        {0x801, 640, kSuccess, 192}, // capped by the three boards
    };
    // The rows must run in this order: the first clears the changed flag, which the 8-byte row
    // then expects to be 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.function) + " " + std::to_string(c.outputBytes));
        const Answer answer = device.control(c.function, {}, c.outputBytes);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.bytes, c.bytes);
        if (c.function == 0x800 && c.bytes == 8) {
            EXPECT_EQ(answer.field(0), 3u);
            EXPECT_EQ(answer.field(1), 0u);
        }
    }
}

TEST_F(DeviceControl, RegisterWindowsReachTheirBarAndNoFurther) {
    // The last offset is 65536 - 4, less the place where the window begins in its BAR. A window at
    // byte 128 therefore ends at 65404, since 65404 + 128 = 65532 is the BAR's last u32.
    struct Case {
        const char* link;
        uint32_t write, read;
        uint32_t lastOffset; // of the last u32 inside the window's BAR (64 KiB)
    } cases[] = {
        {"QxBrenthWDF00", 0x802, 0x803, 65532},       // PCI: bridge BAR 0
        {"QxBrenthWDF00", 0x804, 0x805, 65532},       // board BAR 1
        {"QxBrenthWDF00", 0x806, 0x807, 65532},       // aux BAR 2
        {"QxBrenthWDF02", 0x802, 0x803, 65532},       // PCI Express: BAR 1 + 0
        {"QxBrenthWDF02", 0x804, 0x805, 65532 - 128}, // BAR 1 + 128
        {"QxBrenthWDF02", 0x806, 0x807, 65532 - 196}, // BAR 1 + 196
        {"QxUlmoWDF00", 0x802, 0x803, 65532},         // one register BAR
        {"QxUlmoWDF00", 0x804, 0x805, 65532},         {"QxFendraMaxWDF00", 0x802, 0x803, 65532},
        {"QxFendraMaxWDF00", 0x804, 0x805, 65532},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " " + std::to_string(c.read));
        Device device(c.link);
        ASSERT_TRUE(device.open());
        const uint32_t offset = c.lastOffset - 0x100;
        Answer answer = device.control(c.write, {offset, 0x5A5A1234}, 8);
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.bytes, 8u);
        EXPECT_EQ(answer.field(0), 1u);
        answer = device.control(c.read, {offset}, 8);
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.field(0), 1u);
        EXPECT_EQ(answer.field(1), 0x5A5A1234u);

        // The last u32 is still readable. One byte further its final byte would lie outside the
        // BAR, four further all of it would. 0xFFFFFFFF catches a 32-bit sum that wraps: with a
        // window start of 128 it would come out as 127 and look valid.
        EXPECT_EQ(device.control(c.read, {c.lastOffset}, 8).status, kSuccess);
        for (uint32_t past : {c.lastOffset + 1, c.lastOffset + 4, 0xFFFFFFFFu})
            EXPECT_EQ(device.control(c.read, {past}, 8).status, kInvalidParameter) << past;
        EXPECT_EQ(device.control(c.write, {offset}, 8).status, kInvalidParameter); // no value
        EXPECT_EQ(device.control(c.read, {offset}, 4).status, kInvalidParameter);  // short out
        EXPECT_EQ(device.control(c.read, {}, 8).status, kInvalidParameter);        // no input
    }
}

TEST_F(DeviceControl, BoardStateBlockWholeOrNothing) {
    constexpr int kNone = -1;
    // The offsets differ per driver because each lays out its block in its own way. A row with
    // kNone skips the id and flag checks.
    struct Case {
        const char* link;
        uint32_t size;
        int deviceIdAt, pcieFlagAt, initialisedAt;
        uint16_t deviceId;
        uint8_t pcieFlag;
    } cases[] = {
        {"QxBrenthWDF00", 10784, 4, 28, 40, 0x5001, 0},
        {"QxBrenthWDF02", 10784, 4, 28, 40, 0x5003, 1},
        {"QxUlmoWDF00", 4376, 8, 28, 84, 0x6001, 1},
        {"QxFendraMaxWDF00", 11192, kNone, kNone, 44, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Device device(c.link);
        ASSERT_TRUE(device.open());
        // The id and the bus flag are read first because the pattern written below replaces the
        // whole block, these fields included.
        Answer block = device.control(0x820, {}, c.size);
        ASSERT_EQ(block.status, kSuccess);
        ASSERT_EQ(block.bytes, c.size);
        if (c.deviceIdAt != kNone) {
            uint16_t id = 0;
            std::memcpy(&id, block.output.data() + c.deviceIdAt, sizeof id);
            EXPECT_EQ(id, c.deviceId);
            EXPECT_EQ(block.output[c.pcieFlagAt], c.pcieFlag);
        }

        // The step of 13 makes neighbouring bytes differ, so a shifted copy shows. It also leaves
        // the initialised flag non-zero, which the power cycle check needs: at offset 40 the byte
        // is 521 mod 256 = 9.
        std::vector<unsigned char> pattern(c.size + 1);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<unsigned char>(i * 13 + 1);
        EXPECT_EQ(device.controlBytes(0x81F, pattern.data(), c.size, 0).status, kSuccess);
        block = device.control(0x820, {}, c.size);
        EXPECT_TRUE(std::equal(block.output.begin(), block.output.end(), pattern.begin()));

        // One byte short or long moves nothing.
        std::vector<unsigned char> zeros(c.size + 1, 0);
        for (uint32_t length : {c.size - 1, c.size + 1})
            EXPECT_EQ(device.controlBytes(0x81F, zeros.data(), length, 0).status,
                      kInvalidParameter);
        // A length of 4 passes the short-buffer check, so its refusal comes from the exact-size
        // rule and carries kInvalidParameter instead of kBufferTooSmall.
        for (uint32_t length : {c.size - 1, c.size + 1, 4u}) {
            const Answer refused = device.control(0x820, {}, length);
            EXPECT_EQ(refused.status, kInvalidParameter);
            EXPECT_EQ(refused.bytes, 0u);
        }
        // The block still equals the earlier copy, so the refused writes of zeros did not store
        // even a part of their bytes.
        EXPECT_EQ(device.control(0x820, {}, c.size).output, block.output);

        // A power cycle clears the initialised flag and nothing else.
        const auto run = ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim",
                                                      {"ctl", "power", c.link});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Answer after = device.control(0x820, {}, c.size);
        ASSERT_EQ(after.bytes, c.size);
        // If the flag were already 0 here, finding it 0 after the power cycle would prove nothing.
        ASSERT_NE(block.output[c.initialisedAt], 0);
        for (uint32_t i = 0; i < c.size; ++i) {
            if (int(i) == c.initialisedAt)
                continue;
            EXPECT_EQ(after.output[i], block.output[i]) << "byte " << i;
        }
        EXPECT_EQ(after.output[c.initialisedAt], 0);
    }
}

TEST_F(DeviceControl, LinkInfoFromThePciExpressCapability) {
    // The simulated link: 5 GT/s x8 capable, trained to 2.5 GT/s x4, 256-byte payload, 25 W.
    const std::vector<unsigned char> pcie = {0, 0, 2, 8, 1, 4, 1, 25, 25, 0};
    // A conventional PCI board has no such capability, yet the request succeeds and answers ten
    // zero bytes.
    const std::vector<unsigned char> none(10, 0);
    struct Case {
        const char* link;
        const std::vector<unsigned char>& expected;
    } cases[] = {{"QxBrenthWDF00", none},
                 {"QxBrenthWDF02", pcie},
                 {"QxUlmoWDF00", pcie},
                 {"QxFendraMaxWDF00", pcie}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Device device(c.link);
        // The buffer is larger than the answer, so the count shows that exactly ten bytes are
        // reported; the output is cut to that length before it is compared.
        Answer answer = device.control(0x827, {}, 12);
        EXPECT_EQ(answer.status, kSuccess);
        ASSERT_EQ(answer.bytes, 10u);
        answer.output.resize(10);
        EXPECT_EQ(answer.output, c.expected);
        EXPECT_EQ(device.control(0x827, {}, 8).status, kInvalidParameter);
        EXPECT_EQ(device.control(0x827, {}, 0).status, kInvalidParameter);
    }
}

// Tests bit 17, CAP_SYS_RAWIO, of this process's effective capability mask, which Linux prints in
// hexadecimal after "CapEff:". A mask of 0000000000020000 gives true. If the file or the line is
// not there the answer is false, and the caller then expects a refusal.
bool mayUseRawIo() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 17) & 1;
    return false;
}

TEST_F(DeviceControl, ConfigurationSpaceReadAndWrite) {
    for (const char* link : {"QxBrenthWDF00", "QxUlmoWDF00", "QxFendraMaxWDF00"}) {
        SCOPED_TRACE(link);
        Device device(link);
        ASSERT_TRUE(device.open());
        // The record is an offset and a length. The answer counts the whole 16-byte buffer
        // although only 4 bytes were asked for.
        Answer answer = device.control(0x80A, {0, 4}, 16);
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.bytes, 16u);
        // The first u32 of configuration space holds the vendor id in its low half and the device
        // id in its high half.
        const uint16_t deviceId = uint16_t(answer.field(0) >> 16);
        const Answer listed = device.control(0x801, {}, 640);
        bool found = false;
        // Each list record is 64 bytes, or 16 fields, with the device id in its first field and
        // the link name at byte 12. Both must match in the same record.
        for (size_t i = 0; i < listed.bytes / 64; ++i)
            found |= std::strcmp(reinterpret_cast<const char*>(listed.output.data() + i * 64 + 12),
                                 link) == 0 &&
                     listed.field(i * 16) == deviceId;
        EXPECT_TRUE(found) << std::hex << deviceId;
        EXPECT_EQ(answer.field(1), 0u); // only the asked bytes are written

        // More than the output holds, or a range that leaves configuration space.
        EXPECT_EQ(device.control(0x80A, {0, 20}, 16).status, kInvalidParameter);
        EXPECT_EQ(device.control(0x80A, {0}, 16).status, kInvalidParameter);
        // The third letter of the link picks out the PCI board, whose configuration space has 256
        // bytes where PCI Express has 4096. Both ranges overrun by four bytes (252 + 8 = 260, 4092
        // + 8 = 4100). The 8 bytes do fit the output, so the status is kUnsuccessful and not
        // kInvalidParameter.
        answer = device.control(0x80A, {link[2] == 'B' ? 252u : 4092u, 8}, 8);
        EXPECT_EQ(answer.status, kUnsuccessful);
        EXPECT_EQ(answer.bytes, 0u);

        // Cache line size and latency timer are writable.
        const uint32_t memory = KsimVirtualAlloc(4096);
        ASSERT_NE(memory, 0u);
        const uint8_t values[2] = {0x10, 0x40};
        std::memcpy(reinterpret_cast<void*>(uintptr_t{memory} + 8), values, 2);
        // The record holds an offset, a length and the address of the data in the caller's memory;
        // that address is a 32-bit field, which is why the buffer comes from KsimVirtualAlloc.
        answer = device.control(0x80B, {0x0C, 2, memory + 8}, 0);
        // Which outcome is right depends on the rights the tests run with. Without raw I/O the
        // refusal is all that can be checked for this link, and the memory must be freed before
        // moving on.
        if (!mayUseRawIo()) {
            EXPECT_EQ(answer.status, kAccessDenied);
            KsimVirtualFree(memory);
            continue;
        }
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.bytes, 0u);
        // The bytes 0x10 and 0x40 read back as 0x4010 because the lower address is the low byte.
        EXPECT_EQ(device.control(0x80A, {0x0C, 2}, 4).field(0), 0x4010u);
        // A caller address outside the caller's memory writes nothing.
        EXPECT_EQ(device.control(0x80B, {0x0C, 2, memory + 4095}, 0).status, kAccessViolation);
        EXPECT_EQ(device.control(0x80B, {0x0C, 2, 0x10}, 0).status, kAccessViolation);
        EXPECT_EQ(device.control(0x80A, {0x0C, 2}, 4).field(0), 0x4010u);
        EXPECT_EQ(device.control(0x80B, {0x0C, 2}, 0).status, kInvalidParameter);
        KsimVirtualFree(memory);

        // A process without raw I/O rights is refused.
        const auto run = ksim::test::runWithNamespace(
            zarn::test::binDir() / "../tests/qxk_board_client", {"rawio", link});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The refusal shows in the status the client prints, 0xC0000022 (access denied), and not
        // in its exit code.
        EXPECT_EQ(run.output, "status 0xC0000022\n");
    }
}

// The same code can be served by one driver and unknown to another: 0x806 reaches a register
// window on the QxBrenthWDF boards but is refused on the other two drivers.
TEST_F(DeviceControl, CodesServedPerDriver) {
    struct Case {
        const char* link;
        uint32_t function;
        uint32_t status;
    } cases[] = {
        {"QxUlmoWDF00", 0x806, kInvalidDeviceRequest},
        {"QxUlmoWDF00", 0x807, kInvalidDeviceRequest},
        {"QxFendraMaxWDF00", 0x806, kInvalidDeviceRequest},
        {"QxFendraMaxWDF00", 0x807, kInvalidDeviceRequest},
        {"QxFendraMaxWDF00", 0x853, kSuccess}, // accepted, nothing happens
        {"QxBrenthWDF00", 0x853, kInvalidDeviceRequest},
        {"QxUlmoWDF00", 0x853, kInvalidDeviceRequest},
        {"QxBrenthWDF00", 0x840, kInvalidDeviceRequest},    // generation B's status word
        {"QxUlmoWDF00", 0x81D, kInvalidDeviceRequest},      // the Fendra FPGA port
        {"QxFendraMaxWDF00", 0x80F, kInvalidDeviceRequest}, // no systems of boards
        {"QxUlmoWDF00", 0x851, kInvalidDeviceRequest},
        {"QxBrenthWDF00", 0xFFF, kInvalidDeviceRequest},
        {"QxFendraMaxWDF00", 0xFFF, kInvalidDeviceRequest},
    };
    for (const Case& c : cases) {
        Device device(c.link);
        // Four input bytes and eight output bytes pass the short-buffer check, so the status comes
        // from whether the driver serves the code. Even the accepted 0x853 returns no bytes.
        const Answer answer = device.control(c.function, {0}, 8);
        EXPECT_EQ(answer.status, c.status) << c.link << " " << c.function;
        EXPECT_EQ(answer.bytes, 0u);
    }
}

} // namespace
