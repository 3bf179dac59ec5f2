// Integer scaling in 128 bits, the leading number of a text and path normalisation.

#include "scope/app/util/absolute_path.h"
#include "scope/app/util/int_scale.h"

#include <gtest/gtest.h>

TEST(IntScale, ScaleAndRescaleKeepTheFullProductAndHoldTheResult) {
    // A product beyond 64 bits still divides exactly.
    EXPECT_EQ(ScaleInt64(2000000000, 9000000000000000000LL, 1000000000, 0),
              9223372036854775807LL);        // 1.8e19 held at the 64-bit limit
    EXPECT_EQ(ScaleInt64(-7, 3, 2, 0), -10); // -21 / 2 truncates toward zero
    EXPECT_EQ(ScaleInt64(100, 1000000, 1000, 5), 99995);
    EXPECT_EQ(ScaleInt64(5, 5, 0, 1), 0); // no divisor: 0
    EXPECT_EQ(RescaleInt64(1, 1LL << 40, 1, 0, 0), 2147483647);
    EXPECT_EQ(RescaleInt64(1, -(1LL << 31), 1, 0, 0), -2147483647);
    EXPECT_EQ(RescaleInt64(3, 10, 4, 2, 1), 10); // (10 + 2) x 3 / 4 + 1
    EXPECT_EQ(RescaleInt64(3, 10, 0, 2, 1), 0);
    // 2^62 x 2^30 needs 92 bits before the division brings it back.
    EXPECT_EQ(RescaleInt64(1 << 30, 1LL << 62, 1LL << 62, 0, 0), 1 << 30);
}

TEST(IntScale, StringToLongReadsTheLeadingNumber) {
    struct Row {
        const char* text;
        int32_t value;
    } rows[] = {{"0012", 12},    {"  -45xyz", -45},           {"abc", 0}, {"", 0},
                {"0007.sig", 7}, {"99999999999", 2147483647}, {"+3", 3}};
    for (const Row& r : rows)
        EXPECT_EQ(StringToLong(r.text), r.value) << r.text;
}

TEST(AbsolutePath, NormalisesSeparatorsAndRelativeForms) {
    struct Row {
        const char* path;
        const char* result;
    } rows[] = {
        {".\\Signal Files", "/work/Signal Files"},
        {"/data//run/", "/data/run"},
        {"C:/data//run/", "C:/data/run"},
        {"a:b:c", "/work"},
        {"ab:c", "/work"},
        {"..\\up", "/up"},
        {"in/../between", "/work"},
        {"  /plain/path  ", "/plain/path"},
        {".", "/work"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MakeAbsolutePath(r.path, "/work"), r.result) << r.path;
}
