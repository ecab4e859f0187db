/*
 * Accumulates samples as a count N, a sum S and a sum of outer products Q, and turns these into a
 * mean and covariance on demand. addSample() updates all three; getMoments() computes both moments
 * into static scratch, from which getGaussian() and getGaussianInv() copy into the caller's model.
 * The per-element figures come straight from S and trace(Q).
 */
#include "qmStatistics/qmSampleAccRef.h"

#include <cmath>
#include <iostream>

#include "DivozAdor/qmAssert.h"
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmStatistics/qmGaussianMath.h"

// The sums keep whatever a holds, so setZero() has to come before the first addSample().
qmSampleAccRef& qmSampleAccRef::set(int dim, real* a) {
    sampleCount = 0;
    qmGaussianMath::attach(dim, a, sampleSum, sampleSumSquares);
    return *this;
}

qmSampleAccRef& qmSampleAccRef::set(const qmSampleAccRef& s) {
    sampleCount = s.sampleCount;
    sampleSum.set(s.sampleSum);
    sampleSumSquares.set(s.sampleSumSquares);
    return *this;
}

qmSampleAccRef& qmSampleAccRef::setZero() {
    sampleCount = 0;
    sampleSum.setConst(0);
    sampleSumSquares.setConst(0);
    return *this;
}

int qmSampleAccRef::addSample(const qmVectorRef& sample) {
    sampleSum.setAddEq(sample);
    sampleSumSquares.setAddScaledOuterProductEq(sample, sample, 1.0);
    return static_cast<int>(++sampleCount);
}

void qmSampleAccRef::getMoments(const qmVectorRef*& mu, qmMatrixRef*& k) const {
    static qmVector mean;
    static qmMatrix covariance;
    const int n = sampleSum.elementCount;
    // Callers must rule out sampleCount == 0 first. Samples 1 and 3 give S = 4, Q = 10, N = 2, so
    // mu = 2 and K = 5 - 4 = 1.
    const real invN = 1 / static_cast<real>(sampleCount);
    mean.set(n);
    covariance.set(n, n);
    // mu = S / N
    mean.setScale(invN, sampleSum);
    // K = Q / N - mu mu^T
    covariance.setScale(invN, sampleSumSquares);
    covariance.setAddScaledOuterProductEq(mean, mean, -1);
    // The results live in scratch that the next call overwrites, so they must be copied before
    // then.
    mu = &mean;
    k = &covariance;
}

void qmSampleAccRef::getGaussian(qmGaussianRef& g) const {
    if (sampleCount == 0) {
        alert(std::cerr, "getGaussian: no Gaussian to get (aborted)");
        return;
    }
    const qmVectorRef* mu;
    qmMatrixRef* k;
    getMoments(mu, k);
    g.mean.copy(*mu);
    // A single sample gives K = 0, whose determinant lies below MinDet, so the model becomes
    // degenerate.
    g.setCovariance(*k);
}

int qmSampleAccRef::getGaussianInv(qmGaussianInvRef& g) const {
    if (sampleCount == 0) {
        alert(std::cerr, "getGaussianInv: no Gaussian to get (aborted)");
        return 1;
    }
    const qmVectorRef* mu;
    qmMatrixRef* k;
    getMoments(mu, k);
    // Inverts the scratch in place; the finite check runs only when the inversion itself reported
    // no failure.
    const int singular = k->setInvertEqCheck() || !qmGaussianMath::isFinite(*k);
    if (singular) k->setDiagonal(qmGaussianMath::kLargest);
    g.mean.copy(*mu);
    g.setInvCovariance(*k);
    // 1 comes back both here, with g filled in, and for an empty accumulator, where g stays
    // untouched.
    return singular ? 1 : 0;
}

qmSampleAccRef& qmSampleAccRef::setMerge(const qmSampleAccRef& g) {
    const std::uint32_t total = sampleCount + g.sampleCount;
    // Two empty accumulators: w would be 0 / 0 and turn both sums into NaN.
    if (total == 0) return *this;
    const real w = static_cast<real>(g.sampleCount) / static_cast<real>(total);
    sampleSum.setScaleEq(1 - w).setScaleAddEq(w, g.sampleSum);
    sampleSumSquares.setScaleEq(1 - w).setScaleAddEq(w, g.sampleSumSquares);
    return *this;
}

// (sum of the elements of S) / (n N)
real qmSampleAccRef::getSumPerElement() const {
    qmAssert(sampleCount > 0);
    real sum = 0;
    for (int i = 0; i < sampleSum.elementCount; ++i) sum += sampleSum[i];
    return sum / (static_cast<real>(sampleSum.elementCount) * static_cast<real>(sampleCount));
}

// trace(Q) / (n N)
real qmSampleAccRef::getTracePerElement() const {
    qmAssert(sampleCount > 0);
    const int h = sampleSumSquares.getHeight(), w = sampleSumSquares.getWidth();
    real trace = 0;
    for (int i = 0; i < (h < w ? h : w); ++i) trace += sampleSumSquares(i, i);
    return trace / (static_cast<real>(sampleSum.elementCount) * static_cast<real>(sampleCount));
}

real qmSampleAccRef::getMeanElement() const { return getSumPerElement(); }

real qmSampleAccRef::getRMSElement() const {
    return static_cast<real>(std::sqrt(static_cast<double>(getTracePerElement())));
}

real qmSampleAccRef::getSTDElement() const {
    const real m = getSumPerElement();
    const real q = getTracePerElement();
    // One sample (1, 3) has mean element 2 and trace 10 / 2 = 5, giving sqrt(5 - 4) = 1: the
    // spread is taken about one mean shared by all dimensions.
    return static_cast<real>(std::sqrt(static_cast<double>(q - m * m)));
}

std::ostream& qmSampleAccRef::alert(std::ostream& os, const char* msg) {
    return qmGaussianMath::alert(os, "qmSampleAccRef", msg);
}
