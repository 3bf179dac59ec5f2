#pragma once
// The server's classes as its build registered them (a registry file), imported into the
// running case's own registry: cheaper than registering the server anew in every case.

#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <string>

namespace stdzarn::conformance {

// The server's classes, registered when it was built, into the case's registry.
inline ::testing::AssertionResult importServerClasses() {
    std::string why;
    if (zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why) !=
        zarn::reg::Result::Success)
        return ::testing::AssertionFailure() << STDZARN_CLASSES << ": " << why;
    return ::testing::AssertionSuccess();
}

} // namespace stdzarn::conformance
