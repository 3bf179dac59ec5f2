// Device instances planted in the registry store: listing by class (GUIDs compared ignoring
// case and braces), their texts, and removal.
#include "platform/devices/devices.h"
#include "platform/testsupport/test_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn::devices;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Result;
using zarn::reg::Value;

namespace {

// A null desc or mfg leaves that value out of the key altogether, which is how the test gets an
// instance without a description.
void plant(const std::string& id, const std::string& guid, const char* desc, const char* mfg) {
    const std::string key = std::string(kEnumKey) + "\\" + id;
    auto& r = Registry::instance();
    r.setValue(Hive::LocalMachine, key, Value::string("ClassGUID", guid));
    if (desc != nullptr)
        r.setValue(Hive::LocalMachine, key, Value::string("DeviceDesc", desc));
    if (mfg != nullptr)
        r.setValue(Hive::LocalMachine, key, Value::string("Mfg", mfg));
}

TEST(Devices, ListsTheInstancesOfAClassAndRemovesOne) {
    // The first listing expects no device tree, so state left by another case has to be cleared
    // before it.
    zarn::test::freshCaseState();
    std::vector<DeviceInstance> found;
    EXPECT_EQ(listDevicesOfClass("{FF646F80-8DEF-11D2-9449-00105A075F6B}", found), Result::Success);
    EXPECT_TRUE(found.empty()) << "no device tree at all";

    // The first two instances share a class but differ in spelling: lower case with braces, then
    // upper case without. The USB one belongs to another class and must not be listed.
    plant("PCI\\VEN_1A2B&DEV_0490\\4&1", "{ff646f80-8def-11d2-9449-00105a075f6b}", "Board A",
          "Zarn");
    plant("PCI\\VEN_1A2B&DEV_0A02\\4&2", "FF646F80-8DEF-11D2-9449-00105A075F6B", nullptr, "Zarn");
    plant("USB\\VID_1&PID_2\\5&1", "{419E519E-FB52-4A48-BA1A-399F20BF7543}", "Other", "X");
    Registry::instance().setValue(Hive::LocalMachine,
                                  std::string(kEnumKey) + "\\PCI\\VEN_1A2B&DEV_0490\\4&3",
                                  Value::dword("ClassGUID", 1)); // not a string: no class

    ASSERT_EQ(listDevicesOfClass("{FF646F80-8def-11D2-9449-00105A075F6B}", found), Result::Success);
    ASSERT_EQ(found.size(), 2u);
    // Key order puts DEV_0490 before DEV_0A02, because '4' sorts before 'A'.
    EXPECT_EQ(found[0].instanceId, "PCI\\VEN_1A2B&DEV_0490\\4&1");
    EXPECT_EQ(found[0].description, "Board A");
    EXPECT_EQ(found[0].manufacturer, "Zarn");
    EXPECT_EQ(found[1].description, std::nullopt);

    EXPECT_EQ(removeDevice(found[0]), Result::Success);
    EXPECT_FALSE(Registry::instance().keyExists(Hive::LocalMachine, found[0].key));
    // found[0] is only a copy of the paths, so it can still be used after its key is gone, and a
    // second removal reports NotFound.
    EXPECT_EQ(removeDevice(found[0]), Result::NotFound);
    ASSERT_EQ(listDevicesOfClass("{FF646F80-8DEF-11D2-9449-00105A075F6B}", found), Result::Success);
    EXPECT_EQ(found.size(), 1u);
    // A malformed request is an error, unlike a missing tree, which gave Success and an empty
    // list.
    EXPECT_EQ(listDevicesOfClass("not a guid", found), Result::InvalidData);
}

} // namespace
