/*
 * Gives a sample accumulator its own heap block, sized by set(int) and attached to the sums
 * through qmSampleAccRef::set.
 */
#include "qmStatistics/qmSampleAcc.h"

#include "qmStatistics/qmGaussianMath.h"

qmSampleAcc::qmSampleAcc(int n) { set(n); }

qmSampleAcc::qmSampleAcc(const qmSampleAcc& s) : qmSampleAccRef() { *this = s; }

qmSampleAcc& qmSampleAcc::operator=(const qmSampleAcc& s) {
    // An empty source changes nothing.
    if (this != &s && s.sampleSum.elementCount > 0) {
        set(s.sampleSum.elementCount);
        sampleSum.copy(s.sampleSum);
        sampleSumSquares.copy(s.sampleSumSquares);
        // Restored after set(int), which resets the count to 0.
        sampleCount = s.sampleCount;
    }
    return *this;
}

qmSampleAcc::~qmSampleAcc() { delete[] allocArray; }

qmSampleAcc& qmSampleAcc::set(int n) {
    qmGaussianMath::resizeStore(allocArray, allocSize, n);
    qmSampleAccRef::set(n, allocArray);
    return *this;
}
