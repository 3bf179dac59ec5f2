// The streaming loop against a simulated hardware system for real: the kernel host plays the
// main job's boards, the resource-manager service runs as a child over them, and the engine
// streams from the first board through the acquisition API and through the dispatcher.

#include "middle/qxrm/testsupport/simulated_systems.h"
#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/recording_host.h"
#include "platform/testsupport/test_environment.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace zarn::qxtest {
namespace {
namespace fs = std::filesystem;

constexpr const char* kBoardName = zarn::test::SimulatedSystemsUnderTest::kGenerationAName;
constexpr uint64_t kBoardSeed = zarn::test::SimulatedSystemsUnderTest::kGenerationASeed;
// The board's default record (depth 8192, no holdoff) and its 64-byte segment tail.
constexpr int64_t kSegmentSamples = 8192 + 64 / 2;
constexpr int kShownBeforeAbort = 5;

// A host whose message queue hands the engine a chosen action at the n-th take.
class PumpingHost : public test::RecordingHost {
public:
    bool pumpOne() override {
        ++pumps;
        if (onPump)
            onPump(pumps);
        return true;
    }
    int pumps = 0;
    std::function<void(int)> onPump;
};

// What one shown segment looked like when the engine took a message.
struct Shown {
    int buffer = -1;
    uint32_t counter = 0;
    int64_t length = 0;
    uint64_t firstWord = 0;
    bool wordsFollowOn = false;
    double transferMs = 0;
    std::string status;
};

class StreamFromSimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(systems_.start());
        // Loaded once the case's registry, names and port are in place.
        const std::string path = (zarn::test::libDir() / "libQxSsm.so").string();
        library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
    }

    void TearDown() override { systems_.stop(); }

    ApiEntries apiEntries() const {
        return bindApiEntries(
            reinterpret_cast<QxSsmEntryByOrdinalFn*>(::dlsym(library_, "QxSsmEntryByOrdinal")));
    }

    // Takes the simulated board: locked on the API path, bound to its lookup handle on the
    // direct path.
    void takeBoard(QxTestEngine& e, bool api) {
        const int32_t count = e.access().countSystems(0);
        ASSERT_EQ(count, 6) << "four emulated systems and two simulated hardware systems";
        for (int32_t i = 0; i < count; ++i) {
            uint32_t h = 0;
            if (api)
                ASSERT_GE(e.access().lockNextFree(&h), 0);
            else
                h = static_cast<uint32_t>(e.access().bindDirect(static_cast<size_t>(i)));
            QXSYSTEMINFO info{};
            info.Size = sizeof info;
            ASSERT_GE(e.access().systemInfoOf(h, &info), 0);
            if (std::string(info.BoardName) == kBoardName) {
                (api ? e.access().apiHandle : e.access().directHandle) = h;
                return;
            }
        }
        FAIL() << kBoardName << " not found";
    }

    zarn::test::SimulatedSystemsUnderTest systems_;
    void* library_ = nullptr; // kept for the process: the library keeps its connection
};

TEST_F(StreamFromSimulatedBoard, EachSegmentIsShownAsItArrivesUntilAbort) {
    for (const bool api : {true, false}) {
        SCOPED_TRACE(api ? "acquisition API" : "dispatcher (/disp)");
        PumpingHost window_;
        QxTestOptions options;
        options.useApi = api;
        options.streaming = true;
        auto engine =
            std::make_unique<QxTestEngine>(options, apiEntries(), bindDriverEntries(), window_);
        QxTestEngine& e = *engine;
        takeBoard(e, api);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(e.QxTestInitSystem(), 0);
        for (const auto& m : window_.messages)
            EXPECT_EQ(m.text.find("StmAllocateBuffer"), std::string::npos) << m.text;
        EXPECT_EQ(e.extendedOptions[0], 0x2000u) << "image 1 is the board's streaming image";
        for (void* b : e.streamBuffers)
            ASSERT_NE(b, nullptr);

        // Expert 1 checked with /stream: the streaming image in force on the board.
        e.acquisition.Mode |= 0x40000000;
        e.streamingExpertMode = true;
        ASSERT_GE(e.QxTestCommitConfig(), 0);
        window_.messages.clear();

        std::vector<Shown> shown;
        window_.onPump = [&](int pumps) {
            Shown s;
            const uint8_t* display = e.channelSlots[0].display;
            for (int i = 0; i < 3; ++i)
                if (display == e.streamBuffers[i])
                    s.buffer = i;
            s.counter = e.counter;
            s.length = e.channelSlots[0].displayLength;
            s.transferMs = e.lastTransferMs;
            s.status = e.statusText;
            if (s.buffer >= 0) {
                // The board's memory as a byte stream: u64 words counting their own offset.
                std::vector<uint64_t> words(size_t(s.length) * 2 / 8);
                std::memcpy(words.data(), display, words.size() * 8);
                s.firstWord = words[0];
                s.wordsFollowOn = true;
                for (size_t j = 1; j < words.size() && s.wordsFollowOn; ++j)
                    s.wordsFollowOn = words[j] == words[j - 1] + 8;
            }
            shown.push_back(s);
            if (pumps == kShownBeforeAbort)
                e.abortRequest = true; // "A&bort" taken from the queue
        };
        e.QxTestStartCapture();
        ASSERT_TRUE(e.capturing);
        e.QxTestPollStatus(); // the whole run, as the message loop's poll runs it

        ASSERT_EQ(shown.size(), size_t(kShownBeforeAbort)) << "the run ended after the abort";
        std::vector<int> order;
        for (const Shown& s : shown)
            order.push_back(s.buffer);
        EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 2, 1}));
        for (size_t k = 0; k < shown.size(); ++k) {
            SCOPED_TRACE("segment " + std::to_string(k));
            EXPECT_EQ(shown[k].status, "Triggered...");
            EXPECT_EQ(shown[k].length, kSegmentSamples);
            EXPECT_TRUE(shown[k].wordsFollowOn) << "one whole segment of the board's stream";
            EXPECT_EQ(shown[k].firstWord >> 56, kBoardSeed);
            EXPECT_GT(shown[k].transferMs, 0) << "the figures of the segment before";
            if (k == 0)
                continue;
            EXPECT_EQ(shown[k].counter, shown[k - 1].counter + 1);
            // Each segment continues the stream where the one before ended.
            EXPECT_EQ(shown[k].firstWord - shown[k - 1].firstWord, uint64_t(kSegmentSamples) * 2);
        }
        EXPECT_GT(e.lastRateMBs, 0);
        EXPECT_TRUE(window_.messages.empty())
            << window_.messages[0].caption << ": " << window_.messages[0].text;
        EXPECT_EQ(e.statusText, "Ready");
        EXPECT_FALSE(e.capturing);
        EXPECT_FALSE(e.abortRequest);
        EXPECT_EQ(shown[0].counter, 0u) << "the run starts the count afresh";
        EXPECT_EQ(e.counter, uint32_t(kShownBeforeAbort + 1))
            << "one count per shown segment and one at the end";
        EXPECT_EQ(e.access().readStatus(), 0) << "the board was aborted";
        e.access().release();
    }
}

} // namespace
} // namespace zarn::qxtest
