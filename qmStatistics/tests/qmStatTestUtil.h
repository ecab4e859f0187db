// Small builders shared by the statistics tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"

namespace qmtest {

// Relative tolerance for results formed in `real`.
constexpr double kRelTol = sizeof(real) == sizeof(float) ? 2e-5 : 1e-12;

inline qmVector vec(std::initializer_list<real> v) {
    std::vector<real> data(v);
    return qmVector(static_cast<int>(data.size()), data.data());
}

inline qmMatrix mat(int h, int w, std::initializer_list<real> v) {
    std::vector<real> data(v);
    return qmMatrix(h, w, data.data());
}

inline void expectNear(double expected, double actual, double scale = 1.0) {
    EXPECT_NEAR(expected, actual, kRelTol * (std::abs(expected) + scale));
}

// Death tests run in a child process that re-executes the test binary.
class DeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace qmtest
