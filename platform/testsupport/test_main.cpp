// Gives every test process a private registry, event log and object namespace, so tests
// run in parallel without meeting, and child processes they start inherit the same.
#include <gtest/gtest.h>

#include "platform/testsupport/test_environment.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    (void)zarn::test::testRoot();
    return RUN_ALL_TESTS();
}
