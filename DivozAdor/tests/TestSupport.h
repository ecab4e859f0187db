// Helpers shared by the DivozAdor tests (both precisions).
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DivozAdor/DivozAdor"

namespace divozadorTest {

typedef Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> Dense;
typedef Eigen::VectorXd DenseVector;

// Relative accuracy to expect from a few operations in the build's precision.
inline double tolerance() { return sizeof(real) == 4 ? 2e-5 : 1e-12; }

// The failure report of a precondition, as a regular expression: the source
// file, a line number, and the expression text exactly.
inline std::string preconditionText(const std::string& file, const std::string& expression) {
    std::string escaped;
    for (char c : expression) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return file + "\\.cpp:[0-9]+: [A-Za-z0-9_]+: Assertion `" + escaped + "' failed\\.";
}

// A call that must fail a precondition of `file` with `expression`.
struct PreconditionCase {
    const char* name;
    std::function<void()> call;
    const char* file;
    const char* expression;

    friend void PrintTo(const PreconditionCase& c, std::ostream* os) { *os << c.name; }
};

// Names parameterised cases after their `name` member.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

inline Dense toDense(const qmMatrixRef& m) {
    Dense d(m.getHeight(), m.getWidth());
    for (int i = 0; i < m.getElementCount(); i++) d.data()[i] = m.array[i];
    return d;
}

inline DenseVector toDense(const qmVectorRef& v) {
    DenseVector d(v.getLength());
    for (int i = 0; i < v.getLength(); i++) d[i] = v[i];
    return d;
}

// Uniform values in [-1, 1) from a fixed-seed generator.
inline void fillRandom(std::mt19937& rng, qmMatrixRef& m) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < m.getElementCount(); i++) m.array[i] = real(u(rng));
}

inline void fillRandom(std::mt19937& rng, qmVectorRef& v) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < v.getLength(); i++) v[i] = real(u(rng));
}

// A random symmetric matrix.
inline void fillSymmetric(std::mt19937& rng, qmMatrixRef& m) {
    fillRandom(rng, m);
    const int n = m.getWidth();
    for (int r = 0; r < n; r++)
        for (int c = 0; c < r; c++) m(r, c) = m(c, r);
}

// Largest absolute difference, scaled by the largest magnitude of `expected`.
inline double relativeError(const Dense& actual, const Dense& expected) {
    double scale = expected.cwiseAbs().maxCoeff();
    if (scale < 1) scale = 1;
    return (actual - expected).cwiseAbs().maxCoeff() / scale;
}

}  // namespace divozadorTest
