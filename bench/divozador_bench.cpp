// The per-pixel and per-frame operations of the tracker, DivozAdor beside
// the same work in Eigen's fixed-size types. Built once per precision
// (divozador_bench: float, divozadorD_bench: double). Each DivozAdor case
// also reports the heap allocations per iteration (expected 0).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>

#include "DivozAdor/DivozAdor"
#include "testsupport/AllocCount.h"

namespace {

// Row-major like the a[r * n + c] indexing in fillCovariance. EV3 keeps the default order, since
// Eigen rejects row-major storage for a column vector.
typedef Eigen::Matrix<real, 2, 2, Eigen::RowMajor> E2;
typedef Eigen::Matrix<real, 3, 3, Eigen::RowMajor> E3;
typedef Eigen::Matrix<real, 6, 6, Eigen::RowMajor> E6;
typedef Eigen::Matrix<real, 3, 1> EV3;

// A well-conditioned symmetric positive definite n x n matrix.
void fillCovariance(real* a, int n, unsigned seed) {
    // The fixed seed gives a DivozAdor case and its Eigen counterpart the same matrix.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    // Fills the lower triangle and mirrors it. The diagonal lies between 1.5 and 2.5 and the other
    // entries within 0.25 of zero, so at n = 6 a row's off-diagonal sum is at most 5 x 0.25 =
    // 1.25, below the diagonal, which guarantees positive definiteness. From n = 7 on this bound
    // no longer proves it.
    for (int r = 0; r < n; r++)
        for (int c = 0; c <= r; c++)
            a[r * n + c] = a[c * n + r] = real(r == c ? 2 + u(rng) : u(rng) * 0.5);
}

// Must be called while the scope is still open, right after the loop; kAvgIterations divides the
// count by the number of iterations.
void reportAllocations(benchmark::State& state, const tl::AllocCount::Scope& scope) {
    state.counters["allocs/iter"] =
        benchmark::Counter(double(scope.count()), benchmark::Counter::kAvgIterations);
}

// (x - mean)^T * inverse * (x - mean), as the colour classifier does per pixel.
void Mahalanobis_DivozAdor(benchmark::State& state) {
    qmVector x(3), mean(3), diff(3), tmp(3);
    qmMatrix inv(3, 3);
    fillCovariance(inv.array, 3, 1);
    x[0] = 120;
    x[1] = 128;
    x[2] = 140;
    mean[0] = 110;
    mean[1] = 125;
    mean[2] = 150;
    // Opened once the operands exist, so that building them stays out of the per-iteration count.
    tl::AllocCount::Scope scope;
    for (auto _ : state) {
        // The operands never change, so the compiler could otherwise compute the distance once and
        // reuse it. Passing the pointer makes it assume the data may have been altered, and
        // passing d2 below keeps the result from being discarded.
        benchmark::DoNotOptimize(x.array);
        diff.setSubtract(x, mean);
        tmp.setMultiply(inv, diff);
        real d2 = diff.getInnerProduct(tmp);
        benchmark::DoNotOptimize(d2);
    }
    reportAllocations(state, scope);
}

void Mahalanobis_Eigen(benchmark::State& state) {
    E3 inv;
    fillCovariance(inv.data(), 3, 1);
    EV3 x(120, 128, 140), mean(110, 125, 150);
    for (auto _ : state) {
        benchmark::DoNotOptimize(x.data());
        // Naming the type EV3 evaluates the difference here; auto would keep an unevaluated
        // expression and compute it again at each use.
        EV3 diff = x - mean;
        real d2 = diff.dot(inv * diff);
        benchmark::DoNotOptimize(d2);
    }
}

template <int N>
void Invert_DivozAdor(benchmark::State& state) {
    qmMatrix m(N, N), inv(N, N);
    fillCovariance(m.array, N, 2);
    tl::AllocCount::Scope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.array);
        inv.setInvert(m);
        benchmark::DoNotOptimize(inv.array);
    }
    reportAllocations(state, scope);
}

template <typename M>
void Invert_Eigen(benchmark::State& state) {
    M m, inv;
    // The size comes from the matrix type, so one template serves E2, E3 and E6.
    fillCovariance(m.data(), int(M::RowsAtCompileTime), 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.data());
        // Eigen inverts fixed sizes up to 4 x 4 by cofactors and larger ones through an LU
        // decomposition, so the 6 x 6 case times a different algorithm from the other two.
        inv = m.inverse();
        benchmark::DoNotOptimize(inv.data());
    }
}

void EigenSymmetric2_DivozAdor(benchmark::State& state) {
    qmMatrix m(2, 2), vectors(2, 2);
    qmVector values(2);
    fillCovariance(m.array, 2, 3);
    tl::AllocCount::Scope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.array);
        // The status is consumed as well as the vectors, so that the work behind it is not
        // optimised away.
        int status = qmEigenStructure::eigenSymmetric2(m, values, vectors);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(vectors.array);
    }
    reportAllocations(state, scope);
}

void EigenSymmetric2_Eigen(benchmark::State& state) {
    E2 m;
    fillCovariance(m.data(), 2, 3);
    Eigen::SelfAdjointEigenSolver<E2> solver;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.data());
        // computeDirect uses the closed-form solution, whereas the 3 x 3 case below calls the
        // iterative compute.
        solver.computeDirect(m);
        benchmark::DoNotOptimize(solver.eigenvectors().data());
    }
}

// The Jacobi method on a blob's 3 x 3 colour covariance, for reference.
void EigenSymmetric3_DivozAdor(benchmark::State& state) {
    qmMatrix m(3, 3), vectors(3, 3);
    qmVector values(3);
    fillCovariance(m.array, 3, 4);
    tl::AllocCount::Scope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.array);
        qmEigenStructure::eigenSymmetric(m, values, vectors);
        benchmark::DoNotOptimize(vectors.array);
    }
    reportAllocations(state, scope);
}

void EigenSymmetric3_Eigen(benchmark::State& state) {
    E3 m;
    fillCovariance(m.data(), 3, 4);
    Eigen::SelfAdjointEigenSolver<E3> solver;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.data());
        solver.compute(m);
        benchmark::DoNotOptimize(solver.eigenvectors().data());
    }
}

BENCHMARK(Mahalanobis_DivozAdor);
BENCHMARK(Mahalanobis_Eigen);
// The DivozAdor template takes a number and the Eigen one a matrix type; registering them in pairs
// puts equal sizes next to each other in the report.
BENCHMARK_TEMPLATE(Invert_DivozAdor, 2);
BENCHMARK_TEMPLATE(Invert_Eigen, E2);
BENCHMARK_TEMPLATE(Invert_DivozAdor, 3);
BENCHMARK_TEMPLATE(Invert_Eigen, E3);
BENCHMARK_TEMPLATE(Invert_DivozAdor, 6);
BENCHMARK_TEMPLATE(Invert_Eigen, E6);
BENCHMARK(EigenSymmetric2_DivozAdor);
BENCHMARK(EigenSymmetric2_Eigen);
BENCHMARK(EigenSymmetric3_DivozAdor);
BENCHMARK(EigenSymmetric3_Eigen);

}  // namespace
