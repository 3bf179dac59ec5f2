// The engine against its real neighbours: the acquisition API over the running service and
// the emulated systems, and the dispatcher straight (direct path).

#include "middle/qxrmdll/qxrmdll.h"
#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/tests/api_service_suite.h"
#include "middle/qxtest/tests/recording_host.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

namespace zarn::qxtest {
namespace {

using test::RecordingHost;

// The smallest and largest sample code of a slot's first `count` values.
template <typename T> std::pair<int64_t, int64_t> spanOf(const uint8_t* data, int64_t count) {
    // The limits start at the opposite ends, so the first value replaces both. With a count of
    // zero nothing replaces them and the result is {INT64_MAX, INT64_MIN}, so callers check the
    // length first.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int64_t i = 0; i < count; ++i) {
        T v;
        // The slot is plain bytes, so each value is copied out instead of read through a cast
        // pointer, which would need T's alignment.
        std::memcpy(&v, data + i * int64_t(sizeof(T)), sizeof v);
        lo = std::min<int64_t>(lo, v);
        hi = std::max<int64_t>(hi, v);
    }
    return {lo, hi};
}

// The API path's cases drive engines of their own over the suite's service; the direct path's
// open the dispatcher straight.
class QxTestEngineService : public test::ApiServiceSuite {
protected:
    // Every engine built here reports to the same host_, so messages pile up across engines within
    // a case until the case clears them.
    std::unique_ptr<QxTestEngine> apiEngine(const QxTestOptions& options = {}) {
        return std::make_unique<QxTestEngine>(options, library_->entries(), bindDriverEntries(),
                                              host_);
    }

    // Looks both functions up among the libraries already loaded into this process and initializes
    // before each query. A missing function or a failed initialization gives -45, which the
    // callers' check for a result of at least 0 turns into a failure.
    int32_t systemState(int16_t index, QXSYSTEMSTATE* state) {
        auto* initialize =
            reinterpret_cast<decltype(&QxRmInitialize)>(::dlsym(RTLD_DEFAULT, "QxRmInitialize"));
        if (initialize == nullptr || initialize() < 0)
            return -45;
        auto* byIndex = reinterpret_cast<decltype(&QxRmGetSystemStateByIndex)>(
            ::dlsym(RTLD_DEFAULT, "QxRmGetSystemStateByIndex"));
        return byIndex == nullptr ? -45 : byIndex(index, state);
    }

    // Runs one capture through the poll; false if it never ended or was not counted once.
    static bool captureThroughPoll(QxTestEngine& e) {
        // The counter is compared with its value before the run, so the helper also works on an
        // engine that has already captured. A capture counted twice fails just like one not
        // counted.
        const uint32_t before = e.counter;
        return test::pollCaptureToEnd(e) && e.counter == before + 1;
    }

    RecordingHost host_;
};

TEST_F(QxTestEngineService, ApiPathCapturesBothChannelsFollowingTheirSignals) {
    auto engine = apiEngine();
    QxTestEngine& e = *engine;
    ASSERT_EQ(e.access().countSystems(0), 4);
    test::lockSystemByName(e, "QxDemo 14-bit");
    ASSERT_EQ(e.QxTestInitSystem(), 0);
    EXPECT_EQ(host_.title.rfind("QxDemo 14-bit --- ", 0), 0u) << host_.title;
    EXPECT_FALSE(e.apiPollsStatus) << "the API gives events";

    // Both channels, 10 V range (the whole signal), dual mode.
    e.acquisition.Mode = 2;
    // A range of 10000 mV spans -5 V to +5 V, which is why the scale below sets full resolution
    // equal to 5000 mV.
    for (uint32_t i = 0; i < 2; ++i) {
        e.channel(i)->InputRange = 10000;
        e.channel(i)->Impedance = 1000000;
    }
    ASSERT_EQ(e.QxTestCommitConfig(), 0);
    // The streamed text is evaluated only when the assertion fails, so messages[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].text;
    e.QxTestFreeBuffers();
    ASSERT_EQ(e.QxTestAllocBuffers(), 1);
    EXPECT_EQ(e.activeChannels(), 2u);

    // Both transfer types must give the same picture. The engine, its configuration and its
    // buffers are kept between the two passes, and only transferType changes.
    for (uint16_t type : {kTransferSynchronous, kTransferAsynchronous}) {
        SCOPED_TRACE(type);
        e.transferType = type;
        ASSERT_TRUE(captureThroughPoll(e));
        EXPECT_EQ(e.statusText, "Ready");
        ASSERT_TRUE(host_.messages.empty()) << host_.messages[0].caption;
        // Channel 1: a sine of 1600 mV; channel 2: a triangle of 1000 mV (8192 codes = 5 V).
        const double mvPerCode = 5000.0 / std::abs(e.systemInfo.SampleResolution);
        for (int k = 0; k < 2; ++k) {
            // The length is asserted before spanOf reads 8192 values, so a short transfer fails
            // here and not by reading past the data.
            ASSERT_GE(e.channelSlots[k].displayLength, 8192);
            const auto [lo, hi] = spanOf<int16_t>(e.channelSlots[k].data, 8192);
            // Half the span is the amplitude in codes. At 8192 codes for 5000 mV a code is about
            // 0.61 mV, so 1600 mV is about 2621 codes, and the tolerance of 120 mV is about 197
            // codes.
            const double amplitude = (hi - lo) / 2.0 * mvPerCode;
            EXPECT_NEAR(amplitude, k == 0 ? 1600 : 1000, 120) << "channel " << k + 1;
        }
    }
    EXPECT_GT(e.lastTransferMs, 0);
    EXPECT_GT(e.lastRateMBs, 0);
    EXPECT_GE(e.access().release(), 0);
}

TEST_F(QxTestEngineService, EightBitTransfersBecomeOffset128Values) {
    auto engine = apiEngine();
    QxTestEngine& e = *engine;
    ASSERT_EQ(e.access().countSystems(0), 4);
    test::lockSystemByName(e, "QxDemo 8-bit");
    ASSERT_EQ(e.QxTestInitSystem(), 0);
    e.channel(0)->InputRange = 10000;
    e.channel(0)->Impedance = 1000000;
    ASSERT_EQ(e.QxTestCommitConfig(), 0);
    ASSERT_TRUE(captureThroughPoll(e));
    // This pointer is used again after the second transfer below, so the test relies on that
    // transfer writing into the same slot buffer.
    const uint8_t* data = e.channelSlots[0].data;
    double rawMean = 0;
    for (int i = 0; i < 8192; ++i)
        rawMean += data[i];
    rawMean /= 8192;
    EXPECT_NEAR(rawMean, 128, 12) << "unsigned codes around the middle";

    // The segment is transferred again without a new capture. The same samples now arrive as
    // signed codes, and SampleOffset moves to 127 with them.
    ASSERT_GE(e.QxTestTransferSegment(1, true), 0);
    EXPECT_EQ(e.acquisition.SampleOffset, 127);
    // The bytes are now read as int8_t, so 0xFF counts as -1 and not as 255. Averaged as unsigned
    // bytes, the values just below zero would pull the mean far from 0.
    double mean = 0;
    for (int i = 0; i < 8192; ++i)
        mean += static_cast<int8_t>(data[i]);
    mean /= 8192;
    EXPECT_NEAR(mean, 0, 12) << "signed codes around zero";
    e.access().release();
}

TEST_F(QxTestEngineService, DirectPathAddressesTwoSystemsWithoutALock) {
    // The whole sequence runs with driver events off and on, each time with a fresh engine, so
    // nothing bound in the first pass carries into the second.
    for (bool driverEvents : {false, true}) {
        SCOPED_TRACE(driverEvents);
        QxTestOptions options;
        options.useApi = false;
        options.driverEvents = driverEvents;
        host_.messages.clear();
        auto engine = apiEngine(options);
        QxTestEngine& e = *engine;
        ASSERT_EQ(e.access().countSystems(0), 4);
        // bindDirect takes an index from 0 and returns a handle from 1. Those handles, 1 and 2,
        // are the lookups used in the loop below.
        EXPECT_EQ(e.access().bindDirect(0), 1);
        EXPECT_EQ(e.access().bindDirect(1), 2);
        // System 2 is opened first and system 1 last, so the capture after the loop runs on system
        // 1. Going back to the lower handle also shows that opening one system does not tie the
        // engine to it.
        for (uint32_t lookup : {2u, 1u}) {
            e.access().directHandle = lookup;
            host_.messages.clear();
            ASSERT_EQ(e.QxTestInitSystem(), 0);
            EXPECT_NE(host_.title.find(" (ByPass SSM Mode)"), std::string::npos) << host_.title;
            // The direct path reports once for each board of the opened system. The list is
            // cleared at the start of each pass, so the count covers this opening alone.
            ASSERT_EQ(host_.messages.size(), e.systemInfo.BoardCount)
                << host_.messages.back().caption << ": " << host_.messages.back().text;
            EXPECT_EQ(host_.messages[0].caption, "Board found");
            // rfind with position 0 can match only at the very start, so this checks a prefix
            // without searching the rest of the text.
            EXPECT_EQ(host_.messages[0].text.rfind(e.systemInfo.BoardName, 0), 0u);
            EXPECT_NE(host_.messages[0].text.find("EEPROM options : 0x"), std::string::npos);
        }
        EXPECT_EQ(e.driverEvents, driverEvents) << "the emulated driver takes the events";
        ASSERT_TRUE(captureThroughPoll(e));
        EXPECT_EQ(e.statusText, "Ready");
        EXPECT_EQ(e.channelSlots[0].displayLength, e.acquisition.Depth) << "the record as captured";

        // No lock: the service still lends every system.
        for (int16_t i = 1; i <= 4; ++i) {
            QXSYSTEMSTATE state{};
            // Size is set in the zeroed record before the call, so that the record states its own
            // length.
            state.Size = sizeof state;
            ASSERT_GE(systemState(i, &state), 0);
            EXPECT_EQ(state.State, 0) << "system " << i;
        }
        // The engine releases its system within the pass, before the next pass builds another
        // engine over the same service.
        e.access().release();
    }
}

TEST_F(QxTestEngineService, ReportShowsTheErrorTextAndTheStatusModulo65536) {
    auto engine = apiEngine();
    QxTestEngine& e = *engine;
    const auto errorText = library_->entries().errorString;
    ASSERT_NE(errorText, nullptr);
    char text[1024];
    errorText(-8, text, sizeof text);
    // The text is copied out because the same buffer is filled again for the second code below.
    const std::string minus8 = text;
    e.QxTestReportStatus(-8, "Error");
    // Results of 0 and 1 are not errors and must show nothing. The count of two messages further
    // down proves it, and the caption "never" would name the culprit.
    e.QxTestReportStatus(1, "never");
    e.QxTestReportStatus(0, "never");
    // -65544 is -65536 - 8, so its remainder modulo 65536 is -8. The message keeps the text looked
    // up for the full code, but the number shown in brackets is the reduced one.
    errorText(-65544, text, sizeof text);
    e.QxTestReportStatus(-65544, "Other");
    ASSERT_EQ(host_.messages.size(), 2u);
    EXPECT_EQ(host_.messages[0].text, minus8 + " (-8)");
    EXPECT_EQ(host_.messages[0].caption, "Error");
    EXPECT_EQ(host_.messages[1].text, std::string(text) + " (-8)");
    EXPECT_EQ(host_.messages[1].caption, "Other");
}

} // namespace
} // namespace zarn::qxtest
