// The binary starts, prints its usage text without a capture file and ends with 1.
#include "test_support.h"

TEST(Smoke, UsageWithoutArguments)
{
    ProcessResult r = run_orbiplot({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("usage:   orbiplot [", 0), 0u) << r.out;
}
