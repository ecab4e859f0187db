/*
 * Checks how a colour model of twelve numbers, a mean of three and an inverse covariance of nine,
 * is read from a file, directly or through a FILE word naming a second file, and written back. The
 * fixture makes a temporary directory and points the TlFile at it, so relative names resolve
 * there. Tests write a small file, scan it, and look at the result, the values and the text on
 * stderr. Bad input makes scan() return 1 with a message, but an indirect file that can't be
 * opened ends the process, so that case runs in a child.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tessrak/app/TlFile.h"
#include "testsupport/RunProgram.h"

namespace {

// A usable model: a mean within the pixel range, a positive definite inverse
// covariance.
const char* kTwelve = "1 2 3 4 0 1 0 8 0 1 0 12";

class TlFileTest : public testing::Test {
  protected:
    // pathname points into dir_'s own characters, so dir_ must not change while the file is in
    // use.
    void SetUp() override { file.pathname = &dir_[0]; }

    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a test scans it.
        std::ofstream(path) << text;
        return path;
    }
    // Looks at the first and last entry of both arrays. In kTwelve these are numbers 1, 3, 4 and
    // 12, so values read one place off would show.
    void expectTwelve(float first = 1) {
        EXPECT_FLOAT_EQ(file.colorMean[0], first);
        EXPECT_FLOAT_EQ(file.colorMean[2], 3);
        EXPECT_FLOAT_EQ(file.colorInvCov[0], 4);
        EXPECT_FLOAT_EQ(file.colorInvCov[8], 12);
    }
    int scanQuietly(const char* name, std::string* err = nullptr) {
        // Stderr stays captured until it is fetched two lines below, so nothing may return in
        // between.
        testing::internal::CaptureStderr();
        int r = file.scan(name);
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return r;
    }

    // Declared before dir_, which is initialised from it.
    tl::TempDir tmp_;
    std::string dir_ = tmp_.path();
    TlFile file;
};

TEST_F(TlFileTest, DirectFormReadsTwelveValues) {
    write("a.tl", kTwelve);
    EXPECT_EQ(file.scan("a.tl"), 0);
    expectTwelve();
}

TEST_F(TlFileTest, LeadingNumberIsNotConsumedByKeywordPeek) {
    // Three digits, so that a character lost while looking for the keyword would turn 100 into 0.
    write("a.tl", "100 2 3 4 0 1 0 8 0 1 0 12");
    EXPECT_EQ(file.scan("a.tl"), 0);
    expectTwelve(100);
}

TEST_F(TlFileTest, IndirectFormRelativeAndAbsolute) {
    std::string data = write("skin.dat", kTwelve);
    write("rel.tl", "FILE skin.dat");
    EXPECT_EQ(file.scan("rel.tl"), 0);
    expectTwelve();
    TlFile other;
    // This pathname leads nowhere, so the scan can succeed only if the absolute name inside the
    // text is used as it stands.
    char elsewhere[] = "/nonexistent";
    other.pathname = elsewhere;
    std::istringstream is("FILE " + data);
    other.scan(is);
    // The data may end right after the last number, so reaching the end of the stream counts as
    // success too.
    EXPECT_TRUE(is.good() || is.eof());
    EXPECT_FLOAT_EQ(other.colorInvCov[8], 12);
}

TEST_F(TlFileTest, AnyWordStartingWithKeywordIsIndirect) {
    write("skin.dat", kTwelve);
    write("x.tl", "FILEX skin.dat");
    EXPECT_EQ(file.scan("x.tl"), 0);
    expectTwelve();
}

TEST_F(TlFileTest, AbsoluteNameIgnoresPathname) {
    std::string path = write("abs.tl", kTwelve);
    char other[] = "/elsewhere";
    file.pathname = other;
    EXPECT_EQ(file.scan(path.c_str()), 0);
    expectTwelve();
}

struct BadFile {
    const char* name;
    std::string text;
    const char* message;
};

// Joins the fixture with WithParamInterface, because TestWithParam would bring in testing::Test a
// second time.
class TlFileBad : public TlFileTest, public testing::WithParamInterface<BadFile> {};

TEST_P(TlFileBad, FailsNamingTheFile) {
    write("bad.tl", GetParam().text);
    std::string err;
    EXPECT_EQ(scanQuietly("bad.tl", &err), 1);
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    EXPECT_NE(err.find("bad.tl"), std::string::npos) << err;
}

// The rows fail at three stages. Text that gives no twelve floats is malformed: 1e39 is beyond a
// float's limit of about 3.4e38. A matrix must be positive definite: in SingularInverse two rows
// are equal, so the determinant is 0, and IndefiniteInverse has one negative diagonal entry. Last,
// the mean must lie within 0 to 255: 1e30 fits a float, so it gets as far as this check, and the
// message shows the nearest float.
INSTANTIATE_TEST_SUITE_P(
    Scan, TlFileBad,
    testing::Values(
        BadFile{"Empty", "", "short or malformed file"},
        BadFile{"Short", "1 2 3 4 5", "short or malformed file"},
        BadFile{"NonNumeric", "1 2 three 4 5 6 7 8 9 10 11 12", "short or malformed file"},
        BadFile{"KeywordOnly", "FILE", "short or malformed file"},
        BadFile{"OverlongName", "FILE " + std::string(600, 'n'), "word too long"},
        // Numbers a float cannot hold.
        BadFile{"HugeMean", "1e300 2 3 4 0 1 0 8 0 1 0 12", "short or malformed file"},
        BadFile{"HugeEntry", "1 2 3 1e39 0 1 0 8 0 1 0 12", "short or malformed file"},
        // Models that parse but can find no skin.
        BadFile{"ZeroInverse", "128 128 128 0 0 0 0 0 0 0 0 0", "not positive definite"},
        BadFile{"SingularInverse", "128 128 128 1 1 0 1 1 0 0 0 1", "not positive definite"},
        BadFile{"NegativeDefiniteInverse", "128 128 128 -1 0 0 0 -1 0 0 0 -1",
                "not positive definite"},
        BadFile{"IndefiniteInverse", "128 128 128 1 0 0 0 1 0 0 0 -0.01", "not positive definite"},
        BadFile{"MeanFarOutside", "1e30 128 128 1 0 0 0 1 0 0 0 1",
                "mean of y (1000000015047466219876688855040.000000) is outside"},
        BadFile{"NegativeMean", "128 -0.5 128 1 0 0 0 1 0 0 0 1",
                "mean of u (-0.500000) is outside the pixel range 0 to 255"},
        BadFile{"NanMean", "128 128 nan 1 0 0 0 1 0 0 0 1", "short or malformed file"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// The name given to scan() is i.tl, but the fault lies in the second file, so the message must
// name that one.
TEST_F(TlFileTest, ShortIndirectDataNamesTheDataFile) {
    write("skin.dat", "1 2 3");
    write("i.tl", "FILE skin.dat");
    std::string err;
    EXPECT_EQ(scanQuietly("i.tl", &err), 1);
    EXPECT_NE(err.find("skin.dat"), std::string::npos) << err;
}

TEST_F(TlFileTest, MissingFileGivesTwoLines) {
    std::string err;
    EXPECT_EQ(scanQuietly("missing.tl", &err), 1);
    EXPECT_EQ(err, "TlFile: ERROR: scan(): can't open file\n\t" + dir_ + "/missing.tl\n");
}

// A name too long as an argument has its own message, unlike an overlong word inside a file.
TEST_F(TlFileTest, OverlongPathIsRefused) {
    std::string name(600, 'p');
    std::string err;
    EXPECT_EQ(scanQuietly(name.c_str(), &err), 1);
    EXPECT_NE(err.find("path too long"), std::string::npos);
}

TEST_F(TlFileTest, IndirectToMissingFileStopsTheProgram) {
    write("i.tl", "FILE nothere.dat");
    // Runs the scan in a child process, so its exit doesn't end the tests. Both messages must
    // appear, the one about the file first.
    EXPECT_EXIT(file.scan("i.tl"), testing::ExitedWithCode(1),
                "can't open file\n\t.*nothere.dat\nTlFile: ERROR: scan\\(\\): open failed");
}

TEST_F(TlFileTest, PrintThenScanRestoresValues) {
    for (int i = 0; i < 3; ++i) file.colorMean[i] = 100.5f + i;
    // Nine different values; the small ones off the diagonal keep it usable.
    for (int i = 0; i < 9; ++i) file.colorInvCov[i] = (i % 4 ? 0.00123456f : 0.0123456f) * (i + 1);
    std::ostringstream os;
    file.print(os);
    EXPECT_EQ(os.str().back(), ' ');
    EXPECT_EQ(os.str().find('\n'), std::string::npos);
    ASSERT_EQ(file.print("round.tl"), 0);
    TlFile back;
    back.pathname = file.pathname;
    ASSERT_EQ(back.scan("round.tl"), 0);
    // Compared with a tolerance, as the values have been through decimal text.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.colorInvCov[i], file.colorInvCov[i], 1e-6);
    EXPECT_FLOAT_EQ(back.colorMean[2], 102.5f);
}

TEST_F(TlFileTest, PrintReportsUnwritableFile) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.print("no/such/dir/out.tl"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't open file"), std::string::npos);
}

TEST(TlFileShipped, DefaultModelFileHoldsCompiledInFleshModel) {
    TlFile file;
    // A writable array, because pathname is not a pointer to const.
    char dir[] = TL_SOURCE_DIR "/data";
    file.pathname = dir;
    // The values below repeat what the shipped file holds, so a change to that model needs a
    // change here.
    ASSERT_EQ(file.scan("pelko.both.tl"), 0);
    EXPECT_FLOAT_EQ(file.colorMean[0], 133.839f);
    EXPECT_FLOAT_EQ(file.colorMean[2], 148.586f);
    EXPECT_FLOAT_EQ(file.colorInvCov[1], 0.0042201197f);
    EXPECT_FLOAT_EQ(file.colorInvCov[8], 0.03405761f);
}

}  // namespace
