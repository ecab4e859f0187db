/*
 * Checks the text form of matrices and transforms by printing to a string stream and scanning the
 * same text back. A transform travels as its sixteen matrix numbers, so the tests also pin down
 * which of its fields reach the matrix and what a failed scan leaves behind.
 */
#include <Inventor/SbLinear.h>
#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoTransform.h>
#include <gtest/gtest.h>

#include <sstream>

#include "IvCamera/IvUtil.h"

namespace {

TEST(IvUtil, IdentityOnOneLine) {
    std::ostringstream os;
    IvUtil::printMatrix(os, SbMatrix::identity());
    EXPECT_EQ(os.str(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 \n");
}

TEST(IvUtil, MatrixRoundTripInRowOrder) {
    // Sixteen different values expose a transposed or shifted element, which the identity could
    // not.
    SbMatrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5f);
    std::ostringstream os;
    IvUtil::printMatrix(os, m);
    EXPECT_EQ(os.str(), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16.5 \n");
    SbMatrix back;
    std::istringstream is(os.str());
    IvUtil::scanMatrix(is, back);
    EXPECT_EQ(back, m);
}

TEST(IvUtil, TransformAsMatrixIgnoresScaleOrientationAndCentre) {
    // Inventor must be initialised before a node is created.
    SoDB::init();
    SoTransform* t = new SoTransform;
    // Nodes start with a count of zero; this reference keeps the node alive until unref() deletes
    // it.
    t->ref();
    t->translation.setValue(1, 2, 3);
    t->rotation.setValue(SbVec3f(0, 0, 1), static_cast<float>(M_PI / 2));
    t->scaleFactor.setValue(2, 2, 2);
    t->center.setValue(5, 5, 5);
    std::ostringstream os;
    IvUtil::printTransform(os, *t);
    SbMatrix m;
    std::istringstream is(os.str());
    IvUtil::scanMatrix(is, m);
    SbVec3f p;
    m.multVecMatrix(SbVec3f(1, 0, 0), p);
    // The scale does count: (1, 0, 0) doubles to (2, 0, 0), turns to (0, 2, 0) and moves to (1, 4,
    // 3). Had the centre (5, 5, 5) counted too, the result would be (16, -1, -2).
    EXPECT_TRUE(p.equals(SbVec3f(1, 4, 3), 1e-5f));

    SoTransform* u = new SoTransform;
    u->ref();
    std::istringstream in(os.str());
    IvUtil::scanTransform(in, *u);
    EXPECT_TRUE(u->translation.getValue().equals(SbVec3f(1, 2, 3), 1e-5f));
    EXPECT_TRUE(u->rotation.getValue().equals(t->rotation.getValue(), 1e-5f));
    t->unref();
    u->unref();
}

TEST(IvUtil, ShortInputLeavesTransformAlone) {
    SoDB::init();
    SoTransform* t = new SoTransform;
    t->ref();
    t->translation.setValue(7, 7, 7);
    std::istringstream is("1 0 0");
    IvUtil::scanTransform(is, *t);
    EXPECT_TRUE(is.fail());
    // Three of sixteen numbers were given, so no field may be set before the whole matrix has been
    // read.
    EXPECT_EQ(t->translation.getValue(), SbVec3f(7, 7, 7));
    t->unref();
}

}  // namespace
