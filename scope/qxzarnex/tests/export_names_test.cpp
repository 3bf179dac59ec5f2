// The scope application binds the library by these names: every one must be exported.

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Loads the built library with dlopen and looks up each plain name with dlsym, so a function that
// loses its C linkage or its visibility fails here although it still compiles. The lookups use
// EXPECT, so one run reports each absent name. The last lookup turns the check round: an internal
// rule must not be found through the same handle.
TEST(QxZarnExExports, EveryNameTheCallersBindIsExported) {
    // RTLD_NOW resolves the library's undefined functions during the load, so an unresolved one
    // fails here and not at a first call. RTLD_LOCAL keeps its symbols out of the global scope.
    void* library = ::dlopen(QXZARNEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // This must stop the test: with glibc a null handle equals RTLD_DEFAULT, and dlsym would then
    // search the whole process instead of this library.
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char* name : {"GetAvailableModes",
                             "IsReferenceClockAvailable",
                             "IsFlipClockAvailable",
                             "GetDefaultPowerSetting",
                             "IsDigital",
                             "GetCardTriggerChannelSource",
                             "IsTmbPresent",
                             "IsHwSupportTimeout",
                             "IsAlwaysSquareMulRec",
                             "GetTriggerRes",
                             "GetTriggerResEx",
                             "GetMaxPreMulRec",
                             "IsPTMSupported",
                             "GetMinExtRate",
                             "GetMinExtRateEx",
                             "CheckExtRateLimit",
                             "CheckExtRateLimitEx",
                             "GetSkipLimits",
                             "GetExtTrigCaps",
                             "GetExtTrigCapsEx",
                             "GetMaxGroupNum",
                             "GetMaxGroupNumEx",
                             "GetImpedCoupling",
                             "GetTrigConfig",
                             "IsChannelOffsetAvailable",
                             "IsChannelFilterAvailable",
                             "IsDirectAdcAvailable",
                             "IsMultipleRecordAvailable",
                             "GetDirectAdcRange",
                             "GetMinDepth",
                             "GetMinDepthEx",
                             "GetTriggerType",
                             "GetTriggerEnginesPerChannel",
                             "IsExtClkAvailable",
                             "IsExtClkAvailableEx",
                             "IsHighZAvailable",
                             "IsUnipolar",
                             "GetSRTable",
                             "GetRangeTable",
                             "GetSkipCountTable"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
    // The internal rules stay inside.
    EXPECT_EQ(::dlsym(library, "GetDefaultSkipCount"), nullptr);
    ::dlclose(library);
}

} // namespace
