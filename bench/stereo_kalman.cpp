// One filter update of the constant-acceleration model, against the same
// equations written directly with Eigen's dynamic matrices.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include "qmKalmanFilter/qmKalmanFilter.h"
#include "qmKalmanFilter/qmVtiKalmanFilter.h"

namespace {

// The argument is the number of measured coordinates. One filter lives through the whole loop, so
// each update continues from the state the previous one left.
void BM_KalmanUpdate(benchmark::State& state) {
    const int c = int(state.range(0));
    qmKalmanFilter f(c, 0.5f, 0.1f, 1.0f / 30);
    qmVector z(c);
    z.setConst(1.0);
    for (auto _ : state) {
        f.update(z);
        benchmark::DoNotOptimize(f.xEstimate.array);
    }
}
BENCHMARK(BM_KalmanUpdate)->Arg(1)->Arg(2)->Arg(3);

void BM_KalmanUpdateEigen(benchmark::State& state) {
    const int c = int(state.range(0)), n = 3 * c;
    const double dt = 1.0 / 30;
    // The variances are the squares of the 0.5 and 0.1 given to qmKalmanFilter above: 0.25 and
    // 0.01. The huge initial P makes the first gain for position almost 1, so the zero start
    // hardly counts.
    Eigen::MatrixXd A = Eigen::MatrixXd::Identity(n, n), H = Eigen::MatrixXd::Zero(c, n),
                    Q = Eigen::MatrixXd::Zero(n, n), R = 0.25 * Eigen::MatrixXd::Identity(c, c),
                    P = 1e9 * Eigen::MatrixXd::Identity(n, n), I = Eigen::MatrixXd::Identity(n, n);
    // The state holds all positions, then all velocities, then all accelerations: for c = 2,
    // indices 0-1, 2-3 and 4-5. Only positions are measured, and process noise enters only through
    // the accelerations.
    for (int i = 0; i < c; i++) {
        A(i, c + i) = dt;
        A(i, 2 * c + i) = 0.5 * dt * dt;
        A(c + i, 2 * c + i) = dt;
        H(i, i) = 1;
        Q(2 * c + i, 2 * c + i) = 0.01;
    }
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n), z = Eigen::VectorXd::Ones(c);
    for (auto _ : state) {
        x = A * x;
        P = A * P * A.transpose() + Q;
        // Needs the predicted P, and is stored as a matrix so that it keeps its value when P is
        // overwritten below.
        const Eigen::MatrixXd K = P * H.transpose() * (H * P * H.transpose() + R).inverse();
        x += K * (z - H * x);
        P = (I - K * H) * P;
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_KalmanUpdateEigen)->Arg(1)->Arg(2)->Arg(3);

// Variable-time update with four sub-steps per measurement.
void BM_VtiUpdate(benchmark::State& state) {
    qmVtiKalmanFilter f(3, 0.5, 0.1, 0.0);
    qmVector z(3);
    z.setConst(1.0);
    double t = 0;
    for (auto _ : state) {
        // Moves time on before each update, so successive measurements are 1/30 apart.
        t += 1.0 / 30;
        qmTime stamp(t);
        f.update(z, stamp, 4);
        benchmark::DoNotOptimize(f.xEstimate.array);
    }
}
BENCHMARK(BM_VtiUpdate);

}  // namespace
