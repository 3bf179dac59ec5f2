// The FPGA configuration load of the Fendra board and the I/O-port code of the other families,
// against the simulated boards (fpga=ok|stuck, fpga-size) and the host's port space.
#include "boards/kernelspace/tests/board_log.h"
#include "boards/kernelspace/tests/driver_client.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr uint32_t kConfigureFpga = 0x222075;

// The load's answer, with the FPGA control words the board got (register 16 of the board
// window at `controlAt`).
struct Load {
    uint32_t status = 0;
    int32_t result = 0;
    std::vector<uint32_t> controls;
};
Load load(const std::string& link, size_t bytes, const std::string& controlAt) {
    Device device(link);
    EXPECT_TRUE(device.open());
    logOn(link);
    std::vector<uint8_t> stream(bytes);
    for (size_t i = 0; i < bytes; ++i)
        stream[i] = uint8_t(i * 7);
    Load result;
    const Answer answer = device.controlCode(kConfigureFpga, stream.data(), uint32_t(bytes), 4);
    result.status = answer.status;
    result.result = int32_t(answer.field(0));
    const std::string prefix = "write 1 " + controlAt + " ";
    for (const auto& line : takeLog(link))
        if (line.rfind(prefix, 0) == 0)
            result.controls.push_back(
                uint32_t(std::stoul(line.substr(prefix.size()), nullptr, 16)));
    return result;
}

class PortAndFpga : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A scaled kernel clock: the load's 2-second waits take a tenth of a second.
        host_ = new HostProcess("QxFendraWdf pci 0x5001 fpga-size=300\n"
                                "QxFendraWdf pcie 0x5002 fpga=stuck\n"
                                "QxMirrowWdf pcie 0x5101\n"
                                "QxFendraMaxWdf pcie 0x7001\n",
                                {"--time-scale", "20"});
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(host_->ready()) << host_->errorOutput(); }
    static HostProcess* host_;
};
HostProcess* PortAndFpga::host_ = nullptr;

TEST_F(PortAndFpga, FpgaLoadsItsBitStream) {
    const Load ok = load("QxBrenthWDF00", 300, "0x10");
    ASSERT_EQ(ok.status, kSuccess);
    EXPECT_EQ(ok.result, 1);
    // Idle, program, clock low; then each byte clocked low, low, high, high, low, low; idle.
    ASSERT_EQ(ok.controls.size(), 3 + 6 * 300 + 1);
    EXPECT_EQ(std::vector<uint32_t>(ok.controls.begin(), ok.controls.begin() + 3),
              (std::vector<uint32_t>{0, 0xB0000, 0xA0000}));
    const uint32_t b = uint32_t(uint8_t(299 * 7)) << 20;
    EXPECT_EQ(std::vector<uint32_t>(ok.controls.end() - 7, ok.controls.end()),
              (std::vector<uint32_t>{b | 0xA0000, b | 0xA0000, b | 0xE0000, b | 0xE0000,
                                     b | 0xA0000, b | 0xA0000, 0}));
    // A stream shorter than the FPGA takes never reports done.
    const Load shortStream = load("QxBrenthWDF00", 299, "0x10");
    EXPECT_EQ(shortStream.result, -306);
    EXPECT_EQ(shortStream.controls.back(), uint32_t(uint8_t(298 * 7)) << 20 | 0xA0000);
    EXPECT_EQ(load("QxBrenthWDF00", 300, "0x10").result, 1);
}

TEST_F(PortAndFpga, FpgaThatNeverEndsClearingFailsAtEachWait) {
    // The first load waits in vain for the clearing to end after the clock goes low.
    const Load first = load("QxBrenthWDF01", 16, "0x90");
    EXPECT_EQ(first.result, -306);
    EXPECT_EQ(first.controls, (std::vector<uint32_t>{0, 0xB0000, 0xA0000}));
    // The next one finds the FPGA still clearing before it programs anything.
    const Load second = load("QxBrenthWDF01", 16, "0x90");
    EXPECT_EQ(second.result, -306);
    EXPECT_EQ(second.controls, (std::vector<uint32_t>{0}));
}

TEST_F(PortAndFpga, OnlyTheFendraBoardLoadsAnFpga) {
    for (const char* link : {"QxMirrowWDF00", "QxFendraMaxWDF00"}) {
        const uint32_t word = 0;
        EXPECT_EQ(Device(link).controlCode(kConfigureFpga, &word, 4, 4).status,
                  kInvalidDeviceRequest)
            << link;
    }
}

TEST_F(PortAndFpga, PortByteReachesTheHostsPortSpace) {
    const struct {
        const char* link;
        uint32_t port;
        uint8_t value;
    } writes[] = {{"QxMirrowWDF00", 0x378, 0x5A}, {"QxFendraMaxWDF00", 0x379, 0xA5}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.link);
        Device device(w.link);
        uint8_t in[5];
        std::memcpy(in, &w.port, 4);
        in[4] = w.value;
        const Answer answer = device.controlBytes(0x831, in, 5, 4);
        EXPECT_EQ(answer.status, kSuccess);
        EXPECT_EQ(answer.field(0), 1u);
        const auto port = hostControl({"port", std::to_string(w.port)});
        EXPECT_EQ(port.output, std::to_string(w.value) + "\n");
        EXPECT_EQ(port.exitCode, 0);
        // Beyond the 16-bit port space, or a short record.
        const uint32_t far[2] = {0x10000, 1};
        EXPECT_EQ(device.controlBytes(0x831, far, 5, 4).status, kInvalidParameter);
        EXPECT_EQ(device.controlBytes(0x831, in, 4, 4).status, kInvalidParameter);
    }
    EXPECT_EQ(Device("QxBrenthWDF00").controlBytes(0x831, "\x78\x03\0\0\x01", 5, 4).status,
              kInvalidDeviceRequest);
    // A process without raw I/O rights is refused.
    ksim::test::Child child(zarn::test::binDir() / "../tests/qxk_board_client",
                            {"rawio-port", "QxMirrowWDF00"});
    EXPECT_EQ(child.readLine(5000), "status 0xC0000022");
}

} // namespace
