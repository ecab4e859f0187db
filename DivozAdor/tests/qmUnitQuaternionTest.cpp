// Unit quaternions: products, conversions to and from rotation matrices
// (checked against Eigen's quaternion), sign convention, small-angle update.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// Normalising four independent normal draws gives directions spread evenly over the unit 4-sphere,
// so about half have a negative scalar, which the sign tests rely on. The order in which the four
// draws are evaluated is unspecified, so tests must not depend on particular components for a
// seed.
qmUnitQuaternion randomUnit(std::mt19937& rng) {
    std::normal_distribution<double> n(0, 1);
    qmUnitQuaternion q(real(n(rng)), real(n(rng)), real(n(rng)), real(n(rng)));
    q.setNormal();
    return q;
}

// Takes the scalar first. q and -q count as different here although they stand for the same
// rotation, and a tol of 0 demands exact equality.
void expectQuaternionNear(const qmUnitQuaternionRef& q, double w, double x, double y, double z,
                          double tol) {
    EXPECT_NEAR(q[0], w, tol);
    EXPECT_NEAR(q[1], x, tol);
    EXPECT_NEAR(q[2], y, tol);
    EXPECT_NEAR(q[3], z, tol);
}

TEST(qmUnitQuaternion, OwnsFourElementsStartingAtIdentity) {
    qmUnitQuaternion q;
    // array must point into the object's own storage. The same check follows copying and
    // assignment, where a plainly copied pointer would lead into the other object.
    EXPECT_EQ(q.array, q.storage);
    EXPECT_EQ(q.getLength(), 4);
    expectQuaternionNear(q, 1, 0, 0, 0, 0);
    qmUnitQuaternion p(real(0.5), real(0.5), real(0.5), real(0.5));
    qmUnitQuaternion copy(p);
    EXPECT_EQ(copy.array, copy.storage);
    EXPECT_EQ(copy == p, 1);
    q = p;
    EXPECT_EQ(q.array, q.storage);
    EXPECT_EQ(q == p, 1);
}

TEST(qmUnitQuaternionRef, BindsToOutsideValues) {
    // Starting from a value other than the identity means setIdentity has to change two elements,
    // and both changes must show up in this outside array.
    real values[4] = {0, 1, 0, 0};
    qmUnitQuaternionRef q;
    q.set(values);
    EXPECT_EQ(q.getLength(), 4);
    q.setIdentity();
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0);
}

TEST(qmUnitQuaternionRef, IdentityAndInverseProducts) {
    std::mt19937 rng(51);
    qmUnitQuaternion id, r;
    for (int trial = 0; trial < 20; trial++) {
        qmUnitQuaternion q = randomUnit(rng), inv;
        // Products with the identity only multiply by 1 and add zeros, so no rounding arises and
        // exact comparison is fair. Products with the inverse do round and get a tolerance.
        r.setMultiply(id, q);
        EXPECT_EQ(r == q, 1);
        r.setMultiply(q, id);
        EXPECT_EQ(r == q, 1);
        inv.setInvert(q);
        r.setMultiply(q, inv);
        expectQuaternionNear(r, 1, 0, 0, 0, tolerance());
        // Subtraction here is the product with the inverse, so q minus q is the identity and not
        // four zeros.
        r.setSubtract(q, q);
        expectQuaternionNear(r, 1, 0, 0, 0, tolerance());
    }
}

TEST(qmUnitQuaternionRef, HamiltonProductAgainstOracle) {
    std::mt19937 rng(52);
    for (int trial = 0; trial < 50; trial++) {
        // aliased starts as a copy of a, so the in-place product below can be compared bit for bit
        // with r.
        qmUnitQuaternion a = randomUnit(rng), b = randomUnit(rng), r, aliased(a), sub;
        r.setMultiply(a, b);
        // Eigen's constructor takes w first, matching the element order used here, even though
        // Eigen stores w last.
        Eigen::Quaterniond ea(a[0], a[1], a[2], a[3]), eb(b[0], b[1], b[2], b[3]);
        Eigen::Quaterniond e = ea * eb;
        expectQuaternionNear(r, e.w(), e.x(), e.y(), e.z(), 10 * tolerance());
        // The result may be an operand.
        aliased.setMultiply(aliased, b);
        EXPECT_EQ(aliased == r, 1);
        // a (x) b^-1
        sub.setSubtract(a, b);
        // For unit quaternions the conjugate equals the inverse, which makes it the oracle for
        // setSubtract.
        Eigen::Quaterniond es = ea * eb.conjugate();
        expectQuaternionNear(sub, es.w(), es.x(), es.y(), es.z(), 10 * tolerance());
    }
}

TEST(qmUnitQuaternionRef, RotationMatrixAgainstOracle) {
    std::mt19937 rng(53);
    for (int trial = 0; trial < 50; trial++) {
        qmUnitQuaternion q = randomUnit(rng), p = randomUnit(rng), qp;
        qmMatrix m(3, 3), mp(3, 3), mqp(3, 3), product(3, 3);
        q.getRotationMatrix(m);
        Eigen::Quaterniond e(q[0], q[1], q[2], q[3]);
        EXPECT_LT(relativeError(toDense(m), e.toRotationMatrix()), 10 * tolerance());
        // q (x) p corresponds to m_q * m_p.
        p.getRotationMatrix(mp);
        qp.setMultiply(q, p);
        qp.getRotationMatrix(mqp);
        product.setMultiply(m, mp);
        EXPECT_LT(relativeError(toDense(mqp), toDense(product)), 10 * tolerance());
    }
}

TEST(qmUnitQuaternionRef, FromMatrixRoundTripsWithNonNegativeScalar) {
    std::mt19937 rng(54);
    for (int trial = 0; trial < 200; trial++) {
        qmUnitQuaternion q = randomUnit(rng), back;
        qmMatrix m(3, 3), again(3, 3);
        q.getRotationMatrix(m);
        back.set(m);
        EXPECT_GE(back[0], 0);
        // q and -q give the same matrix, so the sign is lost on the way and set must choose the
        // one with a non-negative scalar. With q[0] = -0.5 the sign is -1 and back[0] should be
        // 0.5.
        const real sign = q[0] < 0 ? -1 : 1;
        for (int i = 0; i < 4; i++) EXPECT_NEAR(back[i], sign * q[i], 20 * tolerance());
        back.getRotationMatrix(again);
        EXPECT_LT(relativeError(toDense(again), toDense(m)), 20 * tolerance());
    }
}

// m is row by row and q has the scalar first.
struct FromMatrixCase {
    const char* name;
    real m[9];
    real q[4];

    friend void PrintTo(const FromMatrixCase& c, std::ostream* os) { *os << c.name; }
};

// The half turns have trace -1, so their scalar is 0 and cannot serve as a divisor. Each one makes
// a different vector component the largest.
const FromMatrixCase fromMatrixCases[] = {
    {"Identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
    {"HalfTurnAboutZ", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
    {"HalfTurnAboutX", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
    {"HalfTurnAboutY", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
    // A quarter turn about -x taken by the x branch (w < 0 there): negated.
    {"NegativeScalarIsFlipped",
     {1, 0, 0, 0, 0, 1, 0, -1, 0},
     {real(M_SQRT1_2), real(-M_SQRT1_2), 0, 0}},
    {"QuarterTurnAboutZ", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {real(M_SQRT1_2), 0, 0, real(M_SQRT1_2)}},
};

class QuaternionFromMatrix : public testing::TestWithParam<FromMatrixCase> {};

TEST_P(QuaternionFromMatrix, GivesItsQuaternion) {
    const FromMatrixCase& c = GetParam();
    qmUnitQuaternion q;
    q.set(qmMatrix(3, 3, c.m));
    expectQuaternionNear(q, c.q[0], c.q[1], c.q[2], c.q[3], tolerance());
}

INSTANTIATE_TEST_SUITE_P(Cases, QuaternionFromMatrix, testing::ValuesIn(fromMatrixCases),
                         caseName<FromMatrixCase>);

TEST(qmUnitQuaternionRef, BranchWithNegativeScalarIsNegated) {
    // 240 degrees about (1, 1, 1)/sqrt 3: w = cos 120 < 0. The trace is
    // -1.5 + ... so the largest candidate is a vector component.
    const double half = 2 * M_PI / 3;
    // Numerically cos 120 is -0.5 and s is 0.866 / 1.732 = 0.5, so q is (-0.5, 0.5, 0.5, 0.5) and
    // back must be (0.5, -0.5, -0.5, -0.5).
    const double s = std::sin(half) / std::sqrt(3.0);
    qmUnitQuaternion q(real(std::cos(half)), real(s), real(s), real(s)), back;
    qmMatrix m(3, 3);
    q.getRotationMatrix(m);
    back.set(m);
    expectQuaternionNear(back, -q[0], -q[1], -q[2], -q[3], 10 * tolerance());
}

TEST(qmUnitQuaternionRef, NormalAndAngle) {
    // A length of 1e-9 is too short to scale reliably, and setNormal falls back to the exact
    // identity. The second case has length 5 and is scaled as usual.
    qmUnitQuaternion q(0, 0, 0, real(1e-9));
    q.setNormal();
    expectQuaternionNear(q, 1, 0, 0, 0, 0);
    qmUnitQuaternion p(0, 0, 3, 4);
    p.setNormal();
    expectQuaternionNear(p, 0, 0, 0.6, 0.8, tolerance());

    // The expected angles are twice the arc cosine of the scalar, so they run from 0 to 2 pi: a
    // scalar of -1 gives a full turn, not 0.
    EXPECT_NEAR(qmUnitQuaternion(-1, 0, 0, 0).getAngle(), 2 * M_PI, tolerance());
    EXPECT_NEAR(qmUnitQuaternion(0, 1, 0, 0).getAngle(), M_PI, tolerance());
    EXPECT_EQ(qmUnitQuaternion().getAngle(), 0);
    const double a = 0.3;
    EXPECT_NEAR(qmUnitQuaternion(real(std::cos(a / 2)), 0, real(std::sin(a / 2)), 0).getAngle(), a,
                tolerance());
}

TEST(qmUnitQuaternionRef, AddAnglesClampsAndActsInTheRotatedFrame) {
    qmUnitQuaternion id, r;
    // Half of the angle 1 would be 0.5, but each half angle is limited to 0.175 in size. The
    // scalar then fills the length up to 1, about 0.985.
    const real big[3] = {1, 0, 0};
    r.setAddAngles(id, qmVector(3, big));
    expectQuaternionNear(r, std::sqrt(1 - 0.175 * 0.175), 0.175, 0, 0, tolerance());

    const real negative[3] = {0, -2, 0};
    r.setAddAngles(id, qmVector(3, negative));
    expectQuaternionNear(r, std::sqrt(1 - 0.175 * 0.175), 0, -0.175, 0, tolerance());

    // A small step about z after a quarter turn about x: the increment is
    // multiplied on the right.
    std::mt19937 rng(55);
    qmUnitQuaternion q = randomUnit(rng), expected, d;
    const real small[3] = {real(0.01), real(-0.02), real(0.03)};
    d.storage[1] = small[0] / 2;
    d.storage[2] = small[1] / 2;
    d.storage[3] = small[2] / 2;
    // The scalar is computed last because it depends on the three half angles just written.
    d.storage[0] = std::sqrt(1 - d[1] * d[1] - d[2] * d[2] - d[3] * d[3]);
    expected.setMultiply(q, d);
    expected.setNormal();
    r.setAddAngles(q, qmVector(3, small));
    for (int i = 0; i < 4; i++) EXPECT_NEAR(r[i], expected[i], tolerance());
    q.setAddAngles(q, qmVector(3, small));  // this may be q
    EXPECT_EQ(q == r, 1);
}

TEST(qmUnitQuaternionRef, VectorOperationsApply) {
    qmUnitQuaternion q(1, 2, 3, 4);
    // The constructor keeps 1, 2, 3, 4 unscaled and the inherited operations do not normalise
    // either, hence the inner product 1 + 4 + 9 + 16 = 30 below.
    q.setNegateEq();
    expectQuaternionNear(q, -1, -2, -3, -4, 0);
    EXPECT_EQ(q.getInnerProduct(q), 30);
}

TEST(qmUnitQuaternionDeathTest, FromMatrixNeedsThreeByThree) {
    // Four elements would fill a quaternion, yet a 2 x 2 matrix must be refused. The expected text
    // is that of a qmMatrixRef check on element count and width.
    real values[4] = {1, 0, 0, 1};
    qmUnitQuaternion q;
    EXPECT_DEATH(
        q.set(qmMatrixRef(2, 2, values)),
        preconditionText("qmMatrixRef",
                         "elementCount && elementCount == mr.elementCount && width == mr.width"));
}

}  // namespace
