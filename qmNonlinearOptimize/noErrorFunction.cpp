/*
 * Sizes the buffers in which a model hands its results to an estimator, leaving the Jacobian for
 * first use when asked to.
 */
#include "qmNonlinearOptimize/noErrorFunction.h"

void noErrorFunction::init(int m, int n, int p, bool denseJacobian) {
    errorVector.set(m);
    stateVector.set(n);
    freeCount = p;
    if (denseJacobian) jacobianMatrix.set(m, p);
}

void noErrorFunction::sizeJacobian() {
    const int m = getResidualCount();
    if (jacobianMatrix.getWidth() != freeCount || jacobianMatrix.elementCount != m * freeCount)
        jacobianMatrix.set(m, freeCount);
}
