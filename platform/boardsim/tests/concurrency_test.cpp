#include "board_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace zarn::boardsim;
using namespace zarn::boardsim::test;

namespace {

// Interrupt, deferred and request threads on one board at once. Four writers each own one
// byte of a shared word: a byte write that rewrote the whole word unlocked would lose the
// others' bytes.
TEST(Concurrency, SimultaneousAccessesKeepEveryByte) {
    auto board = makeBoard("QxFendraWdf pcie 1");
    constexpr int kRounds = 2000;
    std::atomic<int> interrupts{0};
    board->setInterruptCallback([&] { interrupts.fetch_add(1, std::memory_order_relaxed); });

    std::vector<std::thread> threads;
    for (unsigned byte = 0; byte < 4; ++byte) {
        threads.emplace_back([&, byte] {
            for (int i = 0; i < kRounds; ++i) {
                uint32_t value = uint32_t((i + byte) & 0xFF);
                ASSERT_TRUE(board->writeRegister(1, 0x40 + byte, AccessWidth::Byte, value));
                uint32_t back = 0;
                ASSERT_TRUE(board->readRegister(1, 0x40 + byte, AccessWidth::Byte, back));
                ASSERT_EQ(back, value);
            }
        });
    }
    threads.emplace_back([&] { // the interrupt source
        for (int i = 0; i < kRounds; ++i) {
            board->assertInterrupt();
            board->deassertInterrupt();
        }
    });
    threads.emplace_back([&] { // command traffic through the port
        uint64_t port = board->resources()[1].start + 128;
        for (int i = 0; i < kRounds; ++i) {
            board->writePhysical(port + 4, AccessWidth::Dword, 0x900000);
            board->writePhysical(port + 8, AccessWidth::Dword, 1);
            uint32_t status = 0;
            board->readPhysical(port + 8, AccessWidth::Dword, status);
            ASSERT_EQ(status & 1, 1u);
        }
    });
    threads.emplace_back([&] { // configuration reads beside it all
        for (int i = 0; i < kRounds; ++i) {
            uint8_t head[64];
            ASSERT_EQ(board->readConfig(0, head, sizeof head), 64u);
            ASSERT_EQ(head[2] | head[3] << 8, 1);
        }
    });
    for (auto& t : threads)
        t.join();

    uint32_t expected = 0;
    for (unsigned byte = 0; byte < 4; ++byte)
        expected |= uint32_t((kRounds - 1 + byte) & 0xFF) << (8 * byte);
    EXPECT_EQ(read32(*board, 1, 0x40), expected);
    EXPECT_EQ(interrupts.load(), kRounds);
}

// A host disconnecting its interrupt while the board asserts: after the empty callback is
// set, the old one never runs again.
TEST(Concurrency, DisconnectWaitsForARunningCallback) {
    auto board = makeBoard("Drv pcie 1");
    std::atomic<bool> connected{true};
    std::atomic<int> lateCalls{0};
    board->setInterruptCallback([&] {
        if (!connected.load())
            lateCalls.fetch_add(1);
    });
    std::atomic<bool> stop{false};
    std::thread source([&] {
        while (!stop.load()) {
            board->assertInterrupt();
            board->deassertInterrupt();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    board->setInterruptCallback({});
    connected = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    source.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

} // namespace
