// The second driver generation against the simulated boards with their own DMA engine:
// message-signalled interrupts, start modes and the record count, the data path (FIFO, DMA
// with 64-bit chunks and speed measurement, buffer transfers with their -805 and -806
// answers), the watchdog, and the end and status-word codes.
#include "boards/kernelspace/tests/board_log.h"
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr uint32_t kWaitObject0 = 0, kWaitTimeout = 0x102;
constexpr uint64_t kSeed = 0x5A;

// The board commands of a log without their data words.
std::vector<std::string> commandWordsOf(const std::vector<std::string>& log) {
    std::vector<std::string> commands = commandsOf(log);
    for (std::string& command : commands)
        command = command.substr(0, command.rfind(' '));
    return commands;
}
bool contains(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

uint8_t streamByte(uint64_t position, uint64_t starts = 0) {
    const uint64_t word = (position & ~uint64_t{7}) | starts << 40 | kSeed << 56;
    return uint8_t(word >> (8 * (position & 7)));
}
// The board's stream from offset 0, whatever number of starts the board counts in it.
void expectStream(const uint8_t* bytes, size_t size) {
    uint64_t first = 0;
    std::memcpy(&first, bytes, 8);
    const uint64_t starts = (first >> 40) & 0xFFFF;
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(bytes[i], streamByte(i, starts)) << "byte " << i;
}

// Single-channel mode with the whole memory before the trigger: offset 0 is address 0.
void configure(const Device& device, uint32_t mode = 1, uint64_t depth = 1u << 20) {
    ASSERT_EQ(configureBoard(device, mode, depth).status, kSuccess);
}
// The transfer switches; answers the driver's status.
int32_t prepare(const Device& device, bool useDma, bool byInterrupt = false, uint32_t segment = 1) {
    const Answer answer = setTransferSwitches(device, {useDma, byInterrupt, segment});
    EXPECT_EQ(answer.status, kSuccess);
    return int32_t(answer.field(0));
}
int32_t start(const Device& device, uint32_t mask, uint32_t mode) {
    const Answer answer = device.control(0x80C, {mask, mode, 0, 0}, 4);
    EXPECT_EQ(answer.status, kSuccess);
    return int32_t(answer.field(0));
}

// 0x835 on an overlapped handle: done at once or pending.
bool transfer(KSIM_HANDLE h, const uint32_t input[5], uint32_t output[5],
              KSIM_OVERLAPPED& overlapped) {
    return KsimDeviceIoControl(h, 0x2220D4, input, 20, output, 20, nullptr, &overlapped) ||
           KsimGetLastError() == KSIM_ERROR_IO_PENDING;
}

class GenerationB : public SharedHostTest<GenerationB> {
public:
    static std::string busText() {
        return "QxUlmoWdf pcie 0x6001 seed=0x5A acq-us=0 msi=1\n"
               "QxFendraMaxWdf pcie 0x7001 seed=0x5A acq-us=0 records=3 msi=4\n"
               "QxFendraPlusWdf pcie 0x7101 seed=0x5A acq-us=200000 dma-rate=1\n"
               "QxUlmoWdf pcie 0x6002 msi=2 irq=line\n"
               "QxFendraPlusWdf pcie 0x7102 seed=0x5A acq-us=0 records=2\n";
    }
};

TEST_F(GenerationB, LineInterruptWithMessagesEnabledFailsTheStart) {
    EXPECT_NE(host_->errorOutput().find("line 4: board QxUlmoWdf failed to start: 0xC000009A"),
              std::string::npos)
        << host_->errorOutput();
    EXPECT_FALSE(Device("QxUlmoWDF01").open());
    EXPECT_TRUE(Device("QxUlmoWDF00").open());      // one message, signalled
    EXPECT_TRUE(Device("QxFendraMaxWDF00").open()); // four
}

TEST_F(GenerationB, StartModesAndTheRecordCount) {
    const std::string link = "QxUlmoWDF00";
    Device device(link);
    UserEvents events(device);
    struct Case {
        const char* what;
        uint32_t mask, mode;
        const char* command;
        bool trigger, end, endedByRecordCount;
    } cases[] = {
        // Modes other than 1 and 2 mark the acquisition running: the record count ends it
        // and stands for its end.
        {"normal", 0x1088000, 0, "command 0x310000", true, true, true},
        // Mode 2 is not marked running: its record count ends nothing.
        {"mode 2", 0x1088000, 2, "command 0x1500000", true, false, false},
        {"mode 2 with its end", 0x1088200, 2, "command 0x1500000", true, true, false},
        // Mode 1 reports by bits 26 (trigger) and 25 (end), not by the others.
        {"mode 1", 0x6000000, 1, "command 0x400000", true, true, false},
        {"mode 1, other bits", 0x88200, 1, "command 0x400000", false, false, false},
        {"mode 1, end only", 0x2000000, 1, "command 0x400000", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.reset();
        logOn(link);
        EXPECT_EQ(start(device, c.mask, c.mode), 1);
        EXPECT_EQ(KsimWaitForSingleObject(events.trigger, c.trigger ? 5000 : 100) == kWaitObject0,
                  c.trigger);
        EXPECT_EQ(KsimWaitForSingleObject(events.end, c.end ? 5000 : 100) == kWaitObject0, c.end);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the deferred call's end
        std::vector<std::string> expected = {"command 0x510000", c.command};
        if (c.endedByRecordCount)
            expected.push_back("command 0x510000");
        EXPECT_EQ(commandWordsOf(takeLog(link)), expected);
    }
    // The end code of the Ulmo board: the end command, nothing written back.
    logOn(link);
    EXPECT_EQ(device.control(0x828, {0}, 4).status, kSuccess);
    EXPECT_EQ(commandWordsOf(takeLog(link)), std::vector<std::string>{"command 0x510000"});
    EXPECT_EQ(device.control(0x828, {0}, 0).status, kInvalidParameter);
    EXPECT_EQ(device.control(0x840, {}, 4).status, kInvalidDeviceRequest);
    EXPECT_EQ(Device("QxFendraMaxWDF00").control(0x828, {0}, 4).status, kInvalidDeviceRequest);
}

TEST_F(GenerationB, RecordCountSetsTheStatusWordAndLimitsSegments) {
    const std::string link = "QxFendraMaxWDF00";
    Device device(link);
    configure(device, 1, 4096);
    ASSERT_EQ(device.control(0x841, {0}, 0).status, kSuccess);
    EXPECT_EQ(device.control(0x840, {}, 4).field(0), 0u);
    EXPECT_EQ(prepare(device, false, false, 9), 1); // no count reported yet
    UserEvents events(device);
    logOn(link);
    EXPECT_EQ(start(device, 0x1088200, 0), 1);
    ASSERT_EQ(KsimWaitForSingleObject(events.end, 5000), kWaitObject0);
    uint32_t word = 0;
    for (int i = 0; i < 200 && (word & 2) == 0; ++i) {
        word = device.control(0x840, {}, 4).field(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(word, 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The count read and the end of the acquisition, without a running mark.
    EXPECT_EQ(commandWordsOf(takeLog(link)),
              (std::vector<std::string>{"command 0x510000", "command 0x310000", "command 0x200013",
                                        "command 0x510000"}));
    const Answer state = device.control(0x820, {}, 11192);
    uint32_t records = 0;
    std::memcpy(&records, state.output.data() + 20, 4);
    EXPECT_EQ(records, 3u);
    // Segments are 1-based: the third of three records is served, the fourth refused.
    EXPECT_EQ(prepare(device, false, false, 3), 1);
    EXPECT_EQ(prepare(device, false, false, 4), -80);
    const Answer set = device.control(0x841, {0}, 0);
    EXPECT_EQ(set.status, kSuccess);
    EXPECT_EQ(device.control(0x840, {}, 4).field(0), 0u);
    EXPECT_EQ(prepare(device, false, false, 4), 1);
}

TEST_F(GenerationB, PlusSetsTheBoardEventOnTheRecordCount) {
    Device device("QxFendraPlusWDF01");
    const KSIM_HANDLE board = KsimCreateEventA(nullptr, 1, 0, nullptr);
    ASSERT_EQ(device.control(0x80D, {board, 3}, 4).field(0), 1u);
    EXPECT_EQ(start(device, 0x1000000, 0), 1);
    EXPECT_EQ(KsimWaitForSingleObject(board, 5000), kWaitObject0);
    KsimCloseHandle(board);
}

TEST_F(GenerationB, ReadsByFifoAndDmaWithoutSpeedMeasurement) {
    const std::string link = "QxUlmoWDF00";
    Device device(link);
    configure(device);
    logOn(link);
    // The FIFO: eight registers in turn, a tail of three bytes.
    ASSERT_EQ(prepare(device, false), 1);
    std::vector<uint8_t> fifo(1027);
    ASSERT_EQ(device.read(fifo.data(), 1027).bytes, 1027u);
    expectStream(fifo.data(), fifo.size());
    // DMA polled and by interrupt, each from address 0 again.
    for (const bool byInterrupt : {false, true}) {
        SCOPED_TRACE(byInterrupt ? "by interrupt" : "polled");
        ASSERT_EQ(prepare(device, true, byInterrupt), 1);
        std::vector<uint8_t> data(1u << 20);
        const Answer read = device.read(data.data(), uint32_t(data.size()));
        ASSERT_EQ(read.status, kSuccess);
        ASSERT_EQ(read.bytes, data.size());
        expectStream(data.data(), data.size());
    }
    for (const auto& line : takeLog(link)) {
        EXPECT_EQ(line.rfind("write 1 0x40C ", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("write 1 0x410 ", 0), std::string::npos) << line;
    }
}

TEST_F(GenerationB, BufferTransfersAnswerTheRecordCountAndTheRange) {
    const std::string link = "QxFendraMaxWDF00";
    Device device(link);
    const KSIM_HANDLE h = openOverlapped(link);
    ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
    configure(device);
    EXPECT_EQ(start(device, 0x88200, 0), 1); // no record count: the note is clear
    Answer answer = device.control(0x833, {1u << 20}, 8);
    ASSERT_EQ(answer.field(0), 1u);
    const uint32_t buffer = answer.field(1);
    EXPECT_EQ(int32_t(device.control(0x835, {buffer + (1u << 20) - 16, 32, 0, 0, 0}, 20).field(0)),
              -806);
    EXPECT_EQ(int32_t(device.control(0x835, {0x1000, 32, 0, 0, 0}, 20).field(0)), -48);
    ASSERT_EQ(prepare(device, false), 1); // the stream from address 0

    KSIM_OVERLAPPED overlapped{};
    uint32_t output[5] = {};
    const uint32_t input[5] = {buffer, 1u << 19, 0, 0, 0};
    ASSERT_TRUE(transfer(h, input, output, overlapped));
    uint32_t transferred = 0;
    ASSERT_TRUE(KsimGetOverlappedResult(h, &overlapped, &transferred, 1));
    EXPECT_EQ(output[0], 1u);
    EXPECT_EQ(output[1], 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t{buffer});
    expectStream(bytes, 1u << 19);

    // Once the board reported its record count, transfers are refused until the next start.
    UserEvents events(device);
    EXPECT_EQ(start(device, 0x1088200, 0), 1);
    ASSERT_EQ(KsimWaitForSingleObject(events.end, 5000), kWaitObject0);
    int32_t status = 0;
    for (int i = 0; i < 200 && status != -805; ++i) {
        status = int32_t(device.control(0x835, {buffer, 32, 0, 0, 0}, 20).field(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status, -805);
    EXPECT_EQ(start(device, 0x88200, 0), 1);
    ASSERT_EQ(prepare(device, false), 1);
    std::memset(output, 0, sizeof output);
    ASSERT_TRUE(transfer(h, input, output, overlapped));
    ASSERT_TRUE(KsimGetOverlappedResult(h, &overlapped, &transferred, 1));
    EXPECT_EQ(output[0], 1u);
    EXPECT_EQ(device.control(0x834, {buffer}, 4).field(0), 1u);
    KsimCloseHandle(h);
}

// A slow stream transfer ends when the board reports its record count while streaming:
// -805, with the stream status (bit 1) as its overflow flag.
TEST_F(GenerationB, StreamEndsAPendingTransferAtTheRecordCount) {
    const std::string link = "QxFendraPlusWDF00";
    Device device(link);
    const KSIM_HANDLE h = openOverlapped(link);
    ASSERT_NE(h, KSIM_INVALID_HANDLE_VALUE);
    const Answer buffer = device.control(0x833, {1u << 20}, 8);
    ASSERT_EQ(buffer.field(0), 1u);
    ASSERT_EQ(device.control(0x836, {1}, 4).field(0), 1u);
    logOn(link);
    EXPECT_EQ(start(device, 0, 101), 1);
    const auto commands = commandWordsOf(takeLog(link));
    EXPECT_TRUE(contains(commands, "command 0x4100000"));

    KSIM_OVERLAPPED overlapped{};
    uint32_t output[5] = {};
    const uint32_t input[5] = {buffer.field(1), 1u << 20, 0, 0, 0}; // a second at 1 MB/s
    ASSERT_TRUE(transfer(h, input, output, overlapped));
    uint32_t transferred = 0;
    ASSERT_TRUE(KsimGetOverlappedResult(h, &overlapped, &transferred, 1));
    EXPECT_EQ(int32_t(output[0]), -805);
    EXPECT_EQ(output[1], 2u);
    EXPECT_EQ(int32_t(device.control(0x835, {buffer.field(1), 32, 0, 0, 0}, 20).field(0)), -805);
    ASSERT_EQ(device.control(0x836, {0}, 4).field(0), 1u);
    KsimCloseHandle(h);
}

TEST(GenerationBHost, SpeedMeasurementFollowsTheParametersKey) {
    const auto add = ksim::test::runWithNamespace(
        zarn::test::binDir() / "zarnreg",
        {"add", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\QxUlmoWdf\\Parameters", "/v",
         "KDebugDmaSpeed", "/t", "REG_DWORD", "/d", "1"});
    ASSERT_EQ(add.exitCode, 0) << add.output;
    HostProcess host("QxUlmoWdf pcie 0x6001 seed=0x5A\n"
                     "QxFendraMaxWdf pcie 0x7001 seed=0x5A\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    for (const std::string link : {"QxUlmoWDF00", "QxFendraMaxWDF00"}) {
        SCOPED_TRACE(link);
        Device device(link);
        configure(device);
        ASSERT_EQ(prepare(device, true, link == "QxUlmoWDF00"), 1);
        logOn(link);
        std::vector<uint8_t> data(1u << 16);
        ASSERT_EQ(device.read(data.data(), uint32_t(data.size())).bytes, data.size());
        const auto log = takeLog(link);
        const bool on = link == "QxUlmoWDF00"; // the key is the Ulmo driver's only
        EXPECT_EQ(contains(log, "write 1 0x40C 0x1"), on);
        EXPECT_EQ(contains(log, "write 1 0x40C 0x2"), on);
        EXPECT_EQ(contains(log, "write 1 0x410 0x10000"), on);
        EXPECT_EQ(contains(log, "write 1 0x40C 0x0"), on);
    }
    const auto removed = ksim::test::runWithNamespace(
        zarn::test::binDir() / "zarnreg",
        {"delete", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\QxUlmoWdf\\Parameters", "/v",
         "KDebugDmaSpeed", "/f"});
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
}

TEST(GenerationBHost, WatchdogEndsAReadUnsuccessfully) {
    HostProcess host("QxUlmoWdf pcie 0x6001 dma=hang\n", {"--time-scale", "50"});
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    Device device("QxUlmoWDF00");
    configure(device);
    ASSERT_EQ(prepare(device, true, true), 1);
    std::vector<uint8_t> data(8192);
    const auto from = std::chrono::steady_clock::now();
    const Answer read = device.read(data.data(), 8192);
    EXPECT_EQ(read.status, kUnsuccessful);
    EXPECT_EQ(read.bytes, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(10));
    const Answer status = device.control(0x81B, {}, 16);
    EXPECT_EQ(int32_t(status.field(0)), -87);
}

} // namespace
