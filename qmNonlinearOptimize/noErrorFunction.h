#pragma once
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"

// A model for the estimators: residuals r(x) of m measurements for a state x
// of n numbers, their derivative J (m x p) with respect to the p free
// parameters, and the rule that applies a step of the free parameters to x
// (p differs from n where part of the state is held fixed or updated in a
// local parameterisation, such as a quaternion turned by three angles).
// The results live in the members below; the estimators copy them.
class noErrorFunction {
  public:
    virtual ~noErrorFunction() = default;

    // Fills errorVector with r(x) and returns it.
    virtual qmVectorRef& operator()(const qmVectorRef& x) = 0;
    // Fills jacobianMatrix with dr/d(free parameters) at x and returns it.
    virtual qmMatrixRef& jacobian(const qmVectorRef& x) = 0;
    // Fills stateVector with x moved by dx (p entries) and returns it;
    // x itself is not changed.
    virtual qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) = 0;

    // Sizes the three members: m residuals, n states, p free parameters.
    // Without `denseJacobian` the m x p matrix is left empty until
    // jacobian() first needs it: a function that offers compactJacobian
    // then costs memory linear in m however many separable parameters.
    void init(int m, int n, int p, bool denseJacobian = true);

    // The free parameters from this index on are separable: each residual
    // depends on at most one of them (the depth of one point, say), so their
    // block of the normal matrix is diagonal and an estimator can eliminate
    // them in O(m) instead of inverting a p x p matrix. The estimator checks
    // the Jacobian and falls back to the dense step when a row breaks this.
    // By default none are.
    virtual int getSeparableStart() const { return getFreeCount(); }

    // Residuals come in groups of this many consecutive ones that measure
    // one thing (the two picture coordinates of a point, say), which a
    // robust estimator weights as one. 1 by default; a size that does not
    // divide the residual count counts as 1.
    virtual int getResidualGroupSize() const { return 1; }

    // The Jacobian of a separable function without its zeros: row i's
    // entries in the leading k = getSeparableStart() columns in dense (m x
    // k), and its one separable entry in single[i] at column[i] (-1 and 0
    // for none). 1 when filled; 0 (the default) when the function has no
    // such form.
    virtual int compactJacobian(const qmVectorRef& /*x*/, qmMatrixRef& /*dense*/,
                                qmVectorRef& /*single*/, std::vector<int>& /*column*/) {
        return 0;
    }

    int getResidualCount() const { return errorVector.getLength(); }
    int getStateLength() const { return stateVector.getLength(); }
    int getFreeCount() const { return freeCount; }

    qmVector errorVector;
    qmVector stateVector;
    qmMatrix jacobianMatrix;

  protected:
    // Sizes jacobianMatrix when init left it empty.
    void sizeJacobian();

  private:
    int freeCount = 0;
};
