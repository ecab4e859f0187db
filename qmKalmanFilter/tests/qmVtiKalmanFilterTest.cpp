#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>

#include "qmKalmanFilter/qmVtiKalmanFilter.h"

namespace {

qmVector measurement(std::initializer_list<double> values) {
    qmVector z(int(values.size()));
    int i = 0;
    for (double v : values) z[i++] = v;
    return z;
}

void expectSameState(const qmKalmanFilter& a, const qmKalmanFilter& b, double tol) {
    for (int i = 0; i < a.stateDimension; i++) {
        EXPECT_NEAR(a.xEstimate[i], b.xEstimate[i], tol * (1 + std::abs(b.xEstimate[i])));
        EXPECT_NEAR(a.xPredicted[i], b.xPredicted[i], tol * (1 + std::abs(b.xPredicted[i])));
        for (int j = 0; j < a.stateDimension; j++)
            EXPECT_NEAR(a.pEstimate[i][j], b.pEstimate[i][j],
                        tol * (1 + std::abs(b.pEstimate[i][j])));
    }
}

}  // namespace

TEST(qmVtiKalmanFilter, StartTimeSetsBothStamps) {
    qmVtiKalmanFilter f(2, 0.5, 0.1, 100.0);
    EXPECT_EQ(f.predictionTime.seconds, 100.0);
    EXPECT_EQ(f.estimateTime.seconds, 100.0);
    EXPECT_EQ(f.estimateTime.tv.tv_sec, 0);
    EXPECT_EQ(f.estimateTime.tv.tv_usec, 0);
    EXPECT_EQ(f.stateDimension, 6);
    EXPECT_EQ(f.measurementDimension, 2);
}

TEST(qmVtiKalmanFilter, NegativeStartTimeReadsTheClock) {
    struct timeval before, after;
    gettimeofday(&before, nullptr);
    qmVtiKalmanFilter f(1, 0.5, 0.1, -1.0);
    gettimeofday(&after, nullptr);
    EXPECT_GE(f.estimateTime.seconds, before.tv_sec + before.tv_usec / 1e6);
    EXPECT_LE(f.estimateTime.seconds, after.tv_sec + after.tv_usec / 1e6);
    EXPECT_EQ(f.predictionTime.seconds, f.estimateTime.seconds);
    EXPECT_EQ(f.estimateTime.tz.tz_minuteswest, 0);
    EXPECT_EQ(f.estimateTime.tz.tz_dsttime, 0);
}

TEST(qmTime, TimevalFromSecondsTruncates) {
    qmTime t(12.3456789);
    t.setTimevalFromSeconds();
    EXPECT_EQ(t.tv.tv_sec, 12);
    EXPECT_EQ(t.tv.tv_usec, 345678);
}

TEST(qmVtiKalmanFilter, StateTransitionMatrixFollowsTheStep) {
    qmVtiKalmanFilter f(1, 1.0, 1.0, 0.0);
    qmTime t(0.0), dt(0.25);
    qmMatrixRef& phi = f.StateTransitionMatrix(t, dt);
    EXPECT_EQ(&phi, static_cast<qmMatrixRef*>(&f.transitionMatrix));
    const double want[3][3] = {{1, 0.25, 0.03125}, {0, 1, 0.25}, {0, 0, 1}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(phi[r][c], want[r][c]);
}

// The continuous white-noise model of one step h for noise density q on the
// acceleration, written out.
qmMatrix whiteNoiseStep(double q, double h) {
    const double m[9] = {q * std::pow(h, 5) / 20, q * std::pow(h, 4) / 8, q * std::pow(h, 3) / 6,
                         q * std::pow(h, 4) / 8,  q * std::pow(h, 3) / 3, q * h * h / 2,
                         q * std::pow(h, 3) / 6,  q * h * h / 2,          q * h};
    return qmMatrix(3, 3, m);
}

// Four sub-steps over one second: each step carries the state by a
// quarter-second transition and adds the noise of a quarter second.
TEST(qmVtiKalmanFilter, SubStepsSplitTheInterval) {
    const double a = 0.5, b = 2.0;
    qmVtiKalmanFilter f(1, a, b, 10.0);
    qmVtiKalmanFilter ref(1, a, b, 10.0);
    qmVector z = measurement({3.0});
    qmTime t1(10.5);
    f.update(z, t1, 1);
    ref.update(z, t1, 1);

    qmTime t2(11.5);
    f.update(z, t2, 4);
    const qmMatrix q = whiteNoiseStep(b * b, 0.25);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(f.processNoiseStep[r][c], q[r][c], 1e-15) << r << c;
    EXPECT_EQ(f.transitionMatrix[0][1], 0.25);
    EXPECT_EQ(f.predictionTime.seconds, 11.5);
    EXPECT_EQ(f.estimateTime.seconds, 11.5);

    // The same prediction written out: four steps of Phi(0.25) and Q(0.25).
    qmMatrix phi(3, 3), tmp(3, 3), p(3, 3);
    qmVector x(3), xn(3);
    x.copy(ref.xEstimate);
    p.copy(ref.pEstimate);
    qmTime t(0), h(0.25);
    for (int k = 0; k < 4; k++) {
        phi.copy(ref.StateTransitionMatrix(t, h));
        xn.setMultiply(phi, x);
        x.copy(xn);
        tmp.setMultiply(phi, p);
        p.setMultiplyT(tmp, phi);
        p.setAddEq(q);
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(f.xPredicted[i], x[i], 1e-12);
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(f.pPredicted[i][j], p[i][j], 1e-9 * (1 + std::abs(p[i][j])));
    }
}

// One sub-step of one second is the fixed filter of that step and noise.
TEST(qmVtiKalmanFilter, OneStepPerSecondMatchesTheFixedFilter) {
    const double sm = 0.3, sa = 0.2;
    qmVtiKalmanFilter f(2, sm, sa, 0.0);
    // The general filter with Phi(1) and the white-noise Q(1) of each
    // coordinate (c = 2: positions 0-1, velocities 2-3, accelerations 4-5).
    const qmMatrix q1 = whiteNoiseStep(sa * sa, 1.0);
    qmMatrix P0(6, 6), H(2, 6), R(2, 2), Phi(6, 6), Q(6, 6);
    qmVector x0(6);
    x0.setConst(0.0);
    P0.setDiagonal(qmKalmanFilter::veryBig);
    H.setConst(0.0);
    H[0][0] = H[1][1] = 1.0;
    R.setDiagonal(sm * sm);
    Phi.setDiagonal(1.0);
    Q.setConst(0.0);
    for (int i = 0; i < 2; i++) {
        Phi[i][2 + i] = Phi[2 + i][4 + i] = 1.0;
        Phi[i][4 + i] = 0.5;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) Q[2 * r + i][2 * c + i] = q1[r][c];
    }
    qmKalmanFilter g(6, 2, x0, P0, H, R, Phi, Q);
    for (int k = 1; k <= 20; k++) {
        qmVector z = measurement({0.1 * k * k, 2.0 - 0.5 * k});
        qmTime t(k);
        f.update(z, t, 1);
        g.update(z);
        expectSameState(f, g, 1e-9);
    }
}

// A dropout widens the predicted uncertainty with its length: after the same
// history, a measurement 300 ms late meets a far wider prediction than one a
// frame (40 ms) late, whatever the number of sub-steps.
TEST(qmVtiKalmanFilter, UncertaintyGrowsWithTheGap) {
    auto predictedAfter = [](double gap, int steps) {
        qmVtiKalmanFilter f(1, 0.01, 1.0, 0.0);
        for (int k = 1; k <= 50; k++) {
            qmVector z = measurement({0.02 * k});
            qmTime t(0.04 * k);
            f.update(z, t, 1);
        }
        qmVector z = measurement({1.0});
        qmTime t(0.04 * 50 + gap);
        f.update(z, t, steps);
        return qmMatrix(f.pPredicted);
    };
    const qmMatrix frame = predictedAfter(0.04, 1), dropout = predictedAfter(0.3, 1);
    // Position and velocity spread far more; the acceleration by q h more.
    EXPECT_GT(dropout[0][0], 10 * frame[0][0]);
    EXPECT_GT(dropout[1][1], 2 * frame[1][1]);
    EXPECT_GT(dropout[2][2], frame[2][2] + 0.25);
    // The noise of an interval does not depend on how it is cut.
    const qmMatrix cut = predictedAfter(0.3, 10);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(cut[i][j], dropout[i][j], 1e-9 * (1 + std::abs(dropout[i][j])));
}

// The noise levels reach the filter in double precision, unrounded.
TEST(qmVtiKalmanFilter, NoiseLevelsAreKeptInDouble) {
    const double sm = 0.1, sa = 0.3;
    qmVtiKalmanFilter f(2, sm, sa, 0.0);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(f.measurementNoise[i][i], sm * sm);
        EXPECT_EQ(f.processNoise[4 + i][4 + i], sa * sa);
    }
    EXPECT_NE(double(float(sm)) * double(float(sm)), sm * sm);
}

// Another layout with its own transition falls back to processNoise h.
TEST(qmVtiKalmanFilter, OtherLayoutsScaleTheNoiseWithTheStep) {
    qmVtiKalmanFilter f(2, 1.0, 1.0, 0.0);
    f.measurementDimension = 1;
    qmTime t(0), dt(0.5);
    const qmMatrixRef& q = f.ProcessNoiseMatrix(t, dt);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) EXPECT_EQ(q[i][j], 0.5 * f.processNoise[i][j]);
}

TEST(qmVtiKalmanFilter, NoStepsCorrectsTheOldPrediction) {
    qmVtiKalmanFilter f(1, 1.0, 1.0, 0.0);
    qmVector z = measurement({4.0});
    qmTime t1(1.0);
    f.update(z, t1, 2);
    qmVector xm(3);
    xm.copy(f.xPredicted);
    qmMatrix pm(3, 3);
    pm.copy(f.pPredicted);

    qmTime t2(5.0);
    qmVector z2 = measurement({6.0});
    f.update(z2, t2, 0);
    EXPECT_TRUE(f.xPredicted == xm);
    EXPECT_TRUE(f.pPredicted == pm);
    EXPECT_EQ(f.estimateTime.seconds, 5.0);
    EXPECT_EQ(f.predictionTime.seconds, 1.0);
    // The correction used the old prediction and the new measurement.
    EXPECT_NEAR(f.innovation[0], 6.0 - xm[0], 1e-12);
}

// A prediction that reaches past the last estimate (written here directly)
// is where the next update starts.
TEST(qmVtiKalmanFilter, ContinuesFromALaterPrediction) {
    qmVtiKalmanFilter f(1, 1.0, 0.5, 0.0);
    qmVector z = measurement({1.0});
    qmTime t1(1.0);
    f.update(z, t1, 1);

    f.predictionTime.seconds = 2.0;
    f.xPredicted[0] = 7.0;
    f.xPredicted[1] = 0.0;
    f.xPredicted[2] = 0.0;
    qmTime t2(3.0);
    f.update(z, t2, 1);
    // From 7 with no motion the prediction to t = 3 stays at 7.
    EXPECT_EQ(f.zPredicted[0], 7.0);
}

// After an update the filter must restart from its corrected estimate, even
// when the sub-step lengths do not add up exactly to the interval.
TEST(qmVtiKalmanFilter, RoundingOfSubStepsDoesNotDropTheCorrection) {
    qmVtiKalmanFilter f(1, 0.1, 0.1, 0.0);
    double tk = 0.0;
    for (int k = 1; k <= 50; k++) {
        tk += 0.1;
        qmVector z = measurement({0.3 * tk});
        qmTime t(tk);
        f.update(z, t, 7);
        EXPECT_EQ(f.predictionTime.seconds, tk);
    }
    qmVector z = measurement({1.5});
    qmTime t(tk + 0.1);
    f.update(z, t, 3);
    // Velocity near 0.3 shows the corrections were kept.
    EXPECT_NEAR(f.xEstimate[1], 0.3, 0.05);
}

TEST(qmVtiKalmanFilterDeathTest, MeasurementBeforeTheEstimateEndsTheProcess) {
    qmVtiKalmanFilter f(1, 1.0, 1.0, 20.25);
    qmVector z = measurement({1.0});
    qmTime t(12.5);
    EXPECT_EXIT(f.update(z, t, 1), testing::ExitedWithCode(1),
                "ERROR: qmVtiKalmanFilter: mmt time before previous estimate\n"
                "\tmmt time 12 sec, 500000 usec\n"
                "\test time 20 sec, 250000 usec\n");
}

TEST(qmVtiKalmanFilterDeathTest, OtherLayoutsNeedTheirOwnTransition) {
    qmVtiKalmanFilter f(2, 1.0, 1.0, 0.0);
    f.measurementDimension = 1;
    qmTime t(0), dt(1);
    EXPECT_EXIT(f.StateTransitionMatrix(t, dt), testing::ExitedWithCode(1),
                "^ERROR: qmVtiKalmanFilter: this is not an identity filter; need to define STM\n$");
}

// A derived filter supplies its own transition through the virtual slot.
TEST(qmVtiKalmanFilter, DerivedTransitionIsUsed) {
    struct Frozen : qmVtiKalmanFilter {
        Frozen() : qmVtiKalmanFilter(1, 1.0, 1.0, 0.0) {}
        qmMatrixRef& StateTransitionMatrix(qmTime&, qmTime&) override {
            calls++;
            transitionMatrix.setDiagonal(1.0);
            return transitionMatrix;
        }
        int calls = 0;
    } f;
    f.xEstimate[0] = 1.0;
    f.xEstimate[1] = 5.0;
    qmVector z = measurement({1.0});
    qmTime t(2.0);
    f.update(z, t, 3);
    EXPECT_EQ(f.calls, 3);
    EXPECT_EQ(f.zPredicted[0], 1.0);
}
