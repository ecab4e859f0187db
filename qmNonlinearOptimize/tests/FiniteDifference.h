#pragma once
// Central differences of an error function's residuals through its own
// update rule, column by column of the free parameters.
#include <Eigen/Dense>
#include <algorithm>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noErrorFunction.h"

namespace tl::testing {

inline Eigen::MatrixXd numericJacobian(noErrorFunction& f, const qmVectorRef& x, double h) {
    const int m = f.getResidualCount(), p = f.getFreeCount();
    Eigen::MatrixXd J(m, p);
    qmVector dx(p), xp(x.getLength()), xm(x.getLength());
    for (int k = 0; k < p; k++) {
        dx.setConst(0.0);
        dx[k] = h;
        xp.copy(f.add(x, dx));
        dx[k] = -h;
        xm.copy(f.add(x, dx));
        const Eigen::VectorXd rp = toEigen(f(xp));
        const Eigen::VectorXd rm = toEigen(f(xm));
        J.col(k) = (rp - rm) / (2 * h);
    }
    return J;
}

// The largest difference between the closed-form and the numeric Jacobian,
// each row relative to its largest numeric entry (rows differ in scale by
// orders of magnitude: image means against covariance entries). A row that
// is zero numerically must be zero to 1e-12.
inline double jacobianMismatch(noErrorFunction& f, const qmVectorRef& x, double h) {
    const Eigen::MatrixXd numeric = numericJacobian(f, x, h);
    const Eigen::MatrixXd closed = toEigen(f.jacobian(x));
    double worst = 0;
    for (int i = 0; i < numeric.rows(); i++) {
        const double scale = numeric.row(i).cwiseAbs().maxCoeff();
        const double diff = (closed.row(i) - numeric.row(i)).cwiseAbs().maxCoeff();
        worst = std::max(worst, scale > 0 ? diff / scale : diff * 1e6);
    }
    return worst;
}

}  // namespace tl::testing
