// The results-log reader: the server's own lines, lines it never writes but a
// user might, and the broken lines of a log cut short or garbled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "tessrak/service/tlPersonJson.h"
#include "testsupport/AllocCount.h"
#include "tl3d/RecordReader.h"

namespace {

// Stamps run at 30 frames/s from a fixed second. Frame 1234 gives second 1700000041 and
// microsecond 4 * 33333 = 133332; the largest remainder, 29, gives 966657, so the microseconds
// stay below one second. The right hand is left invalid and all zero, so a round trip covers an
// absent part as well.
tlPerson samplePerson(int frame) {
    tlPerson p{};
    p.frameNumber = frame;
    p.timestampSec = 1700000000 + frame / 30;
    p.timestampUsec = (frame % 30) * 33333;
    p.personExists = 1;
    p.head = {1, 0.01f, -0.1f, 0.0004f, 0.0006f, 1e-6f};
    p.leftHand = {1, 0.3f, 0.05f, 0.0002f, 0.0003f, -2e-5f};
    p.rightHand = {0, 0, 0, 0, 0, 0};
    return p;
}

// The text ends in "}\n". The tests that trim one or two characters off the end rely on this.
std::string serverLine(const tlPerson& p) {
    char buf[tlPersonJson::lineCapacity];
    const size_t n = tlPersonJson::format(buf, sizeof buf, p);
    return std::string(buf, n);
}

// Comparing bytes rather than fields means the text must carry enough digits for every float to
// come back bit for bit.
TEST(RecordReader, ReadsTheServersOwnLinesExactly) {
    const tlPerson p = samplePerson(1234);
    tlPerson q;
    std::string why;
    ASSERT_EQ(RecordReader::parseLine(serverLine(p).c_str(), q, why), 0) << why;
    EXPECT_EQ(0, std::memcmp(&p, &q, sizeof p));
}

TEST(RecordReader, ParsingALineAllocatesNothing) {
    const std::string line = serverLine(samplePerson(7));
    tlPerson q;
    std::string why;
    // Counting starts only after the line and the strings exist, so nothing but the parsing itself
    // is measured. The lines are good ones, for which no reason text has to be built.
    tl::AllocCount::Scope scope;
    for (int k = 0; k < 10; ++k) RecordReader::parseLine(line.c_str(), q, why);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(RecordReader, AcceptsOtherKeyOrdersUnknownKeysAndNulls) {
    // The unknown "extra" holds an object inside an array, so passing over it means following
    // nested brackets, and "note" shows that unknown keys are also accepted inside a part. The
    // left hand claims to be valid but has a null u, which must override its own flag.
    const char* line =
        "{\"head\":{\"suv\":0,\"valid\":1,\"u\":0.5,\"v\":0.25,\"suu\":1e-3,\"svv\":2e-3,"
        "\"note\":\"x\"},\"extra\":[1,{\"a\":null}],\"timestampUsec\":5,\"timestampSec\":10,"
        "\"frameNumber\":3,\"leftHand\":{\"valid\":1,\"u\":null,\"v\":0,\"suu\":0,\"svv\":0,"
        "\"suv\":0}}";
    tlPerson q;
    std::string why;
    ASSERT_EQ(RecordReader::parseLine(line, q, why), 0) << why;
    EXPECT_EQ(q.frameNumber, 3);
    EXPECT_EQ(q.timestampSec, 10);
    EXPECT_EQ(q.timestampUsec, 5);
    EXPECT_EQ(q.head.valid, 1);
    EXPECT_FLOAT_EQ(q.head.v, 0.25f);
    EXPECT_EQ(q.leftHand.valid, 0) << "a null number makes the part invalid";
    EXPECT_EQ(q.rightHand.valid, 0) << "a missing part is invalid";
}

TEST(RecordReader, RejectsBrokenLinesWithAReason) {
    const std::string good = serverLine(samplePerson(5));
    struct Case {
        std::string line;
        const char* reason;
    };
    // Several of these are close to acceptable. 99999999999 is whole but exceeds the 32-bit
    // maximum of 2147483647, so it gets the same reason as 1.5. Replacing the final newline of a
    // good line with a brace gives "}}", a complete object followed by text.
    const Case cases[] = {
        {good.substr(0, good.size() / 2), "cut short"},
        {good.substr(0, 40), ""},
        {"", "not a JSON object"},
        {"garbage", "not a JSON object"},
        {"{\"timestampSec\":1,\"timestampUsec\":2}", "frameNumber"},
        {"{\"frameNumber\":1.5,\"timestampSec\":1,\"timestampUsec\":2}", "whole numbers"},
        {"{\"frameNumber\":1,\"timestampSec\":1,\"timestampUsec\":2000000}", "timestampUsec"},
        {"{\"frameNumber\":99999999999,\"timestampSec\":1,\"timestampUsec\":2}", "whole numbers"},
        {good.substr(0, good.size() - 1) + "}", "text after the object"},
        {"{\"frameNumber\":1,\"timestampSec\":1,\"timestampUsec\":2,\"head\":7}", "part"},
        // Finite as a double, infinite as the float it is stored in.
        {"{\"frameNumber\":1,\"timestampSec\":1,\"timestampUsec\":2,\"head\":{\"valid\":1,"
         "\"u\":1e300,\"v\":0,\"suu\":1,\"svv\":1,\"suv\":0}}",
         "a number of head is beyond the range of a float"},
        {"{\"frameNumber\":1,\"timestampSec\":1,\"timestampUsec\":2,\"sourceTime\":\"x\"}",
         "sourceTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The record starts out filled, so a parser that stored fields as it met them would show
        // up in the comparison below, even when the fault lies in the last key of the line.
        tlPerson q = samplePerson(1);
        const tlPerson before = q;
        std::string why;
        EXPECT_EQ(RecordReader::parseLine(c.line.c_str(), q, why), 1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(0, std::memcmp(&q, &before, sizeof q)) << "a bad line must not touch the record";
    }
}

// A log with a garbled line in the middle, a blank line, an overlong line
// and a last line cut short: every good record comes out, each bad line is
// named once, and the end is a plain end.
TEST(RecordReader, SkipsBadLinesOfAFileAndGoesOn) {
    const std::string path = ::testing::TempDir() + "/tl3d_reader_bad_lines.jsonl";
    {
        // The inner block closes the stream, so everything is flushed to disk before the reader
        // opens the file.
        std::ofstream out(path);
        out << serverLine(samplePerson(0)) << serverLine(samplePerson(1)) << "{\"frameNum\n"
            << "\n"
            << serverLine(samplePerson(2)) << std::string(10000, 'x') << "\n"
            << serverLine(samplePerson(3)) << serverLine(samplePerson(4)).substr(0, 50);
    }
    RecordReader reader(path);
    std::string why;
    ASSERT_EQ(reader.open(why), 0) << why;
    std::vector<int> frames;
    std::vector<std::string> skipped;
    tlPerson p;
    for (;;) {
        // Clearing before each call ties a message to the call that gave it, and lets the check
        // after the loop show that the end came without one.
        why.clear();
        const PersonStream::Status st = reader.next(p, why);
        if (st == PersonStream::Ok) frames.push_back(p.frameNumber);
        if (st == PersonStream::Skipped) skipped.push_back(why);
        if (st == PersonStream::End || st == PersonStream::Failed) break;
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3}));
    // A wrong count stops the test here, before the indexing below could run past the end of the
    // vector.
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_NE(skipped[0].find("line 3"), std::string::npos) << skipped[0];
    EXPECT_NE(skipped[1].find("line 6: line too long"), std::string::npos) << skipped[1];
    EXPECT_NE(skipped[2].find("line 8"), std::string::npos) << skipped[2];
    EXPECT_TRUE(why.empty()) << why;
    std::remove(path.c_str());
}

TEST(RecordReader, ReadsTheSourcesOwnTimeWhenALineHasIt) {
    const std::string line = serverLine(samplePerson(4));
    // Two characters come off, the closing brace and the newline, so that the new key lands inside
    // the object.
    const std::string stamped = line.substr(0, line.size() - 2) + ",\"sourceTime\":12.345678}\n";
    tlPerson q;
    std::string why;
    double t = 0;
    ASSERT_EQ(RecordReader::parseLine(stamped.c_str(), q, why, &t), 0) << why;
    EXPECT_DOUBLE_EQ(t, 12.345678);
    // The second parse reuses t, which still holds 12.345678. A line without the key has to
    // overwrite it with NaN, or a caller would take the previous line's time for this one's.
    ASSERT_EQ(RecordReader::parseLine(line.c_str(), q, why, &t), 0) << why;
    EXPECT_TRUE(std::isnan(t));
}

// What is not text is named as what it is, and frames that go back are
// said once, counted at the end and passed over.
TEST(RecordReader, NamesBinaryDataAndFramesOutOfOrder) {
    const std::string path = ::testing::TempDir() + "/tl3d_reader_binary.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        out << serverLine(samplePerson(0)) << serverLine(samplePerson(1));
        // The length is given because a plain C string would end at the first NUL. The text before
        // it is 17 characters, so the NULs are columns 18 to 20 and the newline is the 21st.
        out << std::string("{\"frameNumber\":2,\0\0\0\n", 21);
        // The space after \xfe ends the escape; without it the b of "binary" would be read as
        // another hex digit.
        out << "\x01\x02\xff\xfe binary\n";
        // Frames 3 and 4 both fall behind frame 5. Frame 4 does follow 3, but the comparison is
        // with the last record delivered, so it is passed over too, and delivery resumes with 6.
        out << serverLine(samplePerson(5)) << serverLine(samplePerson(3))
            << serverLine(samplePerson(4)) << serverLine(samplePerson(6));
    }
    RecordReader reader(path);
    std::string why;
    ASSERT_EQ(reader.open(why), 0) << why;
    std::vector<int> frames;
    std::vector<std::string> said;
    tlPerson p;
    PersonStream::Status st;
    do {
        why.clear();
        st = reader.next(p, why);
        if (st == PersonStream::Ok) frames.push_back(p.frameNumber);
        // Messages are gathered whatever the status, so the closing tally of out-of-order records
        // is caught along with the reasons for skipped lines. Frame 4 adds no message of its own,
        // which makes four in all.
        if (!why.empty()) said.push_back(why);
    } while (st == PersonStream::Ok || st == PersonStream::Skipped);
    EXPECT_EQ(st, PersonStream::End);
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 5, 6}));
    ASSERT_EQ(said.size(), 4u);
    EXPECT_NE(said[0].find("line 3: a NUL byte at column 18"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("line 4: binary data (byte 0x01 at column 1)"), std::string::npos)
        << said[1];
    EXPECT_NE(said[2].find("line 6: frame 3 after frame 5: records out of frame order"),
              std::string::npos)
        << said[2];
    EXPECT_NE(said[3].find("2 records out of frame order"), std::string::npos) << said[3];
    EXPECT_EQ(reader.getOutOfOrder(), 2);
    std::remove(path.c_str());
}

// On POSIX systems a directory can often be opened for reading and fails only at the first read,
// so open() has to check for it to report the mistake at the start.
TEST(RecordReader, ADirectoryIsRefusedAtOpen) {
    RecordReader reader(::testing::TempDir());
    std::string why;
    EXPECT_EQ(reader.open(why), 1);
    EXPECT_NE(why.find("is a directory"), std::string::npos) << why;
}

// The constructor has no way to report a fault, so a bad path shows up as status 1 from open(),
// with the path quoted in the reason.
TEST(RecordReader, MissingFileIsAStartUpFault) {
    RecordReader reader("/nonexistent/left.jsonl");
    std::string why;
    EXPECT_EQ(reader.open(why), 1);
    EXPECT_NE(why.find("cannot open record file \"/nonexistent/left.jsonl\""), std::string::npos)
        << why;
}

}  // namespace
