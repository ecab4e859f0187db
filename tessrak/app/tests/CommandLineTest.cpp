// The server's command line and start-up failures, through the real binary.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"

namespace {

// The path the program is started by is also the name it prints in its messages, since main passes
// argv[0] to the usage. The expected texts below are therefore built from it.
const std::string kTralvik = tl::builtProgram("tessrak/tralvik");

// The complete help text, compared character by character in two of the tests. A new option,
// another default or a reworded help string in declareTralvikOptions has to be repeated here at
// the same place in the order. The two parameters cover the values that a test changes before it
// provokes the failure.
std::string usage(const std::string& program, const std::string& verbose = "[0|1]",
                  const std::string& et = "100") {
    // In a pair such as [1|0] the first number is the present value and the second the one the
    // option stores: processMode starts at 1 and -noproc writes 0. For -c the pair is [2|2],
    // because the mode already has the value the tag would give it. A single bracket after an
    // argument holds its present value, empty for a null string; -osc has none, as its rule calls
    // a function instead of filling a variable.
    return "usage: " + program +
           " [-{v}] [-vb] [-serve] [-noproc] [-nodpy] [-blobs] [-howslow] [-grab] "
           "[-color <filename>] [-c <w> <h> <percent> <N>] [-init] [-config <filename>] "
           "[-crash <ratio>] [-path <path>] [-et <number>] [-video <source>] [-frames <N>] "
           "[-record <filename>] [-instance <K>] [-adapt] [-allow <list>] [-allow-control <list>] "
           "[-connections <N>] "
           "[-idle <seconds>] [-partial] [-subpixel] [-osc <host:port>] [-osc-prefix <prefix>] "
           "[-http <port>] [-auto] [-room] [-still] \n\n"
           "Required Arguments:\n\n"
           "\nOptional Arguments:\n\n"
           "\t-v : Verbose mode " +
           verbose + "\n\t\tVerbose mode " + verbose +
           "\n\n"
           "\t-vb : Verbose mode [0|1]\n\n"
           "\t-serve : serve [0|1]\n\n"
           "\t-noproc : do not process [1|0]\n\n"
           "\t-nodpy : do not display [1|0]\n\n"
           "\t-blobs : display blobs [0|1]\n\n"
           "\t-howslow : howslow mode [0|1]\n\n"
           "\t-grab : grab mode [0|1]\n\n"
           "\t-color <filename> : \n\t\t<filename> = color stats file (string) []\n\n"
           "\t-c <w> <h> <percent> <N> : cell mode, woohoo [2|2]\n"
           "\t\t<w> = cell width (integer) [12]\n"
           "\t\t<h> = cell height (integer) [12]\n"
           "\t\t<percent> = thresh (float) [0.2]\n"
           "\t\t<N> = medium min blob (integer) [20]\n\n"
           "\t-init : init only mode [0|1]\n\n"
           "\t-config <filename> : \n"
           "\t\t<filename> = filename of config data (string) [pelko.both.tl]\n\n"
           "\t-crash <ratio> : \n"
           "\t\t<ratio> = minimum crash pixels for collide (float) [0.1]\n\n"
           "\t-path <path> : \n\t\t<path> = library path (string) [.]\n\n"
           "\t-et <number> : \n\t\t<number> = existence threshold (integer) [" +
           et +
           "]\n\n"
           "\t-video <source> : \n"
           "\t\t<source> = frame source: demo, demo:room or demo3d:left|right (:WxH another size, "
           "@FPS paced), a camera device or a video file (string) []\n\n"
           "\t-frames <N> : \n"
           "\t\t<N> = stop after this many frames (0 = never) (integer) [0]\n\n"
           "\t-record <filename> : \n"
           "\t\t<filename> = write each frame's result as a JSON line (string) []\n\n"
           "\t-instance <K> : \n"
           "\t\t<K> = serve as instance K (program 0x20000095 + K, 0 .. 255) (integer) [0]\n\n"
           "\t-adapt : the flesh model follows the light and its colour [0|1]\n\n"
           "\t-allow <list> : \n"
           "\t\t<list> = who may call the service: addresses, prefixes, local (default), loopback "
           "(string) []\n\n"
           "\t-allow-control <list> : \n"
           "\t\t<list> = who may configure or re-initialise (default loopback) (string) "
           "[]\n\n"
           "\t-connections <N> : \n"
           "\t\t<N> = most service connections open at a time (integer) [1000]\n\n"
           "\t-idle <seconds> : \n"
           "\t\t<seconds> = close service connections idle this long (float) [5]\n\n"
           "\t-partial : each part on its own: valid by confidence, lost parts searched for "
           "[0|1]\n\n"
           "\t-subpixel : parts measured on every pixel: sub-pixel centres for 3-D, at twice the "
           "cost [0|1]\n\n"
           "\t-osc <host:port> : \n"
           "\t\t<host:port> = send each frame's result as OSC messages to host:port (UDP, "
           "repeatable) (string)\n\n"
           "\t-osc-prefix <prefix> : \n"
           "\t\t<prefix> = address prefix of the OSC messages (default /tralvik) (string) []\n\n"
           "\t-http <port> : \n"
           "\t\t<port> = live page of the results on this port (0 = any free port), on loopback "
           "unless -allow (integer) [-1]\n\n"
           "\t-auto : for any room, no model file: a face detector finds the person and the "
           "flesh model is fitted to the face [0|1]\n\n"
           "\t-room : -adapt and the demo room's rules: head the largest region, hands the "
           "nearest, the room's clutter kept off the parts [0|1]\n\n"
           "\t-still : the camera stands still: what of the skin's colour never moves is the "
           "room, not the person (always so with -auto) [0|1]\n\n";
}

// The usage, after a line naming a word no option takes.
struct BadLine {
    // Used as the last part of the test's name, so it must be unique in its list and consist of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<std::string> args;
    const char* unknown;  // null: no such word
};

// Adds nothing to its base; TEST_P and INSTANTIATE_TEST_SUITE_P use the class name to join the
// test body to its cases.
class BadCommandLine : public testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, PrintsUsageAndExitsOne) {
    // No model folder or frame source is needed, because main stops at the failed parse before it
    // reads the one or opens the other.
    tl::ProgramResult r = tl::runProgram(kTralvik, GetParam().args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A word no option takes is named on a line of its own. A known option that is short of
    // arguments gets no such line, and the usage comes alone.
    const std::string named =
        GetParam().unknown ? kTralvik + ": \"" + GetParam().unknown + "\" is not an option\n" : "";
    // Comparing the whole text also proves that the failed option changed nothing: after -c 8 8
    // the cell width and height still read [12], and after -vx the flag still reads [0|1] although
    // v is a known letter.
    EXPECT_EQ(r.err, named + usage(kTralvik));
}

INSTANTIATE_TEST_SUITE_P(
    Tralvik, BadCommandLine,
    testing::Values(BadLine{"CellTagShortOfArguments", {"-c", "8", "8"}, nullptr},
                    BadLine{"ConfigWithoutName", {"-config"}, nullptr},
                    BadLine{"UnknownFlagInString", {"-vx"}, "-vx"},
                    BadLine{"SwitchAlone", {"-"}, "-"}, BadLine{"UnknownTag", {"-help"}, "-help"},
                    BadLine{"StrayWord", {"stray"}, "stray"},
                    BadLine{"FramesWithoutCount", {"-frames"}, nullptr}),
    [](const testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

// A bad value: the usage, after a line naming the option and the word.
struct BadValue {
    const char* name;
    std::vector<std::string> args;
    // The text between the program's name and the usage, without the leading ": " and the final
    // newline.
    const char* line;
};

class BadOptionValue : public testing::TestWithParam<BadValue> {};

TEST_P(BadOptionValue, NamedBeforeTheUsage) {
    // These options are good, so the case's own value is the sole reason to fail. The demo source
    // is needed by the two cases that compare a cell with the frame, as that check waits for the
    // first frame. Should a bad value ever be accepted, -frames 1 ends the run after one frame and
    // the status check fails, instead of the program running on until the timeout.
    std::vector<std::string> args{
        "-path", std::string(TL_SOURCE_DIR) + "/data", "-video", "demo", "-nodpy", "-frames", "1"};
    // The case's options go last, so that a repeated one replaces the good value above: in
    // VideoEmpty the empty source follows demo and is the one that is checked.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    tl::ProgramResult r = tl::runProgram(kTralvik, args);
    EXPECT_EQ(r.status, 1);
    // A refusal is an ordinary exit; a program ended by a signal must not pass for one.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    // The help that follows shows the values the good options set.
    EXPECT_EQ(
        r.err.rfind(kTralvik + ": " + GetParam().line + "\nusage: " + kTralvik + " [-{v}] ", 0), 0u)
        << r.err;
}

// Most limits quoted here are those declared with the rules, so the two must change together; -et
// declares none and shows the range of int. CellWiderThanFrame and CellTallerThanFrame differ:
// 5000 and 241 lie within 1 to 65535 and pass the parse, then fail against the demo's frame of 320
// by 240. Where several values are bad, as in CellAllNegative, the first is named. OscBareIpv6
// puts a good receiver before the bad one, which shows that the check goes on past the first.
INSTANTIATE_TEST_SUITE_P(
    Tralvik, BadOptionValue,
    testing::Values(
        BadValue{"CellAllNegative",
                 {"-c", "-1", "-1", "-1", "-1"},
                 "-c <w>: \"-1\" is not a whole number from 1 to 65535"},
        BadValue{"CellZero",
                 {"-c", "0", "8", "0.2", "10"},
                 "-c <w>: \"0\" is not a whole number from 1 to 65535"},
        BadValue{"CellLetters",
                 {"-c", "abc", "8", "0.2", "10"},
                 "-c <w>: \"abc\" is not a whole number from 1 to 65535"},
        BadValue{"CellHuge",
                 {"-c", "99999999", "99999999", "1e30", "99999999"},
                 "-c <w>: \"99999999\" is not a whole number from 1 to 65535"},
        BadValue{"CellPercentHuge",
                 {"-c", "8", "8", "1e30", "10"},
                 "-c <percent>: \"1e30\" is not a finite decimal number from 0 to 1"},
        BadValue{"CellMinBlobNegative",
                 {"-c", "8", "8", "0.2", "-4"},
                 "-c <N>: \"-4\" is not a whole number from 0 to 2147483647"},
        BadValue{"CellWiderThanFrame",
                 {"-c", "5000", "8", "0.2", "10"},
                 "-c <w>: \"5000\" is not a whole number from 1 to 320 (the frame width)"},
        BadValue{"CellTallerThanFrame",
                 {"-c", "8", "241", "0.2", "10"},
                 "-c <h>: \"241\" is not a whole number from 1 to 240 (the frame height)"},
        BadValue{"FramesLetters",
                 {"-frames", "abc"},
                 "-frames <N>: \"abc\" is not a whole number from 0 to 2147483647"},
        BadValue{"FramesNegative",
                 {"-frames", "-2"},
                 "-frames <N>: \"-2\" is not a whole number from 0 to 2147483647"},
        BadValue{"ExistenceLetters",
                 {"-et", "abc"},
                 "-et <number>: \"abc\" is not a whole number from -2147483648 to 2147483647"},
        BadValue{"CrashNan",
                 {"-crash", "nan"},
                 "-crash <ratio>: \"nan\" is not a finite decimal number from 0 to 1"},
        BadValue{"AllowNotAnAddress",
                 {"-allow", "10.0.0.0/33"},
                 "-allow <list>: \"10.0.0.0/33\" is not a list of addresses and prefixes "
                 "(\"10.0.0.0/33\": prefix length must be 0 to 32)"},
        BadValue{"AllowControlEmpty",
                 {"-allow-control", ""},
                 "-allow-control <list>: \"\" is not a list of addresses and prefixes (\"\": not "
                 "an IPv4 or IPv6 address, \"loopback\" or \"local\")"},
        BadValue{"ConnectionsZero",
                 {"-connections", "0"},
                 "-connections <N>: \"0\" is not a whole number from 1 to 1000000"},
        BadValue{"IdleNegative",
                 {"-idle", "-1"},
                 "-idle <seconds>: \"-1\" is not a finite decimal number from 0.1 to 86400"},
        BadValue{"InstanceLetters",
                 {"-instance", "one"},
                 "-instance <K>: \"one\" is not a whole number from 0 to 255"},
        BadValue{"InstanceTooLarge",
                 {"-instance", "256"},
                 "-instance <K>: \"256\" is not a whole number from 0 to 255"},
        BadValue{"OscWithoutPort",
                 {"-osc", "localhost"},
                 "-osc <host:port>: \"localhost\" is not HOST:PORT, e.g. localhost:9000"},
        BadValue{"OscBareIpv6",
                 {"-osc", "127.0.0.1:9000", "-osc", "::1:9000"},
                 "-osc <host:port>: \"::1:9000\" is not HOST:PORT with an IPv6 host in brackets, "
                 "e.g. [::1]:9000"},
        BadValue{"OscPortZero",
                 {"-osc", "localhost:0"},
                 "-osc <host:port>: \"localhost:0\" is not HOST:PORT with a port from 1 to 65535"},
        BadValue{"OscPrefixWithSpace",
                 {"-osc-prefix", "/my cam"},
                 "-osc-prefix <prefix>: \"/my cam\" is not an OSC address such as /tralvik/cam2 "
                 "(up to 128 characters, no space or # * , ? [ ] { })"},
        BadValue{"HttpPortTooLarge",
                 {"-http", "65536"},
                 "-http <port>: \"65536\" is not a whole number from 0 to 65535"},
        BadValue{"VideoEmpty",
                 {"-video", ""},
                 "-video <source>: \"\" is not a frame source (demo, a device or a file)"}),
    [](const testing::TestParamInfo<BadValue>& info) { return std::string(info.param.name); });

TEST(TralvikCommandLine, HelpShowsValuesSetBeforeTheFailure) {
    // The options before -bogus have already been stored when it stops the parse. The -5 also
    // shows that a word starting with a dash is read as a number where -et expects its argument.
    tl::ProgramResult r = tl::runProgram(kTralvik, {"-v", "-et", "-5", "-bogus"});
    EXPECT_EQ(r.status, 1);
    // Both -v lines change to [1|1], since the letter sets two variables, and the threshold reads
    // -5 in place of 100.
    EXPECT_EQ(r.err, kTralvik + ": \"-bogus\" is not an option\n" + usage(kTralvik, "[1|1]", "-5"));
}

struct BadConfig {
    const char* name;
    std::string text;  // empty name: no file at all
    // A part of the expected error output, not the whole of it.
    const char* message;
};

class BadConfiguration : public testing::TestWithParam<BadConfig> {};

TEST_P(BadConfiguration, ExitsOneWithTheReadersMessage) {
    tl::TempDir tmp;
    const std::string& dir = tmp.path();
    if (GetParam().text != "<none>") std::ofstream(dir + "/pelko.both.tl") << GetParam().text;
    // Without -config the default name pelko.both.tl is looked for under -path. No source is
    // given, because main reads the model before it sets one and returns when the reading fails.
    tl::ProgramResult r = tl::runProgram(kTralvik, {"-path", dir, "-nodpy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // Whatever is wrong with the content, the message must also say which file it was found in.
    EXPECT_NE(r.err.find("pelko.both.tl"), std::string::npos) << r.err;
}

// The last two cases show the form of a model: twelve numbers, three for the mean and nine for the
// inverse covariance. Nine zeros are not positive definite; with the identity matrix in their
// place that check has nothing to object to, which leaves the mean of 1e30 as the fault. Short
// ends after five numbers, whereas NonNumeric has the full twelve words, so there it is their
// content that fails and not their count.
INSTANTIATE_TEST_SUITE_P(
    Tralvik, BadConfiguration,
    testing::Values(BadConfig{"Missing", "<none>", "TlFile: ERROR: scan(): can't open file"},
                    BadConfig{"Empty", "", "short or malformed file"},
                    BadConfig{"Short", "133 106 148 1 2", "short or malformed file"},
                    BadConfig{"NonNumeric", "a b c d e f g h i j k l", "short or malformed file"},
                    BadConfig{"OverlongWord", "FILE " + std::string(700, 'x'), "word too long"},
                    BadConfig{"ZeroInverseCovariance", "133 106 148 0 0 0 0 0 0 0 0 0",
                              "unusable flesh model: the inverse covariance is not positive "
                              "definite"},
                    BadConfig{"MeanOutsideThePixelRange", "1e30 106 148 1 0 0 0 1 0 0 0 1",
                              "unusable flesh model: the mean of y"}),
    [](const testing::TestParamInfo<BadConfig>& info) { return std::string(info.param.name); });

TEST(TralvikConfiguration, IndirectFileMissingStops) {
    tl::TempDir tmp;
    const std::string& dir = tmp.path();
    // The word FILE followed by a name refers the reader to another file. The first file exists
    // here and the one it names does not, so the failure arises at the second step.
    std::ofstream(dir + "/pelko.both.tl") << "FILE gone.dat";
    tl::ProgramResult r = tl::runProgram(kTralvik, {"-path", dir, "-nodpy"});
    EXPECT_EQ(r.status, 1);
    // The line break is part of the text searched for: gone.dat has to end the line directly
    // before the error, which ties the failed open to the file referred to and not to
    // pelko.both.tl.
    EXPECT_NE(r.err.find("gone.dat\nTlFile: ERROR: scan(): open failed"), std::string::npos)
        << r.err;
}

}  // namespace
