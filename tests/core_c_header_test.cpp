/*
 * Runs a round trip through the header compiled as C and expects 1.
 */
#include <gtest/gtest.h>

extern "C" int proptree_c_header_roundtrip(void);

TEST(CHeader, UsableFromC) { EXPECT_EQ(proptree_c_header_roundtrip(), 1); }
