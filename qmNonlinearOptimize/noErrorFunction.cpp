#include "qmNonlinearOptimize/noErrorFunction.h"

void noErrorFunction::init(int m, int n, int p) {
    errorVector.set(m);
    stateVector.set(n);
    jacobianMatrix.set(m, p);
}
