/*
 * Checks the meter through the text it prints, captured from standard error, and through its
 * public fields. One test pins the calls on which a line appears, the other compares the line's
 * numbers with the values left in the meter.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>

#include "Useless/HowSlow.h"

namespace {

// The meter comes by reference, so its count carries over from one batch of calls to the next.
std::string samples(HowSlow& meter, int n) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; ++i) meter.sample();
    return testing::internal::GetCapturedStderr();
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(HowSlow, FirstLineAfterIntervalPlusOneCallsThenEveryInterval) {
    HowSlow meter(25);
    EXPECT_EQ(samples(meter, 25), "");
    EXPECT_EQ(lines(samples(meter, 1)), 1);  // call 26
    EXPECT_EQ(samples(meter, 24), "");       // calls 27..50
    EXPECT_EQ(lines(samples(meter, 1)), 1);  // call 51
}

TEST(HowSlow, LineCarriesRateFramesVideoFramesAndSeconds) {
    HowSlow meter(3);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        meter.sample();
        usleep(5000);  // a measurable interval, so the rate is finite
    }
    std::string out = testing::internal::GetCapturedStderr();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        out, m,
        std::regex(R"(\[(\d+\.\d\d) Hz, \((\d+) frames, (\d+) total, (\d+\.\d{6}) sec\)\]\n)")))
        << out;
    EXPECT_EQ(m[2], "3");
    EXPECT_EQ(static_cast<int>(meter.time_sec * 30), std::stoi(m[3]));
    EXPECT_NEAR(meter.rate, 3 / meter.time_sec, 1e-9);
    // The sample that closed the interval already counts as the first of the next one, hence 1 and
    // not 0.
    EXPECT_EQ(meter.count, 1);
}
