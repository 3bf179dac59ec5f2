/*
 * Checks that AppProfile stores its strings, numbers and binary values in the current user's
 * registry hive, under Software, company, application and section. Values are written through one
 * object and read back through another, or looked up in the Registry singleton directly. That
 * singleton is shared by the tests, so each test uses an application name of its own.
 */
#include "platform/profile/app_profile.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

namespace zarn::profile {
namespace {

using reg::Hive;
using reg::Registry;

TEST(AppProfile, KeepsSettingsUnderTheApplicationsKey) {
    AppProfile profile("Zarn", "Velotrace");
    EXPECT_EQ(profile.company(), "Zarn");
    ASSERT_TRUE(profile.writeString("Application", "AutoRestore", "true"));
    ASSERT_TRUE(profile.writeInt("Settings", "Count", 7));
    const std::vector<uint8_t> bytes{1, 0, 255};
    ASSERT_TRUE(profile.writeBinary("Settings", "Placement", bytes));

    // Goes round AppProfile to pin the key path and value type that other readers of the registry
    // would see.
    const auto stored = Registry::instance().getValue(
        Hive::CurrentUser, "Software\\Zarn\\Velotrace\\Application", "AutoRestore");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, reg::ValueType::String);

    // A fresh object proves that the values come from the registry and not from the first object;
    // the lower-case names show that case is ignored.
    AppProfile again("Zarn", "Velotrace");
    EXPECT_EQ(again.getString("application", "autorestore", "false"), "true");
    EXPECT_EQ(again.getInt("Settings", "Count", 1), 7u);
    EXPECT_EQ(again.getBinary("Settings", "Placement"), bytes);

    // Missing keys and other types give the fallback.
    EXPECT_EQ(again.getString("Application", "Missing", "dflt"), "dflt");
    EXPECT_EQ(again.getString("Settings", "Count", "dflt"), "dflt");
    // The stored string "true" is not converted to a number, so the fallback 3 comes back.
    EXPECT_EQ(again.getInt("Application", "AutoRestore", 3), 3u);
    EXPECT_FALSE(again.getBinary("Settings", "Count").has_value());
    EXPECT_EQ(AppProfile("Zarn", "Other").getString("Application", "AutoRestore", "no"), "no");
}

TEST(AppProfile, NullKeyOrValueDeletes) {
    AppProfile profile("Zarn", "DeleteTest");
    ASSERT_TRUE(profile.writeString("S", "a", "1"));
    ASSERT_TRUE(profile.writeString("S", "b", "2"));
    ASSERT_TRUE(profile.writeString("S", "a", nullptr));
    EXPECT_EQ(profile.getString("S", "a", "gone"), "gone");
    EXPECT_EQ(profile.getString("S", "b", ""), "2");
    // With a null key the whole section key goes, including "b", which survived the deletion of
    // "a".
    ASSERT_TRUE(profile.writeString("S", nullptr, nullptr));
    EXPECT_FALSE(
        Registry::instance().keyExists(Hive::CurrentUser, "Software\\Zarn\\DeleteTest\\S"));
    EXPECT_TRUE(profile.writeString("S", nullptr, nullptr)); // already gone
}

} // namespace
} // namespace zarn::profile
