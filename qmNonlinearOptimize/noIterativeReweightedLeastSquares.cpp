#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"

#include <cmath>

#include "qmNonlinearOptimize/noErrorFunction.h"

real noIterativeReweightedLeastSquares::defaultAbsTolerance = 0.001;

noIterativeReweightedLeastSquares::noIterativeReweightedLeastSquares()
    : errorFunction(nullptr), absTolerance(defaultAbsTolerance), maxIterations(1000) {}

void noIterativeReweightedLeastSquares::init(noErrorFunction& f) {
    errorFunction = &f;
    const int m = f.getResidualCount(), n = f.getStateLength(), p = f.getFreeCount();
    x.set(n);
    r.set(m);
    J.set(m, p);
    W.set(m, m);
    D.set(p, p);
    JtW.set(p, m);
    JtWJ.set(p, p);
    H.set(p, p);
    G.set(p, m);
    dx.set(p);
    W.setDiagonal(1.0);
    D.setDiagonal(1.0);
    absTolerance = defaultAbsTolerance;
    maxIterations = 1000;
}

qmVectorRef& noIterativeReweightedLeastSquares::estimate() {
    noErrorFunction& f = *errorFunction;
    r.copy(f(x));
    for (int i = 0; std::sqrt(r.getInnerProduct(r)) > absTolerance && i < maxIterations; i++) {
        J.copy(f.jacobian(x));
        // H = (D + J'WJ)^-1
        JtW.setTMultiply(J, W);
        JtWJ.setMultiply(JtW, J);
        H.setAdd(D, JtWJ);
        H.setInvertEq();
        // dx = -H^-1 J'W r
        G.setMultiply(H, JtW);
        dx.setMultiply(G, r);
        dx.setNegateEq();
        x.copy(f.add(x, dx));
        r.copy(f(x));
    }
    return x;
}
