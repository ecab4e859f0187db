// What the server says on a terminal: the start-up, status and summary
// lines' texts, drawn only on a terminal (a pseudo-terminal here) and without
// allocating; and through the real server, ended by -frames, Ctrl-C and
// SIGTERM, with and without the service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/app/StatusLine.h"
#include "tessrak/app/tests/OnTerminal.h"
#include "testsupport/AllocCount.h"
#include "testsupport/RunProgram.h"

namespace {

// Builds the string from the length formatSetup returns, so that length is tested along with the
// text.
std::string setupText(const StatusLine::Setup& s) {
    char buf[320];
    return std::string(buf, StatusLine::formatSetup(buf, sizeof buf, s));
}

// Covers both endings of the line: the hint about -serve while serving is left unset, then the
// service's details. The same Setup is changed in between, so fields not set again carry over.
TEST(StatusLine, StartUpLineNamesSourceSizeModelAndService) {
    StatusLine::Setup s;
    s.source = "demo@30";
    s.width = 320;
    s.height = 240;
    s.modelDir = "data";
    s.modelFile = "pelko.both.tl";
    EXPECT_EQ(setupText(s),
              "tralvik: demo@30, 320 x 240, model data/pelko.both.tl, no service (-serve "
              "starts it)");
    // modelDir is still "data" here, yet an absolute model name is printed without it.
    s.modelFile = "/etc/tralvik/own.tl";
    s.serving = true;
    s.program = 0x20000096;
    s.udpPort = 40001;
    s.tcpPort = 40002;
    s.instance = 1;
    s.allow = "local,10.0.0.0/8";
    s.control = "loopback";
    EXPECT_EQ(setupText(s),
              "tralvik: demo@30, 320 x 240, model /etc/tralvik/own.tl, service: program "
              "0x20000096, versions 1 and 2, udp port 40001, tcp port 40002, instance 1, callers "
              "local,10.0.0.0/8 (control: loopback)");
}

TEST(StatusLine, StatusAndSummaryTexts) {
    // These counts give the percentages below. The status line pools the three parts: (150 + 100 +
    // 190) / (3 x 200) = 73%. The summary takes each part over the frames: 190 / 200 = 95% for the
    // head, 75% and 50% for the hands.
    StatusLine::Tally t;
    t.frames = 200;
    t.withPerson = 190;
    t.valid[0] = 150;  // left hand
    t.valid[1] = 100;  // right hand
    t.valid[2] = 190;  // head
    StatusLine::Service none;
    StatusLine::Service served{true, 1, 12};
    struct Case {
        double rate;
        int parts;
        StatusLine::Service service;
        const char* text;
    };
    // The rows cover rounding (29.94 becomes 29.9), a service that is off and adds no text, and
    // singular against plural for both connections and calls.
    const Case cases[] = {
        {29.94, 3, none, "frame 200, 29.9 frames/s, 3 of 3 parts tracked, 73% valid"},
        {30, 2, served,
         "frame 200, 30.0 frames/s, 2 of 3 parts tracked, 73% valid, 1 connection, 12 calls "
         "answered"},
        {0, 0, StatusLine::Service{true, 2, 1},
         "frame 200, 0.0 frames/s, 0 of 3 parts tracked, 73% valid, 2 connections, 1 call "
         "answered"},
    };
    char buf[320];
    for (const Case& c : cases)
        EXPECT_EQ(std::string(buf, StatusLine::formatStatus(buf, sizeof buf, t, c.rate, c.parts,
                                                            c.service)),
                  c.text);
    // 200 frames in 8.0 s make the 25.0 frames/s. With no time passed, as in the next check, the
    // rate is left out altogether.
    EXPECT_EQ(std::string(buf, StatusLine::formatSummary(buf, sizeof buf, t, 8.0)),
              "tralvik: 200 frames in 8.0 s (25.0 frames/s), 190 with a person; valid: head 95%, "
              "left hand 75%, right hand 50%");
    // Nothing done: no division by zero.
    EXPECT_EQ(std::string(buf, StatusLine::formatSummary(buf, sizeof buf, StatusLine::Tally(), 0)),
              "tralvik: 0 frames in 0.0 s, 0 with a person; valid: head 0%, left hand 0%, right "
              "hand 0%");
    // Room for eight characters and the terminator. The text is cut to fit, and the value returned
    // is the length written, not the length the full text would need.
    char small[9];
    EXPECT_EQ(StatusLine::formatSummary(small, sizeof small, t, 8.0), 8u);
    EXPECT_STREQ(small, "tralvik:");
}

class StatusPty : public testing::Test {
  protected:
    void SetUp() override {
        // The line under test writes to slave, and the tests read what arrived from master.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // The terminal as the server meets it: newlines go out as they are.
        termios t;
        tcgetattr(slave, &t);
        // With output processing on, the terminal would turn each "\n" into "\r\n", and the exact
        // texts expected below would not match.
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &t);
    }
    void TearDown() override {
        close(master);
        close(slave);
    }
    // A person exists as soon as one part is valid, so person(0, 0, 0) stands for a frame with
    // nobody in it.
    static tlPerson person(int left, int right, int head) {
        tlPerson p = {};
        p.personExists = left || right || head;
        p.leftHand.valid = left;
        p.rightHand.valid = right;
        p.head.valid = head;
        return p;
    }
    int master = -1, slave = -1;
};

// Three frames traced through: after two, 3 + 2 of 6 parts are valid, hence 83%. After the third,
// with nobody in it, head and right hand have 2 of 3 (67%), the left hand 1 of 3 (33%), and two
// frames had a person.
TEST_F(StatusPty, StatusAfterAnIntervalThenASummary) {
    StatusLine line;
    ASSERT_TRUE(line.begin(slave, true));
    const StatusLine::Service none;
    line.update(person(1, 1, 1), none);
    EXPECT_EQ(tltest::drain(master), "");  // no rate to show yet
    // Milliseconds to microseconds, plus 20 ms so that the interval has surely passed when the
    // next update comes.
    usleep(static_cast<useconds_t>(StatusLine::interval.count()) * 1000 + 20000);
    line.update(person(0, 1, 1), none);
    const std::string status = tltest::drain(master);
    EXPECT_TRUE(std::regex_match(
        status, std::regex("\rframe 2, [0-9.]+ frames/s, 2 of 3 parts tracked, 83% valid\033\\[K")))
        << status;
    // Comes too soon after the last drawing to be drawn itself, so the next output begins with
    // finish() erasing the status line.
    line.update(person(0, 0, 0), none);
    line.finish();
    const std::string end = tltest::drain(master);
    EXPECT_EQ(end.rfind("\r\033[Ktralvik: 3 frames in 0.", 0), 0u) << end;
    EXPECT_NE(end.find(", 2 with a person; valid: head 67%, left hand 33%, right hand 67%\n"),
              std::string::npos)
        << end;
    // After the summary the line is closed: a second finish() and a late update() must both write
    // nothing.
    line.finish();
    line.update(person(1, 1, 1), none);
    EXPECT_EQ(tltest::drain(master), "");
}

// begin() still returns true, since slave is a terminal; the false argument turns off the redrawn
// line but not the counting. A carriage return in the output would betray a status line.
TEST_F(StatusPty, NotLiveCountsButDrawsOnlyTheSummary) {
    StatusLine line;
    ASSERT_TRUE(line.begin(slave, false));
    for (int i = 0; i < 5; ++i) {
        line.update(person(1, 0, 1), StatusLine::Service());
        usleep(60000);
    }
    EXPECT_EQ(line.tally().frames, 5);
    line.finish();
    const std::string out = tltest::drain(master);
    EXPECT_EQ(out.rfind("tralvik: 5 frames in ", 0), 0u) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
}

TEST_F(StatusPty, UpdatingAllocatesNothing) {
    StatusLine line;
    ASSERT_TRUE(line.begin(slave, true));
    const tlPerson p = person(1, 0, 1);
    const StatusLine::Service served{true, 3, 100};
    // Opened after the arguments are built, so what is counted is update() and finish() alone. The
    // count is read before drain(), which returns a string and may allocate.
    tl::AllocCount::Scope scope;
    for (long i = 0; i < 200000; ++i) line.update(p, served);
    line.finish();
    EXPECT_EQ(scope.count(), 0u);
    tltest::drain(master);
}

TEST(StatusLine, SilentWhenNotATerminal) {
    int fds[2];
    // The write end stays open, so a blocking read of the empty pipe would hang; with O_NONBLOCK
    // it returns -1.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    StatusLine line;
    // A pipe is no terminal, so begin() refuses it. The calls after it are made all the same, to
    // show that they stay silent.
    EXPECT_FALSE(line.begin(fds[1], true));
    line.announce(StatusLine::Setup());
    line.update(tlPerson(), StatusLine::Service());
    line.finish();
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), -1);  // nothing written
    close(fds[0]);
    close(fds[1]);
}

// The terminal's text without the status lines redrawn in place: what stays.
std::string kept(const std::string& terminal) {
    // Removes each run from "\r" to the erase code, with the erase finish() adds straight after.
    // "A\n\rframe 2\033[K\r\033[KB\n" becomes "A\nB\n". The class excludes "\r" and "\n", so a
    // match can't run into the next line, and a plain "\r\n" ending stays.
    return std::regex_replace(terminal, std::regex("\r[^\r\n]*\033\\[K(\r\033\\[K)?"), "");
}

// stopAfterMs and signal are both 0 for a run that ends by its own -frames count.
struct RunCase {
    const char* name;
    std::vector<std::string> args;
    int stopAfterMs;
    int signal;
};

class StatusTralvik : public testing::TestWithParam<RunCase> {};

// Start-up line, status lines while it runs, one summary at the end: for
// every way a run ends.
TEST_P(StatusTralvik, SaysWhatRunsHowItGoesAndHowItWent) {
    const RunCase& c = GetParam();
    int status = -1;
    const std::string out = tltest::tralvikOnTerminal(c.args, &status, c.stopAfterMs, c.signal);
    // SIGINT and SIGTERM must lead to a normal exit with status 0, not to death by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out.rfind("tralvik: demo@30, 320 x 240, model " + std::string(TL_SOURCE_DIR) +
                            "/data/pelko.both.tl, ",
                        0),
              0u)
        << out;
    // Looked for in the raw output, because kept() takes the status lines away.
    EXPECT_NE(out.find("\rframe "), std::string::npos) << out;
    EXPECT_NE(out.find(" frames/s, 3 of 3 parts tracked, "), std::string::npos) << out;
    const std::string lines = kept(out);
    // Matches the whole text, so a second summary or a stray line fails. Either newline form is
    // accepted, as the terminal may translate it.
    EXPECT_TRUE(
        std::regex_match(lines, std::regex("tralvik: [^\n]*\r?\n"
                                           "tralvik: [0-9]+ frames in [0-9.]+ s \\([0-9.]+ "
                                           "frames/s\\), [0-9]+ with a person; valid: head "
                                           "[0-9]+%, left hand [0-9]+%, right hand [0-9]+%\r?\n")))
        << out;
}

// The names become part of the test names, where only letters, digits and underscores may stand,
// hence CtrlC.
INSTANTIATE_TEST_SUITE_P(
    Ends, StatusTralvik,
    testing::Values(RunCase{"Frames", {"-video", "demo@30", "-nodpy", "-frames", "30"}, 0, 0},
                    RunCase{"CtrlC", {"-video", "demo@30", "-nodpy"}, 1500, SIGINT},
                    RunCase{"Sigterm", {"-video", "demo@30", "-nodpy"}, 1500, SIGTERM}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// With the service: where it listens and who may call, and the clients
// served while it runs. An instance of its own keeps it apart from other
// servers on the machine.
TEST(StatusTralvikService, NamesTheServiceAndCountsItsCalls) {
    int status = -1;
    std::string out;
    // Calls from a second thread because the server's run blocks this one. The results are
    // ignored: early calls may come before the service is up and late ones after it has gone.
    std::thread caller([] {
        for (int i = 0; i < 15; ++i) {
            usleep(100000);
            tl::runProgram(tl::builtProgram("tessrak/tlclient"), {"-I", "37", "current"}, "", 10);
        }
    });
    out = tltest::tralvikOnTerminal(
        {"-video", "demo@30", "-nodpy", "-serve", "-instance", "37", "-frames", "75"}, &status);
    // Joined before the first assertion, since leaving the test with the thread unjoined would end
    // the whole process.
    caller.join();
    ASSERT_TRUE(WIFEXITED(status)) << out;
    // Skips only if the run failed and its output speaks of rpcbind; another failure still fails
    // the test.
    if (WEXITSTATUS(status) != 0 && out.find("rpcbind") != std::string::npos)
        GTEST_SKIP() << "no rpcbind here: " << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // Instance 37 has program 0x200000ba, 36 above the 0x20000096 shown with instance 1 in the
    // start-up text test. The port patterns refuse 0.
    EXPECT_TRUE(std::regex_search(
        out, std::regex("^tralvik: demo@30, 320 x 240, model [^,]*, service: program 0x200000ba, "
                        "versions 1 and 2, udp port [1-9][0-9]*, tcp port [1-9][0-9]*, instance "
                        "37, callers local \\(control: loopback\\)\r?\n")))
        << out;
    // Needs a status line with at least one answered call; a line with 0 calls doesn't match.
    EXPECT_TRUE(std::regex_search(out, std::regex(" connections?, [1-9][0-9]* calls? answered")))
        << out;
}

// The same kind of run with its output collected by the test: stderr must stay empty from start to
// end.
TEST(StatusTralvikPiped, SilentWithoutATerminal) {
    tl::ProgramResult r = tl::runProgram(tl::builtProgram("tessrak/tralvik"),
                                         {"-path", std::string(TL_SOURCE_DIR) + "/data", "-video",
                                          "demo", "-nodpy", "-frames", "30"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
