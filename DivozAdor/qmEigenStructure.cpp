/*
 * Finds eigenvalues and eigenvectors of a symmetric matrix, by repeated plane rotations for a
 * general size and by a direct formula for 2 x 2. The object form sizes its own storage and passes
 * it to eigenSymmetric, which copies the input into scratch because the rotations destroy it. The
 * namespace function then supplies two work arrays, from the stack or the heap, to jacobiWith,
 * where the sweeps run. The 2 x 2 formula shares no code or state with that path.
 */
#include "DivozAdor/qmEigenStructure.h"

#include <cmath>
#include <memory>

#include "DivozAdor/qmJacobi.h"

namespace qmJacobi {

namespace {

// Compared with 100 * |apq| below, so an off-diagonal element counts as negligible under 1e-11.
const double EPS = 1e-9;
const int maxSweeps = 50;
// Scratch up to this size lives on the stack; per-frame 2 x 2 and 3 x 3
// work never touches the heap.
const int stackSize = 16;

// With tau = s / (1 + c) this equals x = c * x0 - s * y0 and y = s * x0 + c * y0, written as
// corrections to the old values to limit rounding.
inline void rotate(real& x, real& y, real s, real tau) {
    const real x0 = x;
    const real y0 = y;
    x = x0 - s * (y0 + x0 * tau);
    y = y0 + s * (x0 - y0 * tau);
}

void jacobiWith(real* a, int n, real* d, real* v, int& rotationCount, real* b, real* z) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) v[i * n + j] = 0;
        v[i * n + i] = 1;
        // b holds the diagonal as it stood when the sweep began and z sums the sweep's changes,
        // while d is updated at once for the next rotations.
        b[i] = d[i] = a[i * n + i];
        z[i] = 0;
    }
    rotationCount = 0;

    for (int sweep = 0; sweep < maxSweeps; sweep++) {
        real sm = 0;
        for (int p = 0; p < n - 1; p++)
            for (int q = p + 1; q < n; q++) sm += std::fabs(a[p * n + q]);
        // Exact zero is reachable because negligible elements are set to 0 from the fifth sweep
        // on. For n == 1 the sum is empty and the first sweep returns.
        if (sm == 0) return;
        // The first sweeps only rotate the larger elements.
        const real tresh = sweep < 3 ? real(0.2 * sm / (n * n)) : real(0);

        for (int p = 0; p < n - 1; p++) {
            for (int q = p + 1; q < n; q++) {
                real& apq = a[p * n + q];
                const real g = real(100.0 * std::fabs(apq));
                if (sweep >= 4 && g < EPS) {
                    apq = 0;
                    continue;
                }
                if (!(std::fabs(apq) > tresh)) continue;
                real h = d[q] - d[p];
                real t;
                // Reached only in the first four sweeps: t = 0 makes the rotation an identity, so
                // the element is just cleared, yet still counted.
                if (g < EPS) {
                    t = 0;
                } else {
                    // t is the tangent of the rotation angle, with |t| <= 1. For rows (2, 1) and
                    // (1, 2), h = 0 gives theta = 0 and t = 1, and the diagonal becomes 1 and 3.
                    const real theta = std::fabs(h) < EPS ? real(0) : real(0.5 * h / apq);
                    const real onePlusTheta2 = real(1.0 + double(theta) * theta);
                    t = 1 / (std::fabs(theta) + std::sqrt(onePlusTheta2));
                    if (theta < 0) t = -t;
                }
                const real onePlusT2 = real(1.0 + double(t) * t);
                const real c = 1 / std::sqrt(onePlusT2);
                const real s = t * c;
                const real tau = s / (1 + c);
                h = t * apq;
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                apq = 0;
                // Splitting j into three ranges keeps the accesses to a in the upper triangle.
                for (int j = 0; j < p; j++) rotate(a[j * n + p], a[j * n + q], s, tau);
                for (int j = p + 1; j < q; j++) rotate(a[p * n + j], a[j * n + q], s, tau);
                for (int j = q + 1; j < n; j++) rotate(a[p * n + j], a[q * n + j], s, tau);
                for (int j = 0; j < n; j++) rotate(v[j * n + p], v[j * n + q], s, tau);
                rotationCount++;
            }
        }
        for (int i = 0; i < n; i++) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0;
        }
    }
}

}  // namespace

void jacobi(real* a, int n, real* d, real* v, int& rotationCount) {
    if (n <= stackSize) {
        real b[stackSize], z[stackSize];
        jacobiWith(a, n, d, v, rotationCount, b, z);
        return;
    }
    std::unique_ptr<real[]> bz(new real[2 * n]);
    jacobiWith(a, n, d, v, rotationCount, bz.get(), bz.get() + n);
}

}  // namespace qmJacobi

qmEigenStructure::qmEigenStructure(const qmMatrixRef& m) { set(m); }

qmEigenStructure& qmEigenStructure::set(const qmMatrixRef& m) {
    const int n = m.width;
    eigenVectors.set(n, n);
    eigenValues.set(n);
    eigenSymmetric(m, eigenValues, eigenVectors);
    return *this;
}

qmVectorRef& qmEigenStructure::eigenSymmetric(const qmMatrixRef& m, qmVectorRef& values,
                                              qmMatrixRef& vectors) {
    const int n = m.width;
    const int count = n * n;
    real small[qmJacobi::stackSize * qmJacobi::stackSize];
    std::unique_ptr<real[]> large;
    real* a = small;
    if (n > qmJacobi::stackSize) {
        large.reset(new real[count]);
        a = large.get();
    }
    // Reads n * n elements, so m must be square.
    for (int i = 0; i < count; i++) a[i] = m.array[i];
    int rotationCount;
    qmJacobi::jacobi(a, n, values.array, vectors.array, rotationCount);
    return values;
}

int qmEigenStructure::eigenSymmetric2(const qmMatrixRef& m, qmVectorRef& values,
                                      qmMatrixRef& vectors) {
    const real m00 = m.array[0];
    const real m01 = m.array[1];
    const real m10 = m.array[2];
    const real m11 = m.array[3];
    const real D = m00 - m11;
    const real S = m00 + m11;
    // The root of a sum of squares is real and not negative, so val[0] <= val[1]. Rows (2, 1) and
    // (1, 2) give S = 4, R = 2 and the values 1 and 3.
    const real R = std::sqrt(D * D + 4 * m01 * m01);
    real* val = values.array;
    val[0] = (S - R) / 2;
    val[1] = (S + R) / 2;

    // Two candidate eigenvectors per value; the longest is the best
    // conditioned. The other eigenvector is its perpendicular.
    real N[2][2];
    for (int k = 0; k < 2; k++) {
        N[k][0] = (m00 - val[k]) * (m00 - val[k]) + m01 * m01;  // (-m01, m00 - val)
        N[k][1] = m01 * m01 + (m11 - val[k]) * (m11 - val[k]);  // (m11 - val, -m01)
    }
    int bestK = 0, bestJ = 0;
    real best = N[0][0];
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            if (N[k][j] > best) {
                best = N[k][j];
                bestK = k;
                bestJ = j;
            }
    const real L = std::sqrt(best);
    real* vec = vectors.array;
    // Here m is practically a multiple of the identity, and dividing by L would be meaningless.
    if (L < 1e-15) {
        vec[0] = 1;
        vec[1] = 0;
        vec[2] = 0;
        vec[3] = 1;
        return 1;
    }
    real ex, ey;
    if (bestJ == 0) {
        ex = -m01 / L;
        ey = (m00 - val[bestK]) / L;
    } else {
        ex = (m11 - val[bestK]) / L;
        ey = -m01 / L;
    }
    real* row = vec + 2 * bestK;
    real* other = vec + 2 * (1 - bestK);
    row[0] = ex;
    row[1] = ey;
    other[0] = ey;
    other[1] = -ex;
    return m10 != m01 ? -1 : 0;
}
