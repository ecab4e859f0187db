/*
 * Declares rules, parses a list of words and compares what comes back: the status (0 accepted, 1
 * refused), the variables the rules write, the recorded procedure calls, the refusal text or the
 * diagnostics on stderr. CmdLine and Refusals each declare a fixed option set in SetUp and feed
 * both a table of cases and, for CmdLine, single tests; tests on plain ParseTest declare their own
 * rules. The rule matrix and the verbosity switches are global, so the matrix is cleared around
 * each fixture test and a test that changes a switch puts it back before it ends.
 */
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "ParseTestSupport.h"

namespace {

// A miniature of the server's option set: a doubled flag, a tag sharing the
// flag's first letter, a tag with a constant and four argument rules.
struct Options {
    // The defaults differ from the values the tests pass in (w is 12 and becomes 8, n is 20 and
    // becomes 10), so a rule that did not run shows up.
    int v1 = 0, v2 = 0, x = 0, vb = 0, mode = 0, w = 12, h = 12, n = 20, et = 100;
    float pct = 0.2f;
    char* file = nullptr;
};

// The rules hold the addresses of members of o. GoogleTest builds a new fixture for each test, so
// o starts from its defaults, and TearDown clears the matrix before o is destroyed.
class CmdLine : public ParseTest {
  protected:
    void SetUp() override {
        // Has to come first: it empties the matrix, so rules declared before it would be lost.
        ParseTest::SetUp();
        ParseRuleFlag('v', &o.v1, 1, "Verbose mode", '-');
        // Same flag and switch as the rule above but another variable; a single -v runs both.
        ParseRuleFlag('v', &o.v2, 1, "Verbose mode", '-');
        ParseRuleFlag('x', &o.x, 7, "extra", '-');
        // The word -vb has to match this tag as a whole. Read as a string of flags it would be v
        // followed by b, and no flag b is declared.
        ParseRuleTag("vb", &o.vb, 1, "Verbose mode", '-');
        ParseRuleTag("c", &o.mode, 2, "cell mode, woohoo", '-');
        // The rules declared under "c" form one list, and their order here is the order in which
        // they take words: after the constant rule, the first word goes to w, then h, pct and n.
        // Reordering these lines changes the command line.
        ParseRuleTaggedArgInt("c", &o.w, "cell width", "w", '-');
        ParseRuleTaggedArgInt("c", &o.h, "cell height", "h", '-');
        ParseRuleTaggedArgFloat("c", &o.pct, "thresh", "percent", '-');
        ParseRuleTaggedArgInt("c", &o.n, "medium min blob", "N", '-');
        ParseRuleTaggedArg("config", &o.file, "filename of config data", "filename", '-');
        ParseRuleTaggedArgInt("et", &o.et, "existence threshold", "number", '-');
    }
    Options o;
};

// One row of the status table. The words leave out the program name, because parse() puts it in
// front.
struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
};

class CmdLineCases : public CmdLine, public testing::WithParamInterface<Case> {};

TEST_P(CmdLineCases, Status) { EXPECT_EQ(parse(GetParam().words), GetParam().status); }

// Some rows show where the borders lie. "-c 8 8" gives two of the four words needed and fails,
// while "-et -5" passes because a word due to an argument rule is taken even if it begins with a
// switch character. In "-config f stray" the tag takes only f, and no ordered rule is left for the
// other word. The lambda turns each name into a test name, so names must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Parse, CmdLineCases,
    testing::Values(
        Case{"Empty", {}, 0}, Case{"SimpleFlag", {"-v"}, 0}, Case{"RepeatedFlags", {"-vv"}, 0},
        Case{"CombinedFlags", {"-vxv"}, 0}, Case{"TagSharingFlagLetter", {"-vb"}, 0},
        Case{"UnknownFlagInString", {"-vq"}, 1}, Case{"SwitchAlone", {"-"}, 1},
        Case{"UnknownTag", {"-serve"}, 1}, Case{"TagWithAllArgs", {"-c", "8", "8", "0.3", "10"}, 0},
        Case{"TagShortOfArgs", {"-c", "8", "8"}, 1}, Case{"TagArgMissingAtEnd", {"-config"}, 1},
        Case{"NegativeNumberTakenAsArg", {"-et", "-5"}, 0},
        Case{"UndeclaredOrderedArg", {"word"}, 1},
        Case{"WordAfterTagArgs", {"-config", "f", "stray"}, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(CmdLine, TagRunsConstantRuleThenArgumentsInOrder) {
    // The constant rule takes no word, so 8 goes to w. Width and height differ on purpose here:
    // equal values would hide a swap.
    ASSERT_EQ(parse({"-c", "8", "9", "0.3", "10"}), 0);
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.w, 8);
    EXPECT_EQ(o.h, 9);
    EXPECT_FLOAT_EQ(o.pct, 0.3f);
    EXPECT_EQ(o.n, 10);
}

TEST_F(CmdLine, DoubledFlagSetsBothVariables) {
    ASSERT_EQ(parse({"-v"}), 0);
    EXPECT_EQ(o.v1, 1);
    EXPECT_EQ(o.v2, 1);
    // The tag vb shares only its first letter with the flag, so -v must leave its variable alone.
    EXPECT_EQ(o.vb, 0);
}

// Calls ParseCmdLine directly, since parse() copies the words into private storage and the test
// could not compare addresses.
TEST_F(CmdLine, TextArgumentIsTheWordItself) {
    std::vector<std::string> words{"prog", "-config", "my.tl"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    ASSERT_EQ(Parse::ParseCmdLine(3, argv.data()), 0);
    // Compares pointers, not text: the variable receives the argv pointer itself, so it stays
    // usable only as long as the argv strings live.
    EXPECT_EQ(o.file, argv[2]);
}

TEST_F(CmdLine, ArgumentsTakenAsTheyStand) {
    // Signs, a leading zero and an exponent are all accepted: "+7" and "07" both give 7, and
    // "1e-1" gives 0.1. The last word, 3, is there because -c needs four arguments.
    ASSERT_EQ(parse({"-et", "-5", "-c", "+7", "07", "1e-1", "3"}), 0);
    EXPECT_EQ(o.et, -5);
    EXPECT_EQ(o.w, 7);
    EXPECT_EQ(o.h, 7);
    EXPECT_FLOAT_EQ(o.pct, 0.1f);
    EXPECT_STREQ(Parse::Rejection(), "");
}

// A number rule refuses any word that is not its kind of number in its
// range: the parse fails before any rule of the option runs, and the usage
// begins with a line naming the option and the word.
struct Refusal {
    // The name becomes the test name; line is the exact text expected between "prog: " and the
    // usage line.
    const char* name;
    std::vector<std::string> words;
    const char* line;
};

class Refusals : public ParseTest, public testing::WithParamInterface<Refusal> {
  protected:
    void SetUp() override {
        ParseTest::SetUp();
        ParseRuleTag("c", &mode, 2, "cell mode", '-');
        ParseRuleTaggedArgInt("c", &w, "cell width", "w", '-', 1, 4096);
        ParseRuleTaggedArgFloat("c", &pct, "thresh", "percent", '-', 0, 1);
        ParseRuleTaggedArgInt("frames", &frames, "frames", "N", '-', 0, INT_MAX);
        // Declared without limits, so its messages quote the whole float range, -3.4e+38 to
        // 3.4e+38. It writes the same variable as the second argument of -c.
        ParseRuleTaggedArgFloat("crash", &pct, "ratio", "ratio", '-');
    }
    int mode = 0, w = 12, frames = 0;
    float pct = 0.2f;
};

// Shows that the words of an option are checked before its rules run. In "-c 8 1e30" the 8 is
// valid, yet w stays 12 because the second word is refused; mode stays 0 although its rule needs
// no word and comes first.
TEST_P(Refusals, NameTheOptionAndTheWord) {
    EXPECT_EQ(parse(GetParam().words), 1);
    EXPECT_EQ(mode, 0) << "no rule of a refused option runs";
    EXPECT_EQ(w, 12);
    EXPECT_FLOAT_EQ(pct, 0.2f);
    std::ostringstream os;
    // With 0, Usage writes just the refusal and the usage line, without the help entries. The
    // switch is global and other tests count on 1, so it is set back right after the call.
    Parse::verboseUsage = 0;
    Parse::Usage("prog", os);
    Parse::verboseUsage = 1;
    EXPECT_EQ(os.str(), std::string("prog: ") + GetParam().line +
                            "\nusage: prog [-{}] [-c <w> <percent>] [-frames <N>] "
                            "[-crash <ratio>] \n\n");
}

// Several words are ones that the C conversion functions would take in part or in full: "7x" and
// "8.5" start with a whole number, and strtod reads "nan", "-inf" and "0x10". Others overflow:
// 99999999999999999999 does not fit a 64-bit long, and 1e999 is beyond a double. An empty word is
// refused as well, not read as 0.
INSTANTIATE_TEST_SUITE_P(
    Parse, Refusals,
    testing::Values(
        Refusal{"Letters",
                {"-c", "abc", "0.5"},
                "-c <w>: \"abc\" is not a whole number from 1 to 4096"},
        Refusal{
            "Negative", {"-c", "-1", "0.5"}, "-c <w>: \"-1\" is not a whole number from 1 to 4096"},
        Refusal{"Zero", {"-c", "0", "0.5"}, "-c <w>: \"0\" is not a whole number from 1 to 4096"},
        Refusal{"TrailingText",
                {"-c", "7x", "0.5"},
                "-c <w>: \"7x\" is not a whole number from 1 to 4096"},
        Refusal{"Fraction",
                {"-c", "8.5", "0.5"},
                "-c <w>: \"8.5\" is not a whole number from 1 to 4096"},
        Refusal{"Empty", {"-c", "", "0.5"}, "-c <w>: \"\" is not a whole number from 1 to 4096"},
        Refusal{"LeadingBlank",
                {"-c", " 8", "0.5"},
                "-c <w>: \" 8\" is not a whole number from 1 to 4096"},
        Refusal{"BeyondLong",
                {"-c", "99999999999999999999", "0.5"},
                "-c <w>: \"99999999999999999999\" is not a whole number from 1 to 4096"},
        Refusal{"FloatAboveRange",
                {"-c", "8", "1e30"},
                "-c <percent>: \"1e30\" is not a finite decimal number from 0 to 1"},
        Refusal{"FloatNan",
                {"-crash", "nan"},
                "-crash <ratio>: \"nan\" is not a finite decimal number from -3.4e+38 to 3.4e+38"},
        Refusal{"FloatInf",
                {"-crash", "-inf"},
                "-crash <ratio>: \"-inf\" is not a finite decimal number from -3.4e+38 to "
                "3.4e+38"},
        Refusal{"FloatHex",
                {"-crash", "0x10"},
                "-crash <ratio>: \"0x10\" is not a finite decimal number from -3.4e+38 to "
                "3.4e+38"},
        Refusal{"FloatBeyondDouble",
                {"-crash", "1e999"},
                "-crash <ratio>: \"1e999\" is not a finite decimal number from -3.4e+38 to "
                "3.4e+38"},
        Refusal{"FramesNegative",
                {"-frames", "-3"},
                "-frames <N>: \"-3\" is not a whole number from 0 to 2147483647"},
        Refusal{"FramesWord",
                {"-frames", "abc"},
                "-frames <N>: \"abc\" is not a whole number from 0 to 2147483647"},
        // Words no rule takes are named too.
        Refusal{"UnknownOption", {"-bogus"}, "\"-bogus\" is not an option"},
        Refusal{"UnknownAfterGood", {"-frames", "3", "-x"}, "\"-x\" is not an option"},
        Refusal{"StrayWord", {"stray"}, "\"stray\" is not an option"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Procedure rules, a flag with an attached argument, ordered arguments.
std::vector<std::string> calls;
// Logs "data:arg". The data pointer must be a C string: tests that declare this procedure with
// null data parse only command lines that fail before it would run.
void record(char* arg, void* data) {
    calls.push_back(std::string(static_cast<const char*>(data)) + ":" + arg);
}
// The form for rules without an argument; it logs the data text alone.
void touch(void* data) { calls.push_back(static_cast<const char*>(data)); }

TEST_F(ParseTest, FlagWithAttachedArgumentGetsTheRestOfTheWord) {
    // The log is a global that outlives each test, so a test that reads it empties it first.
    calls.clear();
    // The cast only fits the void* parameter; record() reads the text and never writes it. A bare
    // -D is accepted too and passes an empty string, which gives "D:".
    ParseRuleFlaggedArg('D', record, const_cast<char*>("D"), "define", "def", '-');
    ASSERT_EQ(parse({"-Dvalue", "-D"}), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"D:value", "D:"}));
}

TEST_F(ParseTest, FlagTakingArgumentCannotJoinSimpleFlags) {
    int v = 0;
    ParseRuleFlag('v', &v, 1, "verbose", '-');
    ParseRuleFlaggedArg('D', record, nullptr, "define", "def", '-');
    // The flag v is valid alone, but D needs the rest of its word as argument and is no simple
    // flag, so the combined word is refused.
    EXPECT_EQ(parse({"-vD"}), 1);
}

TEST_F(ParseTest, OrderedArgumentsAreRequiredAndCounted) {
    calls.clear();
    ParseRuleArg(record, const_cast<char*>("in"), "input file", "in");
    ParseRuleArg(record, const_cast<char*>("out"), "output file", "out");
    ParseRuleTag("go", touch, const_cast<char*>("go"), "go", '-');
    // Options may stand between ordered arguments: "a" goes to the first rule, -go runs at its
    // place, and "b" goes to the second rule. The log is compared before the failing parses below,
    // which could add to it.
    EXPECT_EQ(parse({"a", "-go", "b"}), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"in:a", "go", "out:b"}));
    // With two ordered rules, one word is too few and three are too many; both fail.
    EXPECT_EQ(parse({"a"}), 1);
    EXPECT_EQ(parse({"a", "b", "c"}), 1);
    EXPECT_EQ(parse({"-x"}), 1);
}

TEST_F(ParseTest, MissingOrderedArgumentReportsCounts) {
    ParseRuleArg(record, nullptr, "input file", "in");
    Parse::verboseParse = 1;
    testing::internal::CaptureStderr();
    // EXPECT rather than ASSERT, because a return here would leave stderr captured and
    // verboseParse on for later tests.
    EXPECT_EQ(parse({}), 1);
    std::string err = testing::internal::GetCapturedStderr();
    Parse::verboseParse = 0;
    EXPECT_NE(err.find("There are 1 required ordered arguments\n\tbut only 0 were specified"),
              std::string::npos);
}

TEST_F(ParseTest, SeveralSwitchCharacters) {
    int a = 0, b = 0;
    ParseRuleFlag('a', &a, 1, "a", '-');
    // The same letter under another switch character is a separate rule, so +a must not touch the
    // variable of -a.
    ParseRuleFlag('a', &b, 1, "b", '+');
    ASSERT_EQ(parse({"+a"}), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST_F(ParseTest, ShortNamesAndMissingNames) {
    int i = 0;
    float f = 0;
    ParseRuleTaggedArgInt("n", &i, nullptr, nullptr, '-');
    ParseRuleTaggedArgFloat("f", &f, "Ratio Of things", nullptr, '-');
    ParseRuleTag("t", touch, nullptr, nullptr, '-');
    ParseRuleTaggedArgInt("long", &i, "Extraordinarily long", nullptr, '-');
    std::ostringstream os;
    Parse::ruleMatrix.PrintArgs(os);
    // Shows how a missing short name is made up: from the type if there is no name either
    // (<integer>), otherwise from the first word of the name, in lower case and cut to eight
    // letters, so "Extraordinarily long" gives <extraord>. A tag that takes no argument shows
    // none.
    EXPECT_EQ(os.str(), "[-{}] [-n <integer>] [-f <ratio>] [-t] [-long <extraord>] ");
    RuleList n = Parse::ruleMatrix.Find(RuleList::Tag, '-', "n");
    EXPECT_STREQ(n.list.front().name, "(Not Documented)");
    // The short name is an empty string here, not null, so it can be printed or compared directly.
    EXPECT_STREQ(Parse::ruleMatrix.Find(RuleList::Tag, '-', "t").list.front().shortName, "");
}

TEST_F(ParseTest, ARefusalLastsUntilTheNextParse) {
    int n = 0;
    ParseRuleTaggedArgInt("n", &n, "count", "n", '-', 0, 9);
    EXPECT_EQ(parse({"-n", "9"}), 0);
    EXPECT_EQ(n, 9);
    // The limits are inclusive: 9 was accepted above, and 10 is the first value refused.
    EXPECT_EQ(parse({"-n", "10"}), 1);
    EXPECT_STREQ(Parse::Rejection(), "-n <n>: \"10\" is not a whole number from 0 to 9");
    EXPECT_EQ(parse({"-n", "3"}), 0);
    EXPECT_STREQ(Parse::Rejection(), "") << "a new parse forgets the last refusal";
}

TEST_F(ParseTest, RejectAfterTheParseNamesTheOption) {
    // A program can refuse a value itself, without a parse. Usage builds the line from the three
    // texts as option, quoted word, then "is not" and what was expected.
    Parse::Reject("-video <source>", "", "a frame source (none given)");
    std::ostringstream os;
    Parse::verboseUsage = 0;
    Parse::Usage("prog", os);
    Parse::verboseUsage = 1;
    EXPECT_EQ(os.str(),
              "prog: -video <source>: \"\" is not a frame source (none given)\n"
              "usage: prog \n\n");
}

TEST_F(CmdLine, RulesRunBeforeAFailureKeepTheirEffect) {
    // Options take effect one by one from the left, and the refusal of -q does not undo them. A
    // caller that gets 1 may therefore find some variables already changed.
    EXPECT_EQ(parse({"-v", "-et", "3", "-q"}), 1);
    EXPECT_EQ(o.v1, 1);
    EXPECT_EQ(o.et, 3);
}

TEST_F(CmdLine, SilentWithoutVerboseParse) {
    testing::internal::CaptureStderr();
    // One failing and one succeeding parse, as neither may write anything. This relies on other
    // tests setting verboseParse back to 0.
    parse({"-q"});
    parse({"-v"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CmdLine, VerboseParseExplainsFailure) {
    Parse::verboseParse = 1;
    testing::internal::CaptureStderr();
    // The status is ignored because the text is what counts: the bad letter is named with its
    // switch, then the whole word without it, as {vq}.
    parse({"-vq"});
    std::string err = testing::internal::GetCapturedStderr();
    Parse::verboseParse = 0;
    EXPECT_NE(err.find("Parse diagnostics begin:"), std::string::npos);
    EXPECT_NE(err.find("\tFlag -q not valid"), std::string::npos);
    EXPECT_NE(err.find("{vq} is not a string of simple flags"), std::string::npos);
    EXPECT_NE(err.find("Parse failed"), std::string::npos);
}

// Builds a rule directly, outside the matrix, from assignment data and a type that does not go
// with it. The constructor reports this but still returns, and each Execute overload then reports
// instead of acting, which makes three messages.
TEST(Rule, AssignmentRuleWithProcedureTypeIsReported) {
    int v = 0;
    AssignDataT<int> data(&v, 1);
    testing::internal::CaptureStderr();
    Rule r(7, &data, "x", "x");
    r.Execute();
    r.Execute(const_cast<char*>("a"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Rule::Rule internal error\nRule::Execute: internal error\n"
              "Rule::Execute: internal error\n");
}

}  // namespace
