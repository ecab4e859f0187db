// The frame loop's record: which frames publish a result, what an invalid
// frame keeps, and the per-frame results log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "DivozAdor/qmVectorRef.h"
#include "tessrak/app/FrameRecord.h"
#include "tessrak/app/Person.h"
#include "tessrak/app/RecordWriter.h"
#include "tessrak/tracker/FrameResult.h"
#include "testsupport/AllocCount.h"
#include "testsupport/BlobManScene.h"
#include "testsupport/RunProgram.h"
#include "testsupport/SmallDisk.h"
#include "testsupport/TrackerOptionsScope.h"

namespace tl {
namespace {

class LoopRecordTest : public BlobManTest {
  protected:
    void SetUp() override {
        BlobManTest::SetUp();
        bm.init(W, H);
        paintPerson(frame, headAt(), handAt(50), handAt(270));
    }

    // The frame's result as the server's loop gets it.
    const FrameResult& step(FrameMaker& f) { return bm.step(f.image()); }

    TrackerOptionsScope options;
    BlobMan bm;
    Person person;
    FrameMaker frame{W, H};
};

TEST_F(LoopRecordTest, FrameThatInitialisesIsPublishedAtOnce) {
    EXPECT_EQ(fillFrameRecord(person, bm, step(frame), 7, 100, 200), 1);
    const tlPerson& r = person.person;
    EXPECT_EQ(r.frameNumber, 7);
    EXPECT_EQ(r.timestampSec, 100);
    EXPECT_EQ(r.timestampUsec, 200);
    EXPECT_EQ(r.personExists, 1);
    EXPECT_EQ(r.head.valid, 1);
    EXPECT_EQ(r.leftHand.valid, 1);
    EXPECT_EQ(r.rightHand.valid, 1);
    // Head near the top middle, the left hand on the image's right.
    EXPECT_NEAR(r.head.u, 0, 0.01);
    EXPECT_NEAR(r.head.v, (60.0 - 120) / 320, 0.01);
    EXPECT_NEAR(r.leftHand.u, (270.0 - 160) / 320, 0.01);
    EXPECT_NEAR(r.rightHand.u, (50.0 - 160) / 320, 0.01);
    EXPECT_GT(r.head.svv, r.head.suu);
}

struct InvalidCase {
    const char* name;
    int processed;
    int mode;  // the manager's mode after processing
    int status;
};

class InvalidFrames : public LoopRecordTest, public testing::WithParamInterface<InvalidCase> {};

// The frame before was valid: an invalid one keeps the parts' old values,
// marks them invalid, stores frame number and time, and reports nobody
// although the manager's last initialisation saw a person's flesh.
TEST_P(InvalidFrames, KeepFrameAndTimeAndReportNobody) {
    ASSERT_EQ(fillFrameRecord(person, bm, step(frame), 1, 2, 3), 1);
    const tlImagePoint head = person.person.head;
    const InvalidCase c = GetParam();
    FrameResult result;
    result.processed = c.processed;
    result.state = c.mode;
    result.status = c.status;
    result.personExists = 1;
    EXPECT_EQ(fillFrameRecord(person, bm, result, 9, 10, 11), 0);
    const tlPerson& r = person.person;
    EXPECT_EQ(r.frameNumber, 9);
    EXPECT_EQ(r.timestampSec, 10);
    EXPECT_EQ(r.timestampUsec, 11);
    EXPECT_EQ(r.personExists, 0);
    EXPECT_EQ(r.head.valid, 0);
    EXPECT_EQ(r.leftHand.valid, 0);
    EXPECT_EQ(r.rightHand.valid, 0);
    EXPECT_EQ(r.head.u, head.u);
    EXPECT_EQ(r.head.suv, head.suv);
}

INSTANTIATE_TEST_SUITE_P(Loop, InvalidFrames,
                         testing::Values(InvalidCase{"BackToInitialisation", 1, 0, 0},
                                         InvalidCase{"InitialiseOnlyFailed", 1, 2, 1},
                                         InvalidCase{"NotProcessedInitialiseOnly", 0, 2, 0},
                                         InvalidCase{"NotProcessed", 0, 0, 0}),
                         [](const testing::TestParamInfo<InvalidCase>& i) { return i.param.name; });

// Flesh enough for a person but only two parts of one: without -partial the
// manager's initialisation fails though it saw a person; the record reports
// nobody, as it has no part of one.
TEST_F(LoopRecordTest, NoPersonWithoutAValidPart) {
    FrameMaker twoParts(W, H);
    paint(twoParts, headAt());
    paint(twoParts, handAt(50));
    for (int partial : {0, 1}) {
        options.partial(partial);
        bm.restart();
        EXPECT_EQ(fillFrameRecord(person, bm, step(twoParts), 0, 0, 0), partial);
        EXPECT_EQ(person.person.personExists, partial) << "partial " << partial;
        EXPECT_EQ(bm.personExists, 1);
    }
}

// Initialise-only mode without processing: the parts were never grown and
// must not be asked for.
TEST_F(LoopRecordTest, InitialiseOnlyWithoutProcessingPublishesInvalid) {
    BlobMan fresh;
    fresh.init(W, H);
    fresh.mode = TrackerMode::InitialiseEveryFrame;
    const FrameResult notProcessed;
    EXPECT_EQ(fillFrameRecord(person, fresh, notProcessed, 0, 1, 2), 0);
    EXPECT_EQ(person.person.head.valid, 0);
}

TEST(RecordWriter, LineHasExactlyThePublishedKeys) {
    Person p;
    real hd[5] = {0.25f, -0.125f, 0.001f, 0.002f, -0.0005f};
    real lh[5] = {1, 2, 3, 4, 5};
    real rh[5] = {-1, -2, 0.1f, 0.2f, 0};
    p.set(12, 1700000001, 42, 1, qmVectorRef(5, hd), qmVectorRef(5, lh), qmVectorRef(5, rh));
    char buf[RecordWriter::lineCapacity];
    const std::size_t n = RecordWriter::format(buf, sizeof buf, p.person);
    EXPECT_EQ(
        std::string(buf, n),
        "{\"frameNumber\":12,\"timestampSec\":1700000001,\"timestampUsec\":42,"
        "\"personExists\":1,"
        "\"leftHand\":{\"valid\":1,\"u\":1,\"v\":2,\"suu\":3,\"svv\":4,\"suv\":5},"
        "\"rightHand\":{\"valid\":1,\"u\":-1,\"v\":-2,\"suu\":0.100000001,\"svv\":0.200000003,"
        "\"suv\":0},"
        "\"head\":{\"valid\":1,\"u\":0.25,\"v\":-0.125,\"suu\":0.00100000005,"
        "\"svv\":0.00200000009,\"suv\":-0.000500000024}}\n");
}

// The frame size comes last, after everything an older reader knows, so
// such a reader that skips unknown keys reads the line as before.
TEST(RecordWriter, FrameSizeFollowsTheParts) {
    Person p;
    p.setInvalid(7, 1, 2, 0);
    char plain[RecordWriter::lineCapacity];
    const std::string before(plain, RecordWriter::format(plain, sizeof plain, p.person));
    char buf[RecordWriter::lineCapacity];
    const std::string line(buf, RecordWriter::format(buf, sizeof buf, p.person, nullptr, 320, 240));
    ASSERT_GT(before.size(), 2u);
    EXPECT_EQ(line, before.substr(0, before.size() - 2) + ",\"width\":320,\"height\":240}\n");
}

// With the parts' confidence, each part carries it right after its validity.
TEST(RecordWriter, ConfidenceFollowsValidity) {
    Person p;
    real v[5] = {0, 0, 0, 0, 0};
    p.set(3, 4, 5, 1, qmVectorRef(5, v), qmVectorRef(5, v), qmVectorRef(5, v));
    p.person.rightHand.valid = 0;
    const tlConfidence c = {0.875f, 0.25f, 1};
    char buf[RecordWriter::lineCapacity];
    const std::string line(buf, RecordWriter::format(buf, sizeof buf, p.person, &c));
    EXPECT_NE(line.find("\"leftHand\":{\"valid\":1,\"confidence\":0.875,\"u\":0"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"rightHand\":{\"valid\":0,\"confidence\":0.25,\"u\":0"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"head\":{\"valid\":1,\"confidence\":1,\"u\":0"), std::string::npos)
        << line;
}

// Under -partial a hand out of view is invalid while head and other hand
// are published; the record carries every part's confidence.
TEST_F(LoopRecordTest, PartialPublishesThePartsItHas) {
    options.partial(1);
    FrameMaker twoParts(W, H);
    paint(twoParts, headAt());
    paint(twoParts, handAt(50));
    int results = 0;
    for (int k = 0; k < 4; ++k) results += fillFrameRecord(person, bm, step(twoParts), k, 0, 0);
    EXPECT_EQ(results, 4);
    const tlPerson& r = person.person;
    EXPECT_EQ(r.personExists, 1);
    EXPECT_EQ(r.head.valid, 1);
    EXPECT_EQ(r.rightHand.valid, 1);
    EXPECT_EQ(r.leftHand.valid, 0);
    EXPECT_NEAR(r.rightHand.u, (50.0 - 160) / 320, 0.01);
    EXPECT_GT(person.confidence.head, 0.5f);
    EXPECT_GT(person.confidence.rightHand, 0.5f);
    EXPECT_EQ(person.confidence.leftHand, 0);
}

// A file's or an unpaced source's own time of the frame comes last, the
// capture time as it was; a camera's frame (NaN) has none.
TEST(RecordWriter, SourceTimeComesLastWhenKnown) {
    Person p;
    p.person.frameNumber = 3;
    char buf[RecordWriter::lineCapacity];
    const std::string plain(buf, RecordWriter::format(buf, sizeof buf, p.person));
    const std::string stamped(buf,
                              RecordWriter::format(buf, sizeof buf, p.person, nullptr, 0, 0, 0.1));
    EXPECT_EQ(stamped, plain.substr(0, plain.size() - 2) + ",\"sourceTime\":0.100000}\n");
    const std::string none(
        buf, RecordWriter::format(buf, sizeof buf, p.person, nullptr, 0, 0, std::nan("")));
    EXPECT_EQ(none, plain);
}

// Both added keys together: the size first, the source's time last.
TEST(RecordWriter, SizeThenSourceTime) {
    Person p;
    char buf[RecordWriter::lineCapacity];
    const std::string plain(buf, RecordWriter::format(buf, sizeof buf, p.person));
    const std::string line(buf,
                           RecordWriter::format(buf, sizeof buf, p.person, nullptr, 320, 240, 2.5));
    EXPECT_EQ(line, plain.substr(0, plain.size() - 2) +
                        ",\"width\":320,\"height\":240,\"sourceTime\":2.500000}\n");
}

TEST(RecordWriter, NonFiniteNumbersBecomeNull) {
    Person p;
    p.person.head.u = std::numeric_limits<float>::quiet_NaN();
    p.person.head.v = std::numeric_limits<float>::infinity();
    char buf[RecordWriter::lineCapacity];
    const std::string line(buf, RecordWriter::format(buf, sizeof buf, p.person));
    EXPECT_NE(line.find("\"head\":{\"valid\":0,\"u\":null,\"v\":null,"), std::string::npos);
    EXPECT_NE(line.find("\"frameNumber\":-1,"), std::string::npos);
}

TEST(RecordWriter, ShortBufferIsTruncatedAndTerminated) {
    Person p;
    char buf[16];
    EXPECT_EQ(RecordWriter::format(buf, sizeof buf, p.person), 15u);
    EXPECT_EQ(buf[15], '\0');
}

TEST(RecordWriter, WritesOneLinePerRecord) {
    const std::string path = std::string(TL_BINARY_DIR) + "/loop_record_test.jsonl";
    RecordWriter w;
    ASSERT_EQ(w.open(path.c_str()), 0);
    Person p;
    for (int k = 0; k < 5; ++k) {
        p.setInvalid(k, 0, 0, 0);
        EXPECT_EQ(w.write(p.person), 0);
    }
    EXPECT_EQ(w.close(), 0);
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.rfind("{\"frameNumber\":" + std::to_string(n) + ",", 0), 0u) << line;
        ++n;
    }
    EXPECT_EQ(n, 5);
    std::remove(path.c_str());
}

TEST(RecordWriter, DashIsStandardOutput) {
    testing::internal::CaptureStdout();
    {
        RecordWriter w;
        ASSERT_EQ(w.open("-"), 0);
        Person p;
        p.setInvalid(7, 0, 0, 0);
        EXPECT_EQ(w.write(p.person), 0);
        EXPECT_EQ(w.close(), 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("{\"frameNumber\":7,", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // Standard output itself stays open after the log is closed.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

TEST(RecordWriter, UnwritablePathIsReported) {
    RecordWriter w;
    testing::internal::CaptureStderr();
    EXPECT_EQ(w.open("/nonexistent-dir/x.jsonl"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent-dir/x.jsonl"),
              std::string::npos);
    EXPECT_FALSE(w.isOpen());
    Person p;
    EXPECT_EQ(w.write(p.person), 1);
}

TEST(RecordWriter, FullDeviceIsReportedOnce) {
    RecordWriter w;
    ASSERT_EQ(w.open("/dev/full"), 0);
    Person p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(w.write(p.person), 1);
    EXPECT_EQ(w.write(p.person), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write record file"), std::string::npos);
    EXPECT_EQ(err.find("cannot write", err.find("cannot write") + 1), std::string::npos);
    EXPECT_EQ(w.close(), 1);
}

// A disk that fills in the middle of a line: the line is taken back, the
// file ends with the last complete line, the failure names file and reason.
TEST(RecordWriter, FullDiskLeavesOnlyWholeLines) {
    SmallDisk dir;
    if (!dir.ok()) GTEST_SKIP() << "a small tmpfs needs root";
    const std::string path = dir.path() + "/log.jsonl";
    {
        RecordWriter w;
        ASSERT_EQ(w.open(path.c_str()), 0);
        Person p;
        int written = 0;
        testing::internal::CaptureStderr();
        for (int k = 0; k < 1000 && w.write(p.person) == 0; ++k) ++written;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_GT(written, 0);
        EXPECT_LT(written, 1000);
        EXPECT_NE(err.find("\"" + path + "\": No space left on device"), std::string::npos) << err;
        EXPECT_EQ(w.close(), 1);
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        char buf[RecordWriter::lineCapacity];
        const std::size_t len = RecordWriter::format(buf, sizeof buf, p.person);
        EXPECT_EQ(text.size(), len * static_cast<std::size_t>(written));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
}

// The loop's per-frame work once tracking runs: process, fill, log.
TEST_F(LoopRecordTest, SteadyLoopStepAllocatesNothing) {
    FrameMaker moved(W, H);
    paintPerson(moved, headAt(162, 61), handAt(53, 158), handAt(267, 161));
    const std::string path = std::string(TL_BINARY_DIR) + "/loop_alloc_test.jsonl";
    RecordWriter log;
    ASSERT_EQ(log.open(path.c_str()), 0);
    FrameMaker* frames[2] = {&frame, &moved};
    long frameCount = 0;
    auto loopStep = [&] {
        const FrameResult& result = step(*frames[frameCount % 2]);
        fillFrameRecord(person, bm, result, frameCount, 0, 0);
        log.write(person.person, result.options.partial ? &person.confidence : nullptr);
        ++frameCount;
    };
    for (int partial : {0, 1}) {
        options.partial(partial);
        bm.restart();
        for (int k = 0; k < 3; ++k) loopStep();  // initialise, then first tracking steps
        AllocCount::Scope scope;
        for (int k = 0; k < 20; ++k) loopStep();
        EXPECT_EQ(scope.count(), 0u) << "partial " << partial;
        EXPECT_EQ(bm.mode, TrackerMode::Track);
        EXPECT_EQ(person.person.head.valid, 1);
    }
    log.close();
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tl
