/*
 * Checks that a failing qmAssert reports function, file, line and expression and then aborts, with
 * NDEBUG defined too, and that a true condition lets execution continue.
 */
#include <gtest/gtest.h>

#include "DivozAdor/qmAssert.h"

namespace {

int checked(int n) {
    qmAssert(n > 0 && n < 10);
    return n;
}

TEST(qmAssertDeathTest, ReportsExpressionFileAndLineThenAborts) {
    EXPECT_EXIT(checked(0), testing::KilledBySignal(SIGABRT),
                "qmAssertTest\\.cpp:[0-9]+: checked: Assertion `n > 0 && n < 10' failed\\.");
}

TEST(qmAssert, PassesSilentlyWhenTrue) { EXPECT_EQ(checked(3), 3); }

#ifdef NDEBUG
TEST(qmAssertDeathTest, StaysOnInOptimisedBuilds) { EXPECT_DEATH(checked(10), "Assertion"); }
#endif

}  // namespace
