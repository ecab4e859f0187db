// The tracker's per-pixel colour test, qmGaussianInvRef::getMahalanobisSquare
// on a (y, u, v) 3-vector in single precision, against the covariance form
// (one inversion per query) and a fixed-size Eigen peer; and a blob's
// per-frame spatial fit through qmSampleAcc.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmStatistics/qmGaussian.h"
#include "qmStatistics/qmGaussianInv.h"
#include "qmStatistics/qmSampleAcc.h"

namespace {

// A flesh-like colour model and a row of QVGA pixel colours to classify.
constexpr real kMean[3] = {140, 110, 150};
constexpr real kInvCov[9] = {0.004f, 0.001f,  -0.002f, 0.001f, 0.03f,
                             0.005f, -0.002f, 0.005f,  0.02f};
constexpr int kPixels = 320;

std::vector<real> pixelRow() {
    std::vector<real> yuv(3 * kPixels);
    for (int i = 0; i < kPixels; ++i) {
        yuv[3 * i] = static_cast<real>((i * 37) % 256);
        yuv[3 * i + 1] = static_cast<real>((i * 11) % 256);
        yuv[3 * i + 2] = static_cast<real>((i * 23) % 256);
    }
    return yuv;
}

// getMahalanobisSquare of model g over a row of pixels per iteration.
template <class Model>
void classifyRows(benchmark::State& state, const Model& g) {
    std::vector<real> yuv = pixelRow();
    qmVectorRef pixel;
    for (auto _ : state) {
        for (int i = 0; i < kPixels; ++i) {
            pixel.set(3, &yuv[3 * i]);
            benchmark::DoNotOptimize(g.getMahalanobisSquare(pixel));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kPixels),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_GaussianInvMahalanobisSquare(benchmark::State& state) {
    classifyRows(state, qmGaussianInv(qmVector(3, kMean), qmMatrix(3, 3, kInvCov)));
}
BENCHMARK(BM_GaussianInvMahalanobisSquare);

void BM_GaussianCovMahalanobisSquare(benchmark::State& state) {
    qmMatrix cov(3, 3, kInvCov);
    cov.setInvertEq();
    classifyRows(state, qmGaussian(qmVector(3, kMean), cov));
}
BENCHMARK(BM_GaussianCovMahalanobisSquare);

void BM_EigenMahalanobisSquare3f(benchmark::State& state) {
    using Vec = Eigen::Matrix<real, 3, 1>;
    using Mat = Eigen::Matrix<real, 3, 3, Eigen::RowMajor>;
    const Vec mean(kMean[0], kMean[1], kMean[2]);
    const Mat invCov(kInvCov);
    std::vector<real> yuv = pixelRow();
    for (auto _ : state) {
        for (int i = 0; i < kPixels; ++i) {
            const Vec d = Eigen::Map<const Vec>(&yuv[3 * i]) - mean;
            benchmark::DoNotOptimize(d.dot(invCov * d));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_EigenMahalanobisSquare3f);

// One blob's spatial Gaussian from n pixel positions.
void BM_SampleAccSpatialFit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    qmSampleAcc acc(2);
    qmGaussian g(2);
    real uv[2];
    qmVectorRef pos(2, uv);
    for (auto _ : state) {
        acc.setZero();
        for (int i = 0; i < n; ++i) {
            uv[0] = static_cast<real>(i % 80);
            uv[1] = static_cast<real>(i / 80);
            acc.addSample(pos);
        }
        acc.getGaussian(g);
        benchmark::DoNotOptimize(g.state);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SampleAccSpatialFit)->Arg(1000)->Arg(10000);

}  // namespace
