// Simulated hardware systems for real: the kernel host plays the main job's two boards, the
// resource-manager service runs as a child over them and the default emulated systems, and
// client processes lock, capture, stream and die through libQxSsm.so.

#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/boardsim/boardsim.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

using zarn::test::numbersOf;
using zarn::test::stepsOf;

using Systems = zarn::test::SimulatedSystemsUnderTest;
constexpr uint32_t kGenerationA = Systems::kGenerationAType,
                   kGenerationB = Systems::kGenerationBType;
constexpr uint8_t kSeedA = Systems::kGenerationASeed, kSeedB = Systems::kGenerationBSeed;

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint64_t> wordsOf(const fs::path& file) {
    const std::string bytes = textOf(file);
    std::vector<uint64_t> words(bytes.size() / 8);
    std::memcpy(words.data(), bytes.data(), words.size() * 8);
    return words;
}

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// One number of `zarnksim ctl stats`.
uint64_t hostFigure(const std::string& name) {
    const auto run =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "stats"});
    const auto at = run.output.find("\n" + name + " ");
    EXPECT_NE(at, std::string::npos) << run.output;
    return at == std::string::npos ? 0 : std::stoull(run.output.substr(at + name.size() + 2));
}

class SimulatedSystems : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(systems_.start()); }

    static std::vector<std::string> client(const std::string& command, uint32_t type) {
        return {command, hex(type)};
    }

    zarn::test::SimulatedSystemsUnderTest systems_;
};

TEST_F(SimulatedSystems, OneProcessCapturesTheBoardMemoryWhileAnotherHoldsTheOtherBoard) {
    struct Case {
        uint32_t captured, held;
        uint8_t seed; // as the bus file gives it
        const char* info;
    };
    // Board type = device id, board name = link name, one channel of 16 bits.
    const Case cases[] = {
        {kGenerationA, kGenerationB, 0x49, "1 1168 1 16 2 33554432 QxBrenthWDF00"},
        {kGenerationB, kGenerationA, 0xA2, "1 2562 1 16 2 33554432 QxUlmoWDF00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        zarn::test::ChildProcess holder(HWBOARD_CLIENT, client("hold", c.held));
        const auto init = holder.readLine(std::chrono::seconds(30));
        ASSERT_TRUE(init);
        EXPECT_EQ(*init, "init 6") << "four emulated systems and two simulated hardware systems";
        const auto got = holder.readLine(std::chrono::seconds(30));
        ASSERT_TRUE(got);
        const auto held = numbersOf<long long>(got->substr(4));
        ASSERT_EQ(held.size(), 2u) << *got;
        EXPECT_EQ(held[0], 1);
        EXPECT_EQ(held[1] & 0x40000, 0) << "a hardware system's lookup handle";

        // Nobody else gets the held board, while the other one is free.
        const auto refused = zarn::test::runProgram(HWBOARD_CLIENT, client("try", c.held));
        EXPECT_NE(refused.output.find("get -21 0"), std::string::npos) << refused.output;

        const fs::path samples = zarn::test::testRoot() / "samples.bin";
        const auto run =
            zarn::test::runProgram(HWBOARD_CLIENT, {"capture", hex(c.captured), samples.string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        auto steps = stepsOf(run.output);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(steps["init"], "6");
        const auto mine = numbersOf<long long>(steps["get"]);
        ASSERT_EQ(mine.size(), 2u);
        EXPECT_EQ(mine[0], 1);
        EXPECT_NE(mine[1], held[1]);
        EXPECT_EQ(steps["info"], c.info);
        EXPECT_EQ(steps["caps"], "-45") << "no sample-rate capability";
        EXPECT_EQ(steps["expert"], "-45");
        EXPECT_EQ(steps["acq"], "1 8192 8192 1") << "the default record, without pre-trigger";
        EXPECT_EQ(steps["commit"], "1");
        EXPECT_EQ(steps["event"], "1");
        EXPECT_EQ(steps["start"], "1");
        EXPECT_EQ(steps["wait"], "1") << "the board's end of acquisition reaches the caller";
        EXPECT_EQ(steps["transfer"], "1 0 8192");
        EXPECT_EQ(steps["free"], "1");

        // The samples are the board's memory after its first start, from the record's start.
        const std::vector<uint64_t> words = wordsOf(samples);
        ASSERT_EQ(words.size(), 8192u * 2 / 8);
        for (size_t j = 0; j < words.size(); ++j)
            ASSERT_EQ(words[j], zarn::boardsim::boardMemoryWord(8 * j, 1, c.seed)) << "word " << j;

        holder.closeInput();
        const auto freed = holder.readLine();
        ASSERT_TRUE(freed);
        EXPECT_EQ(*freed, "free 1");
        EXPECT_EQ(holder.wait(), 0);
    }
}

TEST_F(SimulatedSystems, AStreamingRoundFillsTheBufferWithTheBoardStream) {
    for (const auto& [type, seed] : {std::pair{kGenerationA, kSeedA}, {kGenerationB, kSeedB}}) {
        SCOPED_TRACE(hex(type));
        const fs::path samples = zarn::test::testRoot() / "stream.bin";
        const auto run =
            zarn::test::runProgram(HWBOARD_CLIENT, {"stream", hex(type), samples.string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        auto steps = stepsOf(run.output);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(steps["allocate"], "1");
        EXPECT_EQ(steps["transfer"], "1");
        EXPECT_EQ(steps["status"], "1 0 65536 0") << "done, no overflow, every sample, not the end";
        EXPECT_EQ(steps["again"], "-12") << "no transfer is pending any more";
        EXPECT_EQ(steps["release"], "1");
        EXPECT_EQ(steps["free"], "1");
        // No acquisition ran: the board's stream from its power-on position.
        const std::vector<uint64_t> words = wordsOf(samples);
        ASSERT_EQ(words.size(), 65536u * 2 / 8);
        for (size_t j = 0; j < words.size(); ++j)
            ASSERT_EQ(words[j], zarn::boardsim::boardMemoryWord(8 * j, 0, seed)) << "word " << j;
    }
}

TEST_F(SimulatedSystems, AClientKilledWhileHoldingASystemLosesItsLockAndItsKernelEntries) {
    // Once the service has enumerated, it is one of the host's processes too.
    const auto first = zarn::test::runProgram(HWBOARD_CLIENT, client("try", kGenerationA));
    ASSERT_NE(first.output.find("get 1 "), std::string::npos) << first.output;
    const uint64_t processes = hostFigure("processes");
    const uint64_t allocations = hostFigure("physical-allocations");
    {
        zarn::test::ChildProcess doomed(HWBOARD_CLIENT, client("hold-buffer", kGenerationA));
        ASSERT_TRUE(doomed.waitForLine("buffer 1", std::chrono::seconds(30)));
        EXPECT_EQ(hostFigure("processes"), processes + 1);
        EXPECT_EQ(hostFigure("physical-allocations"), allocations + 1);
        const auto refused = zarn::test::runProgram(HWBOARD_CLIENT, client("try", kGenerationA));
        EXPECT_NE(refused.output.find("get -21 0"), std::string::npos) << refused.output;
        doomed.kill(SIGKILL);
        doomed.wait();
    }
    bool released = false;
    for (int i = 0; i < 300 && !released; ++i) {
        released = hostFigure("processes") == processes &&
                   hostFigure("physical-allocations") == allocations;
        if (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(released) << "the kernel host dropped the process and its buffer";

    // The service's refresh finds the owner gone; another process gets the system.
    zarn::test::ChildProcess next(HWBOARD_CLIENT, client("hold", kGenerationA));
    ASSERT_TRUE(next.readLine(std::chrono::seconds(30)));
    const auto got = next.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->substr(0, 6), "get 1 ") << *got;
    next.closeInput();
    EXPECT_EQ(next.wait(), 0);
}

} // namespace
