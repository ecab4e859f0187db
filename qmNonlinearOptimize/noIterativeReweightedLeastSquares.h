#pragma once
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"

class noErrorFunction;

// Damped, weighted Gauss-Newton: from the starting x, repeat
//   (D + J'WJ) dx = -J'W r,   x = f.add(x, dx)
// until |r| is not above absTolerance or maxIterations steps are taken.
// There is no test on the step size and W is never changed. All work
// matrices are members sized by init; estimate allocates nothing of its own.
//
// Use: init(f) once f has its final sizes, put the start in x, estimate().
class noIterativeReweightedLeastSquares {
  public:
    noIterativeReweightedLeastSquares();

    // Binds to f, sizes every member from f's m, n and p, sets W and D to
    // identities, absTolerance to defaultAbsTolerance, maxIterations to 1000.
    void init(noErrorFunction& f);
    // Iterates from x; returns x.
    qmVectorRef& estimate();

    // Starting absTolerance of every estimator.
    static real defaultAbsTolerance;

    noErrorFunction* errorFunction;
    qmVector x;
    qmVector r;
    qmMatrix J;
    qmMatrix W;
    qmMatrix D;
    qmMatrix JtW;
    qmMatrix JtWJ;
    qmMatrix H;
    qmMatrix G;
    qmVector dx;
    real absTolerance;
    int maxIterations;
};
