// Pairing the two cameras' records: by frame number with gaps on either
// side, and by capture time with drift, jitter and one side late.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "testsupport/AllocCount.h"
#include "tl3d/FramePairer.h"

namespace {

tlPerson at(int frame, double seconds) {
    tlPerson p{};
    p.frameNumber = frame;
    p.timestampSec = static_cast<int32_t>(std::floor(seconds));
    p.timestampUsec = static_cast<int32_t>(std::lround((seconds - std::floor(seconds)) * 1e6));
    if (p.timestampUsec == 1000000) {
        ++p.timestampSec;
        p.timestampUsec = 0;
    }
    return p;
}

// Feeds two record lists the way tl3d does and returns the pairs' frame
// numbers.
std::vector<std::pair<int, int>> pairAll(FramePairer& pairer, const std::vector<tlPerson>& l,
                                         const std::vector<tlPerson>& r) {
    std::vector<std::pair<int, int>> out;
    size_t next[2] = {0, 0};
    const std::vector<tlPerson>* side[2] = {&l, &r};
    for (;;) {
        for (int s = 0; s < 2; ++s)
            if (pairer.wants(s) && next[s] < side[s]->size()) pairer.push(s, (*side[s])[next[s]++]);
        tlPerson a, b;
        if (pairer.pop(a, b)) {
            out.emplace_back(a.frameNumber, b.frameNumber);
            continue;
        }
        if ((pairer.wants(0) && next[0] == l.size()) || (pairer.wants(1) && next[1] == r.size()))
            break;
    }
    return out;
}

std::vector<tlPerson> numbered(std::vector<int> frames) {
    std::vector<tlPerson> v;
    for (int f : frames) v.push_back(at(f, 100 + f / 30.0));
    return v;
}

TEST(FramePairer, ByNumberPairsEqualNumbersAcrossGapsOnEitherSide) {
    FramePairer pairer(FramePairer::ByNumber);
    const auto pairs = pairAll(pairer, numbered({0, 1, 2, 5, 6, 7, 9, 20}),
                               numbered({1, 2, 3, 4, 5, 7, 8, 9, 10}));
    const std::vector<std::pair<int, int>> want = {{1, 1}, {2, 2}, {5, 5}, {7, 7}, {9, 9}};
    EXPECT_EQ(pairs, want);
    EXPECT_EQ(pairer.getPairs(), 5);
    EXPECT_EQ(pairer.getDropped(0), 2);  // 0, 6
    EXPECT_EQ(pairer.getDropped(1), 4);  // 3, 4, 8, 10
}

TEST(FramePairer, ByNumberNeverMeetingStreamsGiveNoPairs) {
    FramePairer pairer(FramePairer::ByNumber);
    std::vector<int> a, b;
    for (int k = 0; k < 50; ++k) {
        a.push_back(k);
        b.push_back(1000 + k);
    }
    EXPECT_TRUE(pairAll(pairer, numbered(a), numbered(b)).empty());
    EXPECT_EQ(pairer.getPairs(), 0);
    EXPECT_EQ(pairer.getFirstFrame(1), 1000);
    EXPECT_EQ(pairer.getLastFrame(0), 49);
}

// Two cameras at nominally 30 frames/s whose own counters differ.
struct TimeCase {
    const char* name;
    double rightRate;              // frames/s of the right camera
    double rightStart;             // seconds after the left camera's first frame
    double jitter;                 // +- seconds on every stamp
    int rightGapFrom, rightGapTo;  // right frames missing (a dropout)
    int minPairs;
};

class PairByTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PairByTime, PairsWithinHalfAFrameAndNeverTwice) {
    const TimeCase& c = GetParam();
    std::vector<tlPerson> l, r;
    unsigned seed = 12345;
    auto jitter = [&] {
        seed = seed * 1103515245u + 12345u;
        return c.jitter * (((seed >> 8) % 2001) / 1000.0 - 1.0);
    };
    for (int k = 0; k < 300; ++k) l.push_back(at(k, 1000.0 + k / 30.0 + jitter()));
    for (int k = 0; k < 300; ++k) {
        if (k >= c.rightGapFrom && k < c.rightGapTo) continue;
        r.push_back(at(5000 + k, 1000.0 + c.rightStart + k / c.rightRate + jitter()));
    }
    FramePairer pairer(FramePairer::ByTime);
    const auto pairs = pairAll(pairer, l, r);
    EXPECT_GE(static_cast<int>(pairs.size()), c.minPairs);
    int lastL = -1, lastR = -1;
    for (const auto& p : pairs) {
        EXPECT_GT(p.first, lastL);
        EXPECT_GT(p.second, lastR);
        lastL = p.first;
        lastR = p.second;
        const double tl = FramePairer::seconds(l[p.first]);
        for (const tlPerson& q : r) {
            if (q.frameNumber != p.second) continue;
            EXPECT_LE(std::fabs(tl - FramePairer::seconds(q)), 0.5 / 30 + 1e-6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairByTime,
    ::testing::Values(TimeCase{"InStep", 30, 0.002, 0, 0, 0, 300},
                      TimeCase{"Jitter", 30, 0.0, 0.004, 0, 0, 295},
                      // 0.2 % slower: the offset walks through half a frame and back.
                      TimeCase{"Drift", 29.94, 0.0, 0.001, 0, 0, 280},
                      // The right server starts 1 s late: the left's first 30 frames go alone.
                      TimeCase{"RightLate", 30, 1.0, 0.002, 0, 0, 268},
                      // A 300 ms dropout on the right.
                      TimeCase{"Dropout", 30, 0.003, 0.002, 100, 109, 289}),
    [](const ::testing::TestParamInfo<TimeCase>& i) { return std::string(i.param.name); });

TEST(FramePairer, ByTimeLearnsAFasterPeriod) {
    FramePairer pairer(FramePairer::ByTime);  // assumes 30 frames/s at first
    std::vector<tlPerson> l, r;
    // 60 frames/s cameras, the right one 12 ms after the left: within half
    // a 30 Hz frame of the same-numbered left frame, but once the period is
    // learnt the nearer partner is the next left frame, 4.7 ms after it.
    for (int k = 0; k < 200; ++k) {
        l.push_back(at(k, 50.0 + k / 60.0));
        r.push_back(at(k, 50.012 + k / 60.0));
    }
    const auto pairs = pairAll(pairer, l, r);
    EXPECT_NEAR(pairer.getPeriod(), 1 / 60.0, 1e-4);
    ASSERT_GT(pairs.size(), 150u);
    for (size_t k = pairs.size() - 100; k < pairs.size(); ++k)
        EXPECT_EQ(pairs[k].first, pairs[k].second + 1);
}

TEST(FramePairer, PairingAllocatesNothing) {
    FramePairer pairer(FramePairer::ByTime);
    tlPerson a, b;
    tl::AllocCount::Scope scope;
    for (int k = 0; k < 100; ++k) {
        pairer.push(0, at(k, 10 + k / 30.0));
        pairer.push(1, at(k, 10.001 + k / 30.0));
        pairer.pop(a, b);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(pairer.getPairs(), 100);
}

}  // namespace
