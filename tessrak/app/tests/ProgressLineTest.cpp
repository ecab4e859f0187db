// The progress line: its text, drawn only on a terminal (a pseudo-terminal
// here), a few times a second, cleared at the end, without allocating; and
// through the real server on a video file, with and without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tessrak/app/ProgressLine.h"
#include "tessrak/app/tests/OnTerminal.h"
#include "testsupport/AllocCount.h"
#include "testsupport/CaptureClips.h"
#include "testsupport/RunProgram.h"

namespace {

struct FormatCase {
    long done, total;
    double seconds;
    const char* text;
};

// Worked through for the third case: 50 frames in 2.0 s give 25.0 frames/s, so the other 50 need 2
// s. In the fourth, 90000 frames remain at 10 per second, which is 9000 s or 2:30:00, and 10 of
// 90010 rounds down to 0%. With next to no time elapsed, the rate and the time left are omitted.
TEST(ProgressLine, FormatsFramesRateAndTimeLeft) {
    const FormatCase cases[] = {
        {1, 100, 0.0, "frame 1 of 100 (1%)"},
        {1, 100, 0.01, "frame 1 of 100 (1%)"},
        {50, 100, 2.0, "frame 50 of 100 (50%), 25.0 frames/s, 0:00:02 left"},
        {10, 90010, 1.0, "frame 10 of 90010 (0%), 10.0 frames/s, 2:30:00 left"},
        {100, 100, 4.0, "frame 100 of 100 (100%), 25.0 frames/s, 0:00:00 left"},
        // A total guessed from a duration may run short.
        {105, 100, 5.0, "frame 105 of 105 (100%), 21.0 frames/s, 0:00:00 left"},
    };
    for (const FormatCase& c : cases) {
        char buf[160];
        const size_t n = ProgressLine::format(buf, sizeof buf, c.done, c.total, c.seconds);
        EXPECT_EQ(std::string(buf, n), c.text);
    }
    // Text that does not fit is cut: eight bytes hold seven characters and the terminator, and the
    // result counts what was written, not the full length.
    char small[8];
    EXPECT_EQ(ProgressLine::format(small, sizeof small, 1, 100, 0.0), 7u);
    EXPECT_STREQ(small, "frame 1");
}

// The progress line writes to the slave side, which counts as a terminal, and the test reads the
// same bytes from the master side.
class Pty : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master);
        close(slave);
    }
    // TearDown also runs when SetUp fails; closing -1 then merely returns an error.
    int master = -1, slave = -1;
};

TEST_F(Pty, DrawsAtOnceThenAFewTimesASecondAndClearsAtTheEnd) {
    ProgressLine line;
    ASSERT_TRUE(line.begin(40, slave));
    line.update(1);
    EXPECT_EQ(tltest::drain(master), "\rframe 1 of 40 (2%)\033[K");
    // drain returns only after 100 ms of silence, so this call comes at least that long after the
    // first draw and the interval has to be longer.
    line.update(2);  // within the interval: nothing
    EXPECT_EQ(tltest::drain(master), "");
    // The extra 20 ms puts the next update past the interval.
    usleep(static_cast<useconds_t>(ProgressLine::interval.count()) * 1000 + 20000);
    line.update(3);
    const std::string third = tltest::drain(master);
    // The rate depends on the real time elapsed, so only the fixed parts are compared. The
    // percentage is cut, not rounded: 3 of 40 is 7.5%, shown as 7%.
    EXPECT_EQ(third.rfind("\rframe 3 of 40 (7%), ", 0), 0u) << third;
    EXPECT_NE(third.find(" frames/s, 0:00:"), std::string::npos) << third;
    line.finish();
    EXPECT_EQ(tltest::drain(master), "\r\033[K");
    // Once finished, the line stays silent even for a new frame.
    line.update(4);
    EXPECT_EQ(tltest::drain(master), "");
}

TEST_F(Pty, UpdatingAllocatesNothing) {
    ProgressLine line;
    ASSERT_TRUE(line.begin(1000000, slave));
    // Counting starts after begin and is read before drain, whose string may allocate. Nobody
    // reads the master during the loop; the interval keeps the waiting text small.
    tl::AllocCount::Scope scope;
    for (long i = 1; i <= 100000; ++i) line.update(i);
    line.finish();
    EXPECT_EQ(scope.count(), 0u);
    tltest::drain(master);
}

TEST_F(Pty, SilentWithoutAKnownTotal) {
    ProgressLine line;
    for (long total : {0L, -1L}) {
        EXPECT_FALSE(line.begin(total, slave));
        line.update(1);
        line.finish();
    }
    EXPECT_EQ(tltest::drain(master), "");
}

TEST(ProgressLine, SilentWhenNotATerminal) {
    int fds[2];
    // Non-blocking, so that reading the empty pipe fails with -1 instead of waiting forever. The
    // write end is still open then, so a result of 0 for end of file cannot occur.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ProgressLine line;
    EXPECT_FALSE(line.begin(40, fds[1]));
    line.update(1);
    line.finish();
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), -1);  // nothing written
    close(fds[0]);
    close(fds[1]);
}

TEST(ProgressLineTralvik, ShownOnATerminalForAVideoFileAndCleared) {
    const std::string clip = capture_test::grayRampClip(30, "320x240");
    ASSERT_FALSE(clip.empty());
    int status = -1;
    const std::string out =
        tltest::tralvikOnTerminal({"-video", clip, "-nodpy", "-noproc"}, &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // After the start-up line; cleared before the summary line.
    const size_t first = out.find("\rframe 1 of 30 (3%)\033[K");
    // The first draw must directly follow the first newline, with nothing between them.
    EXPECT_EQ(first, out.find('\n') + 1) << out;
    const size_t last = out.rfind("\r\033[Ktralvik: 30 frames in ");
    EXPECT_NE(last, std::string::npos) << out;
    // The search starts at the K of the clearing sequence just found, past its escape character,
    // so it finds only a later one: no progress may be drawn after the summary.
    EXPECT_EQ(out.find("\033[K", last + 3), std::string::npos) << out;
    // -frames caps the total.
    const std::string capped =
        tltest::tralvikOnTerminal({"-video", clip, "-nodpy", "-noproc", "-frames", "12"}, &status);
    EXPECT_NE(capped.find("\rframe 1 of 12 (8%)\033[K"), std::string::npos) << capped;
}

TEST(ProgressLineTralvik, AbsentWithoutATerminalOrWithoutAFile) {
    const std::string clip = capture_test::grayRampClip(30, "320x240");
    ASSERT_FALSE(clip.empty());
    const std::string data = std::string(TL_SOURCE_DIR) + "/data";
    tl::ProgramResult r = tl::runProgram(tl::builtProgram("tessrak/tralvik"),
                                         {"-path", data, "-video", clip, "-nodpy", "-noproc"});
    // The whole error output must be empty, so without a terminal the start-up and summary lines
    // are absent too.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The demo scene has no end to count towards, terminal or not.
    int status = -1;
    const std::string demo = tltest::tralvikOnTerminal(
        {"-video", "demo", "-nodpy", "-noproc", "-frames", "20"}, &status);
    // Progress text for this run would contain this piece whatever the frame, since -frames 20
    // would be its total.
    EXPECT_EQ(demo.find(" of 20 ("), std::string::npos) << demo;
}

}  // namespace
