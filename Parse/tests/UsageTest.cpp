/*
 * Compares the printed forms of a rule set: the one-line argument summary, the help entries and
 * the rule counts. Each test declares its rules into the cleared matrix and prints to a string
 * stream or captured stderr. Exact comparisons include tabs, blanks and empty lines, so a change
 * of layout has to be made here as well.
 */
#include <sstream>
#include <string>

#include "ParseTestSupport.h"

namespace {

TEST_F(ParseTest, OnlyTagsStillShowEmptyFlagGroup) {
    int a = 0;
    ParseRuleTag("serve", &a, 1, "serve", '-');
    std::ostringstream os;
    Parse::verboseUsage = 0;
    Parse::Usage("prog", os);
    Parse::verboseUsage = 1;
    // The flag group is printed even when no flag is declared, as empty braces.
    EXPECT_EQ(os.str(), "usage: prog [-{}] [-serve] \n\n");
}

TEST_F(ParseTest, HelpEntriesForEachKindOfList) {
    int v = 0, w = 3;
    char* name = nullptr;
    ParseRuleFlag('v', &v, 1, "Verbose mode", '-');
    ParseRuleTaggedArgInt("w", &w, "width", "w", '-');
    ParseRuleTaggedArg("name", &name, "the name", "s", '-');
    ParseRuleFlaggedArg(
        'D', [](char*, void*) {}, nullptr, "define", "def", '-');
    ParseRuleArg([](char*, void*) {}, nullptr, "input file", "in");
    std::ostringstream os;
    Parse::Usage("prog", os);
    // Ordered arguments come first in the usage line although they were declared last. Entries for
    // variables end with the current value, here [3] and, for the null text pointer, []; procedure
    // rules have no value to show.
    EXPECT_EQ(os.str(),
              "usage: prog <in> [-{v}] [-w <w>] [-name <s>] [-D<def>] \n\n"
              "Required Arguments:\n\n"
              "\t<in> = input file (string)\n\n"
              "\nOptional Arguments:\n\n"
              "\t-v : Verbose mode [0|1]\n\n"
              "\t-w <w> : \n\t\t<w> = width (integer) [3]\n\n"
              "\t-name <s> : \n\t\t<s> = the name (string) []\n\n"
              "\t-D<def> : \n\t\t<def> = define (string)\n\n");
}

TEST_F(ParseTest, FlagWithTwoArgumentRulesShowsFirstArgumentName) {
    ParseRuleFlaggedArg(
        'D', [](char*, void*) {}, nullptr, "define", "def", '-');
    ParseRuleFlaggedArg(
        'D', [](char*, void*) {}, nullptr, "other", "oth", '-');
    std::ostringstream os;
    Parse::ruleMatrix.PrintArgs(os);
    // Both rules share one list for -D, and the summary takes the name from the first, so "oth"
    // does not appear.
    EXPECT_EQ(os.str(), "[-{}] [-D<def>] ");
}

TEST_F(ParseTest, HelpShowsCurrentValues) {
    float f = 0.5f;
    ParseRuleTaggedArgFloat("f", &f, "ratio", "r", '-');
    // Changed after the declaration: help reads the variable when it prints, so it shows 0.25 and
    // not 0.5.
    f = 0.25f;
    std::ostringstream os;
    Parse::ruleMatrix.PrintHelp(os);
    EXPECT_NE(os.str().find("<r> = ratio (float) [0.25]"), std::string::npos);
}

TEST_F(ParseTest, RuleCountsOneLinePerList) {
    int a = 0, b = 0;
    ParseRuleFlag('a', &a, 1, "a", '-');
    ParseRuleFlag('a', &b, 1, "b", '-');
    ParseRuleTag("t", &a, 1, "t", '-');
    testing::internal::CaptureStderr();
    Parse::ruleMatrix.PrintRuleCounts();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" has 2rules\n"), std::string::npos);
    EXPECT_NE(err.find(" has 1rules\n"), std::string::npos);
    // rfind with position 0 can match only at the start, so this checks how the output begins.
    EXPECT_EQ(err.rfind("RuleList ", 0), 0u);
}

}  // namespace
