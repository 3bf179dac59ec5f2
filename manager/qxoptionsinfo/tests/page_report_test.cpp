// Parts of the saved report that depend on stored values: memory sizes, a driver's service
// parameters, boot images and option names without the acquisition API.
#include "manager/qxoptionsinfo/module_inventory.h"
#include "manager/qxoptionsinfo/option_names.h"
#include "manager/qxoptionsinfo/page_report.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn::info;
using ::testing::HasSubstr;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;
using zarn::reg::ValueType;

namespace {

// The remainder is dropped rather than rounded: 3 * 2^30 + 5 samples print as 3 GS. Anything below
// 1024, negative counts included, stays in plain Samples.
TEST(PageReport, MemoryLinesTakeTheLargestWholeUnit) {
    const std::pair<int64_t, const char*> cases[] = {
        {int64_t(1) << 30, "Memory Size: 1 GS\n"}, {(int64_t(3) << 30) + 5, "Memory Size: 3 GS\n"},
        {int64_t(1) << 20, "Memory Size: 1 MS\n"}, {1024, "Memory Size: 1 KS\n"},
        {1023, "Memory Size: 1023 Samples\n"},     {-5, "Memory Size: -5 Samples\n"},
    };
    for (auto [samples, line] : cases)
        EXPECT_EQ(memoryLineText(samples), line) << samples;
}

TEST(PageReport, DriverServiceParametersArePrintedFromTheBytesTheyHave) {
    zarn::test::freshCaseState();
    const char* key = "SYSTEM\\CurrentControlSet\\Services\\QxUlmo\\Parameters";
    Registry& r = Registry::instance();
    // Stored as 0xFFFFFFFD and expected as -3, so a dword is printed as a signed number.
    r.setValue(Hive::LocalMachine, key, Value::dword("Timeout", uint32_t(-3)));
    // Two bytes, lowest first, make 0x1234, which is 4660; a value shorter than four bytes is
    // still printed.
    r.setValue(Hive::LocalMachine, key, Value::binary("Short", {0x34, 0x12}));
    // 2^40 does not fit in 32 bits, so this line fails if a qword is narrowed on its way to the
    // text.
    r.setValue(Hive::LocalMachine, key, Value::qword("Big", uint64_t(1) << 40));
    // Built by hand because these three bytes must have no terminating zero; the text has to end
    // where the data ends.
    Value unterminated{"Name", ValueType::String, {'a', 'b', 'c'}};
    r.setValue(Hive::LocalMachine, key, unterminated);
    r.setValue(Hive::LocalMachine, key, Value::string("", "default value is left out"));
    // The file name QxUlmoWdf.sys has to lead to the service key QxUlmo. The lines are expected in
    // the order the values were set.
    EXPECT_EQ(driverParametersText("QxUlmoWdf.sys"), "Registry Parameters\n\tTimeout: -3\n"
                                                     "\tShort: 4660\n\tBig: 1099511627776\n"
                                                     "\tName: abc\n");
    // No values were stored for this driver, so even the heading is left out.
    EXPECT_EQ(driverParametersText("QxOtherWdf.sys"), "");
}

TEST(PageReport, BootImagesAndOptionNamesWithoutTheAcquisitionApi) {
    InventoryLibraries libraries;
    libraries.acquisitionApi = "QxNoSuchApi.dll";
    setInventoryLibraries(libraries);
    ModuleRecord firmware;
    firmware.kind = kKindFirmware;
    // The number in front of the name is the system handle: the lookup below answers for 5 only.
    firmware.name = "5 - QxBoard";
    firmware.versions[1] = " 1.00.00.000";
    firmware.descriptions[1] = "Baseboard FPGA default image\r\nOptions: 0x00000003";
    QXSYSTEMSTATE state{};
    state.CapsSupported = 1;
    state.Param81 = 3; // beyond the images the state describes
    state.Param82 = 1;
    OptionNames names;
    const std::string text =
        pageReportText({firmware}, {}, names, [&](uint32_t handle) -> std::optional<QXSYSTEMSTATE> {
            if (handle != 5)
                return std::nullopt;
            return state;
        });
    EXPECT_THAT(text, HasSubstr("\t\t\t\tOptions: 0x00000003 (Could not load DLL)\n"));
    EXPECT_THAT(text, HasSubstr("\t\t\tCurrent:    3 (Unknown)\n"));
    EXPECT_THAT(text, HasSubstr("\t\t\tConfigured: 1 (No options present)\n"));
    // The library names outlive the test body, so the defaults are put back for tests that run
    // later in this process.
    setInventoryLibraries({});
}

} // namespace
