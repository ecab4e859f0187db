/*
 * Checks how Person turns a frame number, a time and three five-element vectors into the fields of
 * its person record. The tests fill a fresh Person through set, in one case with setInvalid after
 * it, and compare the parts through expectPoint. Together they show that a part's valid mark
 * follows which of the two calls came last, while personExists is stored as given and decides
 * nothing.
 */
#include <gtest/gtest.h>

#include "DivozAdor/qmVectorRef.h"
#include "tessrak/app/Person.h"

namespace {

// The vector's order is u, v, suu, svv, suv, and v must hold at least five values. Equality is
// exact, so the numbers have to arrive unrounded.
void expectPoint(const tlImagePoint& p, int valid, const real* v) {
    EXPECT_EQ(p.valid, valid);
    EXPECT_EQ(p.u, v[0]);
    EXPECT_EQ(p.v, v[1]);
    EXPECT_EQ(p.suu, v[2]);
    EXPECT_EQ(p.svv, v[3]);
    EXPECT_EQ(p.suv, v[4]);
}

// The frame number starts at -1 because 0 is a number that set accepts for a frame.
TEST(Person, StartsAsNoFrameWithEveryPartInvalid) {
    Person p;
    EXPECT_EQ(p.person.frameNumber, -1);
    EXPECT_EQ(p.person.timestampSec, 0);
    EXPECT_EQ(p.person.timestampUsec, 0);
    EXPECT_EQ(p.person.personExists, 0);
    EXPECT_EQ(p.person.leftHand.valid, 0);
    EXPECT_EQ(p.person.rightHand.valid, 0);
    EXPECT_EQ(p.person.head.valid, 0);
}

// No value is shared between the three vectors, so swapped hands or a shifted element would show.
TEST(Person, SetPlacesHeadLeftRightArgumentsIntoTheirFields) {
    real hd[5] = {10, 20, 4, 9, 1};
    real lh[5] = {-0.25f, 0.125f, 0.01f, 0.02f, -0.005f};
    real rh[5] = {0.3f, -0.1f, 0.03f, 0.04f, 0.001f};
    Person p;
    p.set(42, 1700000000, 999999, 1, qmVectorRef(5, hd), qmVectorRef(5, lh), qmVectorRef(5, rh));
    EXPECT_EQ(p.person.frameNumber, 42);
    EXPECT_EQ(p.person.timestampSec, 1700000000);
    EXPECT_EQ(p.person.timestampUsec, 999999);
    EXPECT_EQ(p.person.personExists, 1);
    expectPoint(p.person.head, 1, hd);
    expectPoint(p.person.leftHand, 1, lh);
    expectPoint(p.person.rightHand, 1, rh);
}

TEST(Person, SetMarksPartsValidEvenWithoutAPerson) {
    real z[5] = {0, 0, 0, 0, 0};
    real hd[5] = {1, 2, 3, 4, 5};
    Person p;
    p.set(0, 0, 0, 0, qmVectorRef(5, hd), qmVectorRef(5, z), qmVectorRef(5, z));
    EXPECT_EQ(p.person.personExists, 0);
    expectPoint(p.person.head, 1, hd);
    expectPoint(p.person.leftHand, 1, z);
    expectPoint(p.person.rightHand, 1, z);
}

TEST(Person, SetReadsOnlyTheFirstFiveElementsOfLongerVectors) {
    real hd[7] = {1, 2, 3, 4, 5, 6, 7};
    Person p;
    p.set(1, 2, 3, 1, qmVectorRef(7, hd), qmVectorRef(7, hd), qmVectorRef(7, hd));
    expectPoint(p.person.head, 1, hd);
}

// Only the valid marks drop to 0; the numbers from the earlier set stay readable, even with
// personExists at 1.
TEST(Person, SetInvalidKeepsPartValuesAndStoresFrameTimeAndFlag) {
    real hd[5] = {10, 20, 4, 9, 1};
    Person p;
    p.set(5, 6, 7, 1, qmVectorRef(5, hd), qmVectorRef(5, hd), qmVectorRef(5, hd));
    p.setInvalid(8, 9, 10, 1);
    EXPECT_EQ(p.person.frameNumber, 8);
    EXPECT_EQ(p.person.timestampSec, 9);
    EXPECT_EQ(p.person.timestampUsec, 10);
    EXPECT_EQ(p.person.personExists, 1);
    expectPoint(p.person.head, 0, hd);
    expectPoint(p.person.leftHand, 0, hd);
    expectPoint(p.person.rightHand, 0, hd);
}

}  // namespace
