// The drivers' board handlers against the simulated boards: the command port, systems of
// several boards, the start, and transfer preparation checked against positions worked out
// by hand for each family (depth D = 4096 samples, trigger-relative depth T = 1024).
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

struct Block {
    uint32_t mode = 1;
    uint64_t depth = 4096;
    uint64_t trigger = 1024;
    uint64_t wrap = 0;       // at 80 (at 128 in the Mirrow family)
    uint32_t word = 0;       // configuration word at 140
    uint32_t decimation = 1; // at 136
    uint8_t selector = 0;    // at 180 (Mirrow family)
    bool mirrow = false;
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(mirrow ? 184 : 152, 0);
        std::memcpy(b.data() + 24, &mode, 4);
        std::memcpy(b.data() + (mirrow ? 128 : 80), &wrap, 8);
        std::memcpy(b.data() + 112, &depth, 8);
        std::memcpy(b.data() + 120, &trigger, 8);
        std::memcpy(b.data() + 136, &decimation, 4);
        std::memcpy(b.data() + 140, &word, 4);
        if (mirrow)
            b[180] = selector;
        return b;
    }
};

void setConfig(const Device& device, const Block& block) {
    const auto bytes = block.bytes();
    ASSERT_EQ(device.controlBytes(0x80E, bytes.data(), uint32_t(bytes.size()), 0).status, kSuccess);
}

struct Request {
    int64_t startOffset = 0;
    uint32_t segment = 1;
    int32_t adjust = 0;
    uint32_t sampleMode = 0;
    bool alternate = false;
};

struct Position {
    uint32_t status = 0;
    int32_t result = 0;
    uint32_t remainder = 0, address = 0, segmentStart = 0, fine = 0;
    int32_t skip = 0;
    int64_t preTrigger = 0, effective = 0;
};

Position prepareTransfer(const Device& device, const Request& s) {
    std::vector<uint8_t> in(52, 0);
    std::memcpy(in.data(), &s.startOffset, 8);
    std::memcpy(in.data() + 8, &s.segment, 4);
    std::memcpy(in.data() + 16, &s.adjust, 4);
    std::memcpy(in.data() + 32, &s.sampleMode, 4);
    in[49] = s.alternate ? 1 : 0;
    const Answer a = device.controlBytes(0x811, in.data(), 52, 72);
    Position p;
    p.status = a.status;
    if (a.status != kSuccess)
        return p;
    p.result = int32_t(a.field(0));
    p.remainder = a.field(1);
    p.address = a.field(2);
    p.segmentStart = a.field(3);
    p.fine = a.field(4);
    p.skip = int32_t(a.field(11));
    std::memcpy(&p.preTrigger, a.output.data() + 48, 8);
    std::memcpy(&p.effective, a.output.data() + 56, 8);
    EXPECT_EQ(a.field(16), a.field(11)); // the skip again
    for (size_t i = 5; i < 11; ++i)
        EXPECT_EQ(a.field(i), 0u) << "field " << i;
    return p;
}

// One row of a hand table: the block, the request, and the answer worked out by hand.
struct Row {
    const char* what;
    Block block;
    Request setup;
    uint32_t remainder, address, segmentStart, fine;
    int64_t preTrigger, effective;
};

void checkTable(const std::string& link, const std::vector<Row>& rows) {
    Device device(link);
    ASSERT_TRUE(device.open()) << link;
    for (const Row& row : rows) {
        SCOPED_TRACE(link + ": " + row.what);
        setConfig(device, row.block);
        const Position p = prepareTransfer(device, row.setup);
        ASSERT_EQ(p.status, kSuccess);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.remainder, row.remainder);
        EXPECT_EQ(p.address, row.address);
        EXPECT_EQ(p.segmentStart, row.segmentStart);
        EXPECT_EQ(p.fine, row.fine);
        EXPECT_EQ(p.skip, -int32_t(row.fine + row.remainder));
        EXPECT_EQ(p.preTrigger, row.preTrigger);
        EXPECT_EQ(p.effective, row.effective);
    }
}

Block withMode(uint32_t mode) {
    Block b;
    b.mode = mode;
    return b;
}

class BoardHandlers : public SharedHostTest<BoardHandlers> {
public:
    static std::string busText() {
        // Segment information on the PCI boards: segment 1 A = 0x2835 (fine nibbles 3 and 5,
        // start bits 321), B = 0; segment 2 A = 0x2800, B = 0x2000000 (wraps).
        return "QxFendraWdf pcie 0x5001 acq-us=0\n"
               "QxFendraWdf pci 0x5002 segments=0x2835:0,0x2800:0x2000000\n"
               "QxFendraWdf pci 0x5003 segments=0x2835:0\n"
               "QxFendraWdf pci 0x5004 segments=0x2835:0\n"
               "QxMirrowWdf pcie 0x5101\n"
               "QxMirrowWdf pci 0x5102 segments=0x2835:0\n"
               "QxMirrowWdf pci 0x5103 segments=0x2835:0\n"
               "QxQuintalWdf pcie 0x5201\n"
               "QxQuintalWdf pci 0x5202 segments=0x2835:0\n"
               "QxUlmoWdf pcie 0x6001\n"
               "QxFendraMaxWdf pcie 0x7001\n"
               "QxFendraWdf pci 0x5005 command=dead\n"
               "QxFendraWdf pci 0x5006 command=error\n"
               "QxUlmoWdf pcie 0x6002 command=dead\n"
               "QxUlmoWdf pcie 0x6003 command=error\n"
               "QxFendraWdf pci 0x5007 addon=dead\n"
               "QxQuintalWdf pcie 0x5203 acq-us=0\n";
    }
};

TEST_F(BoardHandlers, FendraPositionsOnPciExpress) {
    // Single mode: s = 3; segment start (D - T) >> 4 = 192, P = 192 << 4 = 3072; m = 5:
    // g = 128, h = 96; the segment start halves to 96.
    Block wrapped = withMode(1);
    wrapped.wrap = 50;
    checkTable(
        "QxBrenthWDF00",
        {
            {"before the pre-trigger depth", withMode(1), {-5000}, 0, 0, 192, 0, -3072, -3072},
            {"after the trigger", withMode(1), {100, 1, 3}, 7, 198, 192, 0, -3072, 100},
            {"sample mode 4", withMode(1), {100, 1, 3, 4}, 7, 396, 192, 0, -3072, 100},
            {"wrap adjustment", wrapped, {100, 1, 3}, 21, 194, 192, 0, -3072, 100},
        });
}

TEST_F(BoardHandlers, FendraPositionsOnPci) {
    // Dual mode: s = k = m = 2; g = 1024, h = 768. Segment 1: start 321 >> 3 = 40, fine
    // 3 + 5; P = (40 / 2) << 2 = 80. Segment 2 wraps: P = 768 << 2 = 3072.
    Block alternateEnd = withMode(2);
    alternateEnd.word = 0x400;
    alternateEnd.wrap = 10;
    checkTable("QxBrenthWDF01",
               {
                   {"segment 1 early", withMode(2), {-100}, 0, 20, 40, 8, -80, -80},
                   {"segment 1 late", withMode(2), {7}, 3, 41, 40, 8, -80, 7},
                   {"segment 2 wraps", withMode(2), {-5000, 2}, 0, 296, 40, 0, -3072, -3072},
                   {"alternate end mode", alternateEnd, {50}, 0, 10, 0, 0, 0, 50},
               });
}

TEST_F(BoardHandlers, MirrowPositions) {
    // PCI Express, single mode: segment start 3072 >> 5 = 96 (not halved), k = 5: P = 3072;
    // m = 5, g = 128, h = 96.
    Block pcie = withMode(1);
    pcie.mirrow = true;
    checkTable("QxMirrowWDF00",
               {{"after the trigger", pcie, {100, 1, 3, 4}, 7, 99, 96, 0, -3072, 100}});
    // PCI, single mode: fine = 3 only, start 40, k = 4 with no halving: P = 640; m = 3,
    // g = 512, h = 384.
    Block pci = pcie;
    checkTable("QxMirrowWDF01", {{"early", pci, {-1000}, 0, 472, 40, 3, -640, -640}});
}

TEST_F(BoardHandlers, QuintalPositions) {
    // PCI Express, single mode: start 192, P = 3072; m = 4: g = 256, h = 192, no halving.
    checkTable("QxWyvraWDF00",
               {{"after the trigger", withMode(1), {100, 1, 3}, 7, 198, 192, 0, -3072, 100},
                {"sample mode 4", withMode(1), {100, 1, 3, 4}, 7, 396, 192, 0, -3072, 100}});
    // PCI, single mode: fine 3, start 40, P = (40 / 2) << 3 = 160; g = 512, h = 384.
    checkTable("QxWyvraWDF01", {{"early", withMode(1), {-1000}, 0, 20, 40, 3, -160, -160}});
}

TEST_F(BoardHandlers, GenerationBPositions) {
    // Ulmo: single u = 5 in units of 40, dual u = 4 in units of 20; x = offset + D - T.
    checkTable("QxUlmoWDF00", {{"single early", withMode(1), {-5000}, 0, 0, 96, 0, -3072, -3072},
                               {"single late", withMode(1), {100, 1, 3}, 15, 79, 96, 0, -3072, 100},
                               {"dual", withMode(2), {100}, 12, 158, 192, 0, -3072, 100}});
    // Fendra Max: quad u = 3 in units of 8 (k = 5: P = min(384, 96) << 5), single in 32.
    checkTable("QxFendraMaxWDF00", {{"quad", withMode(4), {100}, 4, 396, 384, 0, -3072, 100},
                                    {"single", withMode(1), {100}, 4, 99, 96, 0, -3072, 100}});
}

TEST_F(BoardHandlers, UnusableGeometryIsRefusedWithoutBoardWrites) {
    struct Case {
        const char* link;
        Block block;
    } cases[] = {
        {"QxBrenthWDF01", withMode(2)},    // D = 0 below
        {"QxBrenthWDF00", withMode(1)},    // D = 2: g = D >> 5 = 0
        {"QxFendraMaxWDF00", withMode(3)}, // no memory unit
        {"QxUlmoWDF00", withMode(1)},      // D = 0
    };
    cases[0].block.depth = 0;
    cases[1].block.depth = 2;
    cases[1].block.trigger = 0;
    cases[3].block.depth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Device device(c.link);
        setConfig(device, c.block);
        logOn(c.link);
        EXPECT_EQ(prepareTransfer(device, {}).status, kInvalidParameter);
        EXPECT_TRUE(takeLog(c.link).empty());
    }
}

TEST_F(BoardHandlers, SegmentInformationIsReadOncePerSegmentAndStart) {
    const std::string link = "QxBrenthWDF01";
    Device device(link);
    setConfig(device, withMode(2));
    logOn(link);
    prepareTransfer(device, {});
    prepareTransfer(device, {});
    auto reads = [&] {
        const auto commands = commandsOf(takeLog(link));
        return std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
            return c.rfind("command 0xE00000 ", 0) == 0 || c.rfind("command 0x1100001 ", 0) == 0;
        });
    };
    EXPECT_EQ(reads(), 2); // A and B once
    const std::vector<uint32_t> start = {0, 0, 0, 0};
    ASSERT_EQ(device.control(0x80C, start, 4).field(0), 1u);
    prepareTransfer(device, {});
    EXPECT_EQ(reads(), 2);
    // The board writes of a prepare, in order; offset 0 of segment 2 is address
    // (768 + 40 + 1024 - 768) mod 1024 = 40.
    prepareTransfer(device, {0, 2});
    const auto log = takeLog(link);
    const std::vector<std::string> expected = {"command 0xE00000 0x1",  "command 0x1100001 0x1",
                                               "write 1 0x40 0x0",      "command 0xB00000 0x1",
                                               "write 1 0xC 0x4",       "write 1 0xC 0x0",
                                               "command 0x1000000 0x28"};
    EXPECT_EQ(log, expected);
}

TEST_F(BoardHandlers, MirrowAlternateTransferStart) {
    const std::string link = "QxMirrowWDF01";
    Device device(link);
    Block block = withMode(1);
    block.mirrow = true;
    setConfig(device, block);
    prepareTransfer(device, {});
    logOn(link);
    Request alternate;
    alternate.alternate = true;
    prepareTransfer(device, alternate);
    const std::vector<std::string> expected = {
        "write 1 0x40 0x0", "command 0xB00000 0x0", "write 1 0x84 0x200", "write 1 0xC 0x4",
        "write 1 0xC 0x0",  "command 0x610000 0x0", "write 1 0x84 0x0"};
    EXPECT_EQ(takeLog(link), expected);
    // Shorter and longer blocks than the family keeps are refused.
    std::vector<uint8_t> bytes(185, 0);
    for (uint32_t length : {151u, 185u})
        EXPECT_EQ(device.controlBytes(0x80E, bytes.data(), length, 0).status, kInvalidParameter);
}

TEST_F(BoardHandlers, MasterSlaveCorrectionRoundsByTheReferenceDecimation) {
    Device head("QxMirrowWDF01"); // board id 0x400 + index
    Device slave("QxMirrowWDF02");
    // Board ids from the list, in link order.
    const Answer list = head.control(0x801, {}, 64 * 20);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < list.bytes / 64; ++i) {
        uint16_t device;
        std::memcpy(&device, list.output.data() + i * 64, 2);
        if (device == 0x5102 || device == 0x5103)
            ids.push_back(list.field(i * 16 + 2));
    }
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(head.control(0x80F, {ids[1], 1}, 4).field(0), 1u);
    ASSERT_EQ(head.control(0x812, {6}, 4).field(0), 1u); // the slave's value
    // Without correction offset 0 gives address 40, remainder 0 (m = 3, g = 512, h = 384).
    struct Case {
        uint8_t selector;
        const Device* board;
        uint32_t address, remainder;
    } cases[] = {
        {0, &slave, 40, 2}, // reference the head: diff 6 over 4 rounds to 2
        {1, &head, 39, 6},  // reference the slave: diff -6 gives -2
        {7, &head, 40, 0},  // no such board: no correction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        Block block = withMode(1);
        block.mirrow = true;
        block.decimation = 4;
        block.selector = c.selector;
        setConfig(head, block); // reaches the slave too
        const Position p = prepareTransfer(*c.board, {});
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.remainder, c.remainder);
    }
    ASSERT_EQ(head.controlBytes(0x80F, nullptr, 0, 4).field(0), 1u);
}

TEST_F(BoardHandlers, SystemsLinkAndDissolve) {
    const char* links[] = {"QxBrenthWDF01", "QxBrenthWDF02", "QxBrenthWDF03"};
    Device head(links[0]), second(links[1]), third(links[2]);
    const Answer list = head.control(0x801, {}, 64 * 20);
    auto idOf = [&](uint16_t deviceId) {
        for (uint32_t i = 0; i < list.bytes / 64; ++i) {
            uint16_t device;
            std::memcpy(&device, list.output.data() + i * 64, 2);
            if (device == deviceId)
                return list.field(i * 16 + 2);
        }
        return 0u;
    };
    const uint32_t ids[] = {idOf(0x5002), idOf(0x5003), idOf(0x5004)};
    Block zero;
    zero.depth = 0;
    auto configReaches = [&](const Device& board) {
        return prepareTransfer(board, {}).status == kSuccess;
    };
    for (const Device* d : {&head, &second, &third})
        setConfig(*d, zero);

    ASSERT_EQ(head.control(0x80F, {ids[1], 1, ids[2], 1}, 4).field(0), 1u);
    setConfig(head, withMode(2));
    EXPECT_TRUE(configReaches(second));
    EXPECT_TRUE(configReaches(third));

    // A start ends every board, then starts the slaves and the master last.
    for (const char* link : links)
        logOn(link);
    ASSERT_EQ(head.control(0x80C, {0x8200, 0, 0, 0}, 4).field(0), 1u);
    std::vector<std::pair<unsigned long long, std::string>> merged;
    for (const char* link : links)
        for (const auto& line : commandsOf(takeLogWithSequence(link))) {
            const auto hash = line.find(" #");
            merged.emplace_back(std::stoull(line.substr(hash + 2)),
                                std::string(link) + " " + line.substr(0, hash));
        }
    std::sort(merged.begin(), merged.end());
    std::vector<std::string> order;
    for (const auto& m : merged)
        order.push_back(m.second);
    const std::vector<std::string> expected = {
        "QxBrenthWDF02 command 0x510000 0x0", "QxBrenthWDF03 command 0x510000 0x0",
        "QxBrenthWDF01 command 0x510000 0x0", "QxBrenthWDF02 command 0x310000 0x0",
        "QxBrenthWDF03 command 0x310000 0x0", "QxBrenthWDF01 command 0x310000 0x0"};
    EXPECT_EQ(order, expected);

    // An empty list makes all three lone boards: the head's block reaches no other board.
    ASSERT_EQ(head.controlBytes(0x80F, nullptr, 0, 4).field(0), 1u);
    setConfig(second, zero);
    setConfig(third, zero);
    setConfig(head, withMode(2));
    EXPECT_FALSE(configReaches(second));
    EXPECT_FALSE(configReaches(third));

    // Unknown, repeated and the head's own id: -6, and every named board is lone.
    for (const std::vector<uint32_t>& entries : {std::vector<uint32_t>{ids[1], 1, 0x4FF, 1},
                                                 {ids[1], 1, ids[1], 1},
                                                 {ids[0], 0, ids[2], 1}}) {
        EXPECT_EQ(int32_t(head.control(0x80F, entries, 4).field(0)), -6);
        setConfig(second, zero);
        setConfig(head, withMode(2));
        EXPECT_FALSE(configReaches(second));
    }
    EXPECT_EQ(int32_t(head.control(0x810, {0x4FF}, 4).field(0)), -6);
    EXPECT_EQ(head.control(0x810, {ids[0]}, 4).field(0), 1u);
}

TEST_F(BoardHandlers, CommandPortAnswers) {
    struct Case {
        const char* link;
        int32_t write;     // 0x808 and 0x81C status
        uint32_t readBack; // 0x809's value
    } cases[] = {
        {"QxBrenthWDF01", 1, 1},
        {"QxBrenthWDF04", -101, 0x0},
        {"QxBrenthWDF05", -100, 0xA5A5A5A5},
        {"QxUlmoWDF00", 1, 1},
        {"QxUlmoWDF01", -101, 0xA5A5A5A5},
        {"QxUlmoWDF02", -100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Device device(c.link);
        ASSERT_TRUE(device.open());
        EXPECT_EQ(int32_t(device.control(0x808, {0x200013, 0, 1}, 4).field(0)), c.write);
        const Answer back = device.control(0x81C, {0x200013, 0, 1}, 8);
        EXPECT_EQ(int32_t(back.field(0)), c.write);
        const Answer read = device.control(0x809, {0x200013, 0}, 8);
        EXPECT_EQ(read.field(0), 1u);
        EXPECT_EQ(read.field(1), c.readBack);
    }
    // Generation B runs the command under the board timer: time-out x 12500 in register 52.
    logOn("QxUlmoWDF00");
    Device ulmo("QxUlmoWDF00");
    EXPECT_EQ(int32_t(ulmo.control(0x808, {0x510000, 0, 3}, 4).field(0)), 1);
    const auto log = takeLog("QxUlmoWDF00");
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "write 1 0x34 0x927C"); // 3 x 12500
    EXPECT_EQ(log[1], "write 1 0x1C 0x200");
    EXPECT_EQ(log[2], "write 1 0x1C 0x100");
    EXPECT_EQ(log[3], "write 1 0x1C 0x0");
}

TEST_F(BoardHandlers, AddonRegistersAndIndirectMemory) {
    for (const char* link : {"QxBrenthWDF00", "QxBrenthWDF01", "QxWyvraWDF01", "QxUlmoWDF00"}) {
        SCOPED_TRACE(link);
        Device device(link);
        EXPECT_EQ(device.control(0x813, {0x1205, 0xCAFE}, 4).field(0), 1u); // register 5
        const Answer reg = device.control(0x814, {5}, 8);
        EXPECT_EQ(reg.field(0), 1u);
        EXPECT_EQ(reg.field(1), 0xCAFEu);
        // The Quintal and Ulmo add-ons keep a flash in their indirect memory (flash tests).
        if (std::string(link).rfind("QxBrenth", 0) != 0)
            continue;
        EXPECT_EQ(device.control(0x818, {0x1000, 0x77}, 4).field(0), 1u);
        EXPECT_EQ(device.control(0x818, {0x1004, 0x88}, 4).field(0), 1u);
        const Answer indirect = device.control(0x819, {0x1000}, 8);
        EXPECT_EQ(indirect.field(0), 1u);
        EXPECT_EQ(indirect.field(1), 0x77u);
    }
    // The merged handler serves no indirect access.
    EXPECT_EQ(Device("QxFendraMaxWDF00").control(0x818, {0, 0}, 4).status, kInvalidDeviceRequest);
}

TEST_F(BoardHandlers, DeadAddonTimesOut) {
    Device device("QxBrenthWDF06");
    const auto from = std::chrono::steady_clock::now();
    EXPECT_EQ(int32_t(device.control(0x813, {1, 2}, 4).field(0)), -101);
    EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(1900));
}

TEST_F(BoardHandlers, QuintalIndicatorFollowsTheAcquisition) {
    const std::string link = "QxWyvraWDF02";
    Device device(link);
    const KSIM_HANDLE end = KsimCreateEventA(nullptr, 1, 0, nullptr);
    ASSERT_EQ(device.control(0x80D, {end, 1}, 4).field(0), 1u);
    logOn(link);
    ASSERT_EQ(device.control(0x80C, {0x8200, 0, 0, 0}, 4).field(0), 1u);
    ASSERT_EQ(KsimWaitForSingleObject(end, 5000), 0u);
    std::vector<std::string> indicator;
    for (int i = 0; i < 100 && indicator.size() < 2; ++i) {
        for (const auto& line : takeLog(link))
            if (line.rfind("addon-write 0x1E ", 0) == 0)
                indicator.push_back(line);
        if (indicator.size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(indicator,
              (std::vector<std::string>{"addon-write 0x1E 0x3C", "addon-write 0x1E 0x0"}));
    KsimCloseHandle(end);
}

} // namespace
