// The checks a configuration passes before the board gets it, with and without coercion.
#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "standins/hwboard/records.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace hwboard;

// A whole configuration over owned tables of one channel and one trigger.
struct Whole {
    // Valid defaults that each test starts from and then spoils in one place; config refers to the
    // acquisition record in here.
    Configuration records = defaultConfiguration();
    std::vector<uint8_t> channels = std::vector<uint8_t>(qxChannelTableSize(1));
    std::vector<uint8_t> triggers = std::vector<uint8_t>(qxTriggerTableSize(1));
    QXSYSTEMCONFIG config{};

    // The pointers in config lead to this object's own records and vectors, so a Whole has to stay
    // where it was built: a copy would still point at the source's data. Each vector has room for
    // one entry, which the counts below must match.
    Whole() {
        config.Size = sizeof config;
        config.AcqConfig = &records.acquisition;
        config.Channels = reinterpret_cast<QXCHANNELTABLE*>(channels.data());
        config.Triggers = reinterpret_cast<QXTRIGGERTABLE*>(triggers.data());
        config.Channels->Count = 1;
        config.Triggers->Count = 1;
        *qxChannelTableEntry(config.Channels, 0) = records.channel;
        *qxTriggerTableEntry(config.Triggers, 0) = records.trigger;
    }
    QXACQUISITIONCONFIG& acq() { return records.acquisition; }
};

TEST(HwBoardRecords, TheDefaultsAreValidAndTellTheBoardTheirDepth) {
    Whole whole;
    EXPECT_EQ(validateSystemConfig(whole.config, false), qxdrv::kSuccess);
    EXPECT_EQ(whole.acq().Depth, 8192);
    EXPECT_EQ(whole.acq().SegmentSize, 8192) << "no pre-trigger";
    unsigned char block[kBoardConfigBytes];
    boardConfigBlock(whole.acq(), block);
    uint32_t mode = 0;
    uint64_t memoryDepth = 0, afterTrigger = 0;
    // The block is a plain byte array without a promised alignment, so the fields are copied out
    // at their offsets. Depth and SegmentSize are both 8192 by default, so the two lengths come
    // out equal.
    std::memcpy(&mode, block + 24, 4);
    std::memcpy(&memoryDepth, block + 112, 8);
    std::memcpy(&afterTrigger, block + 120, 8);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(memoryDepth, 8192u);
    EXPECT_EQ(afterTrigger, 8192u);
}

TEST(HwBoardRecords, InvalidAcquisitionValuesAreRefusedOrCoerced) {
    // One fault applied to the valid defaults. error is what strict validation answers;
    // coercedDepth is the depth left after coercion, which stays 8192 where the fault lies in
    // another field.
    struct Case {
        const char* what;
        void (*spoil)(QXACQUISITIONCONFIG&);
        int32_t error;
        int64_t coercedDepth;
    };
    // The depth cases change SegmentSize along with Depth, so that the pre-trigger rule is not
    // broken as well. Coercion goes down to whole units of 32 samples: 8200 / 32 is 256.25, so 256
    // * 32 = 8192 remains. A depth of 0 becomes one unit, and a depth past the memory becomes the
    // maximum.
    const Case cases[] = {
        {"depth off the memory unit",
         [](QXACQUISITIONCONFIG& a) { a.Depth = a.SegmentSize = 8200; },
         qxdrv::kErrInvalidDepthGranularity, 8192},
        {"depth below one unit", [](QXACQUISITIONCONFIG& a) { a.Depth = a.SegmentSize = 0; },
         qxdrv::kErrInvalidDepth, 32},
        {"depth beyond the memory",
         [](QXACQUISITIONCONFIG& a) { a.Depth = a.SegmentSize = kMaxMemorySamples + 32; },
         qxdrv::kErrInvalidDepth, kMaxMemorySamples},
        {"pre-trigger", [](QXACQUISITIONCONFIG& a) { a.SegmentSize = 16384; },
         qxdrv::kErrInvalidPretrigger, 8192},
        {"dual mode", [](QXACQUISITIONCONFIG& a) { a.Mode = 2; }, qxdrv::kErrInvalidMode, 8192},
        // Only image 1, the streaming image, exists.
        {"expert image 2", [](QXACQUISITIONCONFIG& a) { a.Mode = 1 | qxdrv::kModeExpert2; },
         qxdrv::kErrInvalidMode, 8192},
        {"sample rate", [](QXACQUISITIONCONFIG& a) { a.SampleRate = 5; },
         qxdrv::kErrInvalidSampleRate, 8192},
        {"segments", [](QXACQUISITIONCONFIG& a) { a.SegmentCount = 2; },
         qxdrv::kErrInvalidSegmentCount, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Whole refused;
        c.spoil(refused.acq());
        const QXACQUISITIONCONFIG before = refused.acq();
        EXPECT_EQ(validateSystemConfig(refused.config, false), c.error);
        // The failed validation must leave the record alone, or this direct check would not meet
        // the same fault.
        EXPECT_EQ(checkAcquisition(refused.acq()), c.error);
        EXPECT_EQ(std::memcmp(&before, &refused.acq(), sizeof before), 0) << "left as it was";

        Whole coerced;
        c.spoil(coerced.acq());
        EXPECT_EQ(validateSystemConfig(coerced.config, true), qxdrv::kSuccessCoerced);
        EXPECT_EQ(coerced.acq().Depth, c.coercedDepth);
        EXPECT_EQ(coerced.acq().SegmentSize, coerced.acq().Depth);
        // Strict validation of the coerced record proves that one pass of coercion mends it
        // completely.
        EXPECT_EQ(validateSystemConfig(coerced.config, false), qxdrv::kSuccess);
    }
}

TEST(HwBoardRecords, TablesAndSizesAreCheckedBeforeAnyValue) {
    Whole tooMany;
    // The table has storage for one entry, so the count has to be refused before a second entry is
    // read. Coercion is on to show that it does not mend this.
    tooMany.config.Channels->Count = 2;
    EXPECT_EQ(validateSystemConfig(tooMany.config, true), qxdrv::kErrTooManyChannelRecords);
    Whole otherChannel;
    qxChannelTableEntry(otherChannel.config.Channels, 0)->ChannelIndex = 2;
    EXPECT_EQ(validateSystemConfig(otherChannel.config, true), qxdrv::kErrInvalidChannel)
        << "no coercion makes a second channel";
    Whole otherTrigger;
    qxTriggerTableEntry(otherTrigger.config.Triggers, 0)->TriggerIndex = 3;
    EXPECT_EQ(validateSystemConfig(otherTrigger.config, false), qxdrv::kErrInvalidTrigger);
    Whole badSize;
    // One less than the 112 bytes of the record; a wrong size stays an error even with coercion
    // on.
    badSize.acq().Size = 111;
    EXPECT_EQ(validateSystemConfig(badSize.config, true), qxdrv::kErrWrongSize);
    Whole missing;
    missing.config.Triggers = nullptr;
    EXPECT_EQ(validateSystemConfig(missing.config, false), qxdrv::kErrMissingPointer);
    Whole noTables;
    // Empty tables pass while a null table pointer does not: the tables must exist, but their
    // entries may be absent.
    noTables.config.Channels->Count = 0;
    noTables.config.Triggers->Count = 0;
    EXPECT_EQ(validateSystemConfig(noTables.config, false), qxdrv::kSuccess);
}

} // namespace
