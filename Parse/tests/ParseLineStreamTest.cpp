/*
 * Checks how items are collected into lines of limited width: each item is written with << and
 * closed with Enter(), and Flush() writes out the last, unfinished line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Parse/ParseLineStream.h"
#include "ParseTestSupport.h"

namespace {

TEST(ParseLineStream, BreaksItemsIntoLinesWithPrefix) {
    std::ostringstream out;
    ParseLineStream ls(out, 12, "  ");
    for (const char* w : {"alpha", "beta", "gamma", "d"}) {
        ls << w;
        ls.Enter();
    }
    ls.Flush();
    // "alpha beta" takes 10 of the 12 columns and " gamma" would make 16, so the line breaks
    // there. The prefix goes on continuation lines only.
    EXPECT_EQ(out.str(), "alpha beta\n  gamma d\n");
}

TEST(ParseLineStream, FlushOfEmptyLineWritesNothing) {
    std::ostringstream out;
    ParseLineStream ls(out, 12);
    ls.Flush();
    EXPECT_EQ(out.str(), "");
}

TEST(ParseLineStreamDeathTest, ItemLongerThanALineStops) {
    std::ostringstream out;
    EXPECT_DEATH(
        {
            ParseLineStream ls(out, 8);
            ls << "muchtoolongitem";
            ls.Enter();
        },
        "does not fit");
}

TEST_F(ParseTest, UsageItemsThroughLineStream) {
    int a = 0, b = 0;
    ParseRuleFlag('v', &a, 1, "v", '-');
    ParseRuleTag("serve", &b, 1, "serve", '-');
    std::ostringstream out;
    ParseLineStream ls(out, 80, "");
    Parse::ruleMatrix.PrintArgs(ls);
    ls.Flush();
    EXPECT_EQ(out.str(), "[-{v}]  [-serve]\n");
}

}  // namespace
