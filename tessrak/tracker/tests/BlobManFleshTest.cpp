// The class-wide flesh-colour model: compiled-in defaults, replacing it from
// vectors or from text. A program of its own: the first test needs the
// defaults untouched.
#include <gtest/gtest.h>

#include <sstream>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/tracker/BlobMan.h"

namespace {

// Measures through fleshClass rather than the two arrays, so a test sees whether the classifier
// itself follows a change of mean and inverse covariance.
real distance2(real y, real u, real v) {
    real p[3] = {y, u, v};
    return BlobMan::fleshClass.getMahalanobisSquare(qmVectorRef(3, p));
}

TEST(BlobManFlesh, DefaultModelIsReadyBeforeMain) {
    EXPECT_EQ(BlobMan::fleshClass.state, 0u);
    EXPECT_FLOAT_EQ(BlobMan::fleshMean[0], 133.839f);
    EXPECT_FLOAT_EQ(BlobMan::fleshInvCovariance[8], 0.03405761f);
    EXPECT_NEAR(distance2(133.839f, 106.329f, 148.586f), 0, 1e-3);
}

TEST(BlobManFlesh, SetFleshStatsCopiesTheModel) {
    real mean[3] = {100, 110, 120};
    real inv[9] = {1, 0, 0, 0, 4, 0, 0, 0, 9};
    qmMatrixRef invRef;
    invRef.set(3, 3, inv);
    BlobMan::setFleshStats(qmVectorRef(3, mean), invRef);
    mean[0] = 0;  // the class keeps its own copy
    EXPECT_FLOAT_EQ(BlobMan::fleshMean[0], 100);
    EXPECT_FLOAT_EQ(BlobMan::fleshInvCovariance[4], 4);
    // Each channel is 1 off the mean, so the diagonal entries simply add up to 14.
    EXPECT_FLOAT_EQ(distance2(101, 111, 121), 1 + 4 + 9);
}

TEST(BlobManFlesh, ReadFleshStatsTakesAVectorThenAMatrix) {
    std::istringstream in(" 10 20 30\n 2 0 0\n 0 2 0\n 0 0 2\n");
    EXPECT_TRUE(BlobMan::readFleshStats(in));
    EXPECT_FLOAT_EQ(BlobMan::fleshMean[2], 30);
    EXPECT_FLOAT_EQ(BlobMan::fleshInvCovariance[0], 2);
    // Only the first channel differs, by 1, which leaves 1 x 2 x 1 = 2.
    EXPECT_FLOAT_EQ(distance2(11, 20, 30), 2);
}

TEST(BlobManFlesh, ShortOrMalformedTextLeavesTheModelAsItWas) {
    // The model is class-wide and earlier tests may have replaced it, so known values are set here
    // to compare against.
    real mean[3] = {133.839f, 106.329f, 148.586f};
    real inv[9] = {0.0022889776f, 0, 0, 0, 1, 0, 0, 0, 1};
    qmMatrixRef invRef;
    invRef.set(3, 3, inv);
    BlobMan::setFleshStats(qmVectorRef(3, mean), invRef);
    // The first text ends after 8 of the 12 numbers, the second breaks inside the mean and the
    // last is empty. A reader that stored the mean before it had the whole matrix would fail on
    // the first.
    for (const char* text : {"10 20 30 2 0 0 0 2", "10 20 x 2 0 0 0 2 0 0 0 2", ""}) {
        std::istringstream in(text);
        EXPECT_FALSE(BlobMan::readFleshStats(in)) << text;
        EXPECT_FLOAT_EQ(BlobMan::fleshMean[0], 133.839f) << text;
        EXPECT_FLOAT_EQ(BlobMan::fleshInvCovariance[0], 0.0022889776f) << text;
        EXPECT_NEAR(distance2(133.839f, 106.329f, 148.586f), 0, 1e-3) << text;
    }
}

TEST(BlobManFleshDeathTest, ModelOfTheWrongShapeStops) {
    real v[2] = {1, 2};
    real m[9] = {};
    qmMatrixRef mRef;
    mRef.set(3, 3, m);
    // The matrix is a proper 3 x 3, so the two-element mean alone must cause the stop.
    EXPECT_DEATH(BlobMan::setFleshStats(qmVectorRef(2, v), mRef),
                 "BlobMan: ERROR: setFleshStats\\(\\): flesh model must be a 3-vector");
}

}  // namespace
