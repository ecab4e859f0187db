#pragma once
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmNonlinearOptimize/noOptimizer.h"

// One extended-Kalman-filter step per call for the pseudo-measurement
// r(x) = 0: the measurement update
//   K = P J' (J P J' + R)^-1,  x' = f.add(x, -K r(x)),  P' = (I - K J) P,
// then the time update x = x', P = A P' A' + Q, ready for the next call.
// The caller fills x, P, Q and R (A is the identity after init) and may
// change the measurements of f between calls.
class noYakkaYakka : public noOptimizer {
  public:
    noYakkaYakka();

    // Binds to f, sizes every member from f's m, n and p; I and A become
    // identities.
    void init(noErrorFunction& f) override;
    // One step; returns xNew.
    qmVectorRef& estimate() override;

    noErrorFunction* errorFunction;
    qmVector x;
    qmVector xNew;
    qmVector dx;
    qmVector negR;
    qmMatrix P;
    qmMatrix PNew;
    qmMatrix K;
    qmMatrix I;
    qmMatrix PJt;
    qmMatrix tmp;
    qmMatrix S;
    qmMatrix J;
    qmMatrix A;
    qmMatrix Q;
    qmMatrix R;
};
