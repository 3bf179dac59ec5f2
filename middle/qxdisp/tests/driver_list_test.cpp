/*
 * Checks which registry values become driver slots and in what order. The longest test fills the
 * registry first, then loads the dispatcher, then reads the names back from the section it shares;
 * that order matters because the list must be in place when the dispatcher attaches. The other two
 * call the ordering function directly and ask for a count with no driver key present.
 */
#include "middle/qxdisp/driver_list.h"
#include "middle/qxdisp/tests/dispatcher_fixture.h"
#include "middle/qxdrv/qxdrv_entries.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace qxdisp::test {
namespace {

using zarn::reg::Hive;
using zarn::reg::Value;

std::vector<std::string> slotNames(const DispSharedMemory& shared) {
    std::vector<std::string> names;
    for (size_t i = 0; i < shared.DriverCount; ++i)
        names.push_back(boundedName(shared.DriverNames[i]));
    return names;
}

class QxDispDriverList : public QxDispTest {};

TEST_F(QxDispDriverList, OrderTiesTypesNamesAndTheSixtyFourValueLimit) {
    auto& registry = zarn::reg::Registry::instance();
    // Written one by one rather than through setDrivers, which takes REG_DWORD values only and
    // could not place the string value.
    std::vector<Value> values = {
        Value::dword("A.dll", 5),
        Value::dword("B.dll", 5),
        Value::string("Text.dll", "1"), // not a REG_DWORD: no slot
        Value::dword("C.dll", 3),
        Value::dword(std::string(50, 'L') + ".dll", 1), // does not fit a name slot
        Value::dword("sub\\Evil.dll", 1),               // a path, not a file name
        Value::dword("Never.dll", 0xFFFFFFFF),          // unusable load order
    };
    // The seven values above are padded with F07 to F63, 57 more, to reach 64. Their load orders
    // run from 107 to 163, above the real ones, so they follow in enumeration order.
    while (values.size() < 64) {
        char name[16];
        std::snprintf(name, sizeof(name), "F%02zu.dll", values.size());
        values.push_back(Value::dword(name, static_cast<uint32_t>(100 + values.size())));
    }
    // With load order 0 this would sort to the front if it were read, so names[0] exposes a limit
    // that is off by one.
    values.push_back(Value::dword("Late.dll", 0)); // position 65: never read
    for (const Value& value : values)
        ASSERT_EQ(registry.setValue(Hive::LocalMachine, kDriversKey, value),
                  zarn::reg::Result::Success);

    DispatcherLibrary dispatcher;
    ASSERT_TRUE(dispatcher.loaded());
    const qxshared::SharedSection section = mapDispatcherSection();
    ASSERT_TRUE(section.existed());
    const std::vector<std::string> names = slotNames(*section.as<DispSharedMemory>());

    // Four of the 64 values get no slot: the string, the overlong name, the path and the load
    // order 0xFFFFFFFF.
    ASSERT_EQ(names.size(), 64u - 4u);
    EXPECT_EQ(names[0], "C.dll");
    EXPECT_EQ(names[1], "B.dll");
    EXPECT_EQ(names[2], "A.dll");
    EXPECT_EQ(names[3], "F07.dll");
    EXPECT_EQ(names.back(), "F63.dll");
    for (const char* absent : {"Late.dll", "Text.dll", "Never.dll", "sub\\Evil.dll"})
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    EXPECT_EQ(section.as<DispSharedMemory>()->AttachCount, 1);
}

TEST_F(QxDispDriverList, EqualLoadOrdersPlaceTheLaterEnumeratedFirst) {
    // Three drivers share load order 5 and come out reversed as D, B, A, after E with 0 and C with
    // 3.
    const std::vector<ListedDriver> enumerated = {{"A", 5}, {"B", 5}, {"C", 3}, {"D", 5}, {"E", 0}};
    EXPECT_EQ(orderDrivers(enumerated), (std::vector<std::string>{"E", "C", "D", "B", "A"}));
}

TEST_F(QxDispDriverList, NoKeyMeansNoDriversAndACountOfZero) {
    DispatcherLibrary dispatcher;
    // A value no count would give, so the last check shows that the call left it alone.
    uint16_t count = 0xFFFF;
    EXPECT_EQ(dispatcher.entry<QxDrvGetAcquisitionSystemCountFn>("QxDrvGetAcquisitionSystemCount")(
                  0, &count),
              0);
    EXPECT_EQ(count, 0xFFFF);
}

} // namespace
} // namespace qxdisp::test
