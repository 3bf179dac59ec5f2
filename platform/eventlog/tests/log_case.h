#pragma once
// Every case of the event log's tests starts as a test process of its own would: no records,
// no registered sources, no syslog socket named, the real clock.

#include "platform/system/clock.h"
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>

namespace zarn::evlog {

class LogCase : public ::testing::Test {
protected:
    void SetUp() override { test::freshCaseState(); }
    void TearDown() override { sys::Clock::inject({}); }
};

} // namespace zarn::evlog
