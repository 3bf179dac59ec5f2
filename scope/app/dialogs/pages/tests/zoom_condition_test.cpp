// The zoom window record: construction, equality field by field and copying.

#include "scope/app/model/zoom_condition.h"

#include <gtest/gtest.h>

namespace {

TEST(ZoomCondition, StartsAsOneRecordWithNothingElseSet) {
    const VTZoomCondition z;
    EXPECT_EQ(z.TriggerPosition, 0);
    EXPECT_EQ(z.RecordCount, 1);
    EXPECT_EQ(z.FirstRecord, 0);
    EXPECT_EQ(z.Length, 0);
    EXPECT_EQ(z.Start, 0);
}

TEST(ZoomCondition, EveryFieldTakesPartInEquality) {
    // Each value differs from its default (0, 1, 0, 0, 0), so a CopyFrom that left a field out
    // would fail the first check in the loop.
    const VTZoomCondition base = [] {
        VTZoomCondition z;
        z.TriggerPosition = 500;
        z.RecordCount = 3;
        z.FirstRecord = 2;
        z.Length = 4096;
        z.Start = -100;
        return z;
    }();
    using Change = void (*)(VTZoomCondition&);
    // One entry per field, each changing that field alone, so the index printed on failure names
    // the field. A field added to the record needs its own entry here.
    const Change changes[] = {
        [](VTZoomCondition& z) { z.TriggerPosition += 1; },
        [](VTZoomCondition& z) { z.RecordCount += 1; },
        [](VTZoomCondition& z) { z.FirstRecord += 1; },
        [](VTZoomCondition& z) { z.Length += 1; },
        [](VTZoomCondition& z) { z.Start += 1; }, // differs only in its first sample
    };
    EXPECT_TRUE(base.IsEqual(base));
    for (size_t i = 0; i < std::size(changes); ++i) {
        VTZoomCondition other;
        // A fresh copy each round keeps earlier changes from adding up and hiding a field that
        // IsEqual ignores.
        other.CopyFrom(base);
        EXPECT_TRUE(other.IsEqual(base)) << i;
        changes[i](other);
        EXPECT_FALSE(other.IsEqual(base)) << "field " << i;
        // Asked from both sides, as the comparison must not depend on which record it is called
        // on.
        EXPECT_FALSE(base.IsEqual(other)) << "field " << i;
    }

    VTZoomCondition self = base;
    self.CopyFrom(self);
    EXPECT_TRUE(self.IsEqual(base)) << "copying onto itself changes nothing";
}

} // namespace
