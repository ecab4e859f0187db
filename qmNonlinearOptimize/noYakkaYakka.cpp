/*
 * Runs one filter step per call, taking r(x) = 0 as the measurement; x and P carry over between
 * calls, so init must come first and the caller must fill x, P, Q and R before the first estimate.
 */
#include "qmNonlinearOptimize/noYakkaYakka.h"

#include "qmNonlinearOptimize/noErrorFunction.h"

noYakkaYakka::noYakkaYakka() : errorFunction(nullptr) {}

void noYakkaYakka::init(noErrorFunction& f) {
    errorFunction = &f;
    const int m = f.getResidualCount(), n = f.getStateLength(), p = f.getFreeCount();
    x.set(n);
    xNew.set(n);
    dx.set(p);
    negR.set(m);
    P.set(p, p);
    PNew.set(p, p);
    K.set(p, m);
    I.set(p, p);
    PJt.set(p, m);
    tmp.set(p, p);
    S.set(m, m);
    J.set(m, p);
    A.set(p, p);
    Q.set(p, p);
    R.set(m, m);
    I.setDiagonal(1.0);
    A.setDiagonal(1.0);
}

qmVectorRef& noYakkaYakka::estimate() {
    noErrorFunction& f = *errorFunction;
    J.copy(f.jacobian(x));
    // K = P J' (J P J' + R)^-1
    PJt.setMultiplyT(P, J);
    // J P J' has rank at most p, so with more residuals than free parameters only R can make S
    // invertible.
    S.setMultiply(J, PJt);
    S.setAddEq(R);
    S.setInvertEq();
    K.setMultiply(PJt, S);
    // dx = K (-r)
    negR.setNegate(f(x));
    dx.setMultiply(K, negR);
    xNew.copy(f.add(x, dx));
    // P' = (I - K J) P
    tmp.setMultiply(K, J);
    tmp.setSubtract(I, tmp);
    PNew.setMultiply(tmp, P);
    x.copy(xNew);
    // P = A P' A' + Q
    tmp.setMultiply(A, PNew);
    P.setMultiplyT(tmp, A);
    P.setAddEq(Q);
    return xNew;
}
