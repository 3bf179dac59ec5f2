#include <gtest/gtest.h>
TEST(CaldruneProgramTest, Placeholder) {}
