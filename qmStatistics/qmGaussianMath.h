// Arithmetic shared by the two Gaussian forms (not installed).
#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <limits>

#include "DivozAdor/qmAssert.h"
#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"

namespace qmGaussianMath {

// ln(2 pi)
constexpr double kLn2Pi = 1.8378770664093454836;

constexpr real kLargest = std::numeric_limits<real>::max();
constexpr real kMostNegative = std::numeric_limits<real>::lowest();

// m2 = d . (M d), d = v - mean. The sums run in the order of setSubtract,
// setMultiply and getInnerProduct, so the result is theirs to the bit, but
// without scratch vectors: this is the tracker's per-pixel test.
inline real mahalanobisSquare(const qmMatrixRef& m, const qmVectorRef& mean, const qmVectorRef& v) {
    const int n = mean.elementCount;
    qmAssert(n > 0 && v.elementCount == n);
    qmAssert(m.width == n && m.elementCount == n * n);
    const real* a = m.array;
    const real* x = v.array;
    const real* mu = mean.array;
    if (n == 3) {
        // The colour models: the same sums, written out.
        const real d0 = x[0] - mu[0], d1 = x[1] - mu[1], d2 = x[2] - mu[2];
        const real t0 = real(0) + a[0] * d0 + a[1] * d1 + a[2] * d2;
        const real t1 = real(0) + a[3] * d0 + a[4] * d1 + a[5] * d2;
        const real t2 = real(0) + a[6] * d0 + a[7] * d1 + a[8] * d2;
        return real(0) + d0 * t0 + d1 * t1 + d2 * t2;
    }
    real m2 = 0;
    for (int i = 0; i < n; ++i) {
        real t = 0;  // (M d)_i
        for (int j = 0; j < n; ++j) t += a[i * n + j] * (x[j] - mu[j]);
        m2 += (x[i] - mu[i]) * t;
    }
    return m2;
}

inline real root(real m2) { return static_cast<real>(std::sqrt(static_cast<double>(m2))); }

// -1/2 (n L + lnDetCov + m2), with ln|cov| given by the caller (+ln D for a
// covariance, -ln D for an inverse covariance). The sum is formed in real.
inline real logLikelihood(int n, real lnDetCov, real m2) {
    const real s = static_cast<real>(n) * static_cast<real>(kLn2Pi) + lnDetCov + m2;
    return static_cast<real>(-0.5 * static_cast<double>(s));
}

inline real likelihood(int n, real lnDetCov, real m2) {
    const real s = static_cast<real>(n) * static_cast<real>(kLn2Pi) + lnDetCov + m2;
    return static_cast<real>(std::exp(-0.5 * static_cast<double>(s)));
}

inline real logDet(const qmMatrixRef& m) {
    return static_cast<real>(std::log(static_cast<double>(m.getDeterminant())));
}

// The parts of both forms that differ only in the name of the matrix.

// mean = a[0 .. dim-1], matrix = the dim x dim reals that follow.
void attach(int dim, real* a, qmVectorRef& mean, qmMatrixRef& matrix);
// Copies m into matrix; state 1 when its determinant is below minDet, else 0.
std::uint32_t setMatrix(const qmMatrixRef& m, qmMatrixRef& matrix, real minDet);
std::ostream& write(std::ostream& os, const qmVectorRef& mean, const qmMatrixRef& matrix);
std::istream& read(std::istream& is, qmVectorRef& mean, qmMatrixRef& matrix);
// "state= ", "m= " and `matrixTag` lines, each ended by a newline and flush.
std::ostream& printPretty(std::ostream& os, std::uint32_t state, const qmVectorRef& mean,
                          const char* matrixTag, const qmMatrixRef& matrix, const char* lineend);
// 1 when every element is finite. The LU inversion never tests its last
// pivot, so a matrix singular only there "inverts" to inf and NaN.
int isFinite(const qmMatrixRef& m);

// Makes `store` an owned block of n (n + 1) reals: one of that size is kept,
// any other released. Returns 1 when a new block was allocated.
int resizeStore(real*& store, int& storeSize, int n);

// "<className>: ALERT: <msg>", newline, flush.
std::ostream& alert(std::ostream& os, const char* className, const char* msg);

}  // namespace qmGaussianMath
