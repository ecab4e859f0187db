/*
 * Loads, checks, saves and applies the geometry of a camera pair. Text comes in through parse,
 * which read also uses once the file is open; parse fills a scratch rig and replaces the object
 * only after the whole input has passed. print writes the same keywords back, and write sends them
 * to a file. setUp divides by both betas, so complete() has to hold before it is called; a rig
 * file alone need not provide them.
 */
#include "tl3d/StereoRig.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmUnitQuaternion.h"
#include "qmComputeGeometry/cgTriangleStereo.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

constexpr double kRotationTolerance = 1e-4;

// Reads exactly n finite numbers from the rest of a line.
bool readNumbers(std::istringstream& in, double* out, int n) {
    // Infinities and NaNs are refused. On failure out may be partly filled; parse passes its
    // scratch rig or a local, so half-read values never reach the object.
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    std::string extra;
    return !(in >> extra);
}

bool isRotation(const double* r) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += r[3 * i + k] * r[3 * j + k];
            if (std::fabs(s - (i == j ? 1.0 : 0.0)) > kRotationTolerance) return false;
        }
    // Orthonormal rows alone would admit mirrorings: diag(1, 1, -1) passes the loop above, but its
    // determinant is -1, which is 2 away from the required 1.
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
    return std::fabs(det - 1.0) <= kRotationTolerance;
}

}  // namespace

StereoRig::StereoRig() {
    for (int i = 0; i < 9; ++i) R[i] = (i % 4 == 0) ? 1.0 : 0.0;
    T[0] = T[1] = T[2] = 0;
}

double StereoRig::betaFromHfov(double degrees) {
    // A 60 degree field gives 2 tan(30 degrees) = 1.1547.
    return 2.0 * std::tan(0.5 * degrees * M_PI / 180.0);
}

StereoRig StereoRig::fromDemo(const vlDemo3dRig& rig) {
    StereoRig r;
    std::memcpy(r.R, rig.R, sizeof r.R);
    std::memcpy(r.T, rig.T, sizeof r.T);
    r.betaLeft = r.betaRight = rig.beta;
    return r;
}

int StereoRig::read(const std::string& path, std::string& why) {
    std::ifstream in(path);
    if (!in) {
        why = "cannot open rig file \"" + path + "\": " + std::strerror(errno);
        return 1;
    }
    return parse(in, path, why);
}

int StereoRig::parse(std::istream& in, const std::string& name, std::string& why) {
    StereoRig r;
    bool haveR = false, haveT = false, haveBL = false, haveBR = false;
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        why = "rig file \"" + name + "\", line " + std::to_string(lineNumber) + ": " + what;
        return 1;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "R") {
            if (haveR) return fail("R given twice");
            if (!readNumbers(words, r.R, 9)) return fail("R needs 9 numbers");
            if (!isRotation(r.R)) return fail("R is not a rotation matrix");
            haveR = true;
        } else if (key == "T") {
            if (haveT) return fail("T given twice");
            if (!readNumbers(words, r.T, 3)) return fail("T needs 3 numbers");
            // Its squared length is formed in triangulating: zero, or beyond a
            // double (1e300), leaves no rig to triangulate with.
            const double t2 = r.T[0] * r.T[0] + r.T[1] * r.T[1] + r.T[2] * r.T[2];
            // The test is on the square, not the components: 1e-200 0 0 is nonzero but squares to
            // 0.
            if (!(t2 > 0) || !std::isfinite(t2))
                return fail(t2 > 0 ? "T is too long to compute with"
                                   : "T is zero (or too short to compute with): the two "
                                     "cameras cannot be at one place");
            haveT = true;
        } else if (key == "beta" || key == "beta-left" || key == "beta-right") {
            double b;
            if (!readNumbers(words, &b, 1) || !(b > 0))
                return fail(key + " needs one positive number");
            // Plain beta counts as both sides, so beta followed by beta-left is a duplicate, while
            // beta-left followed by beta-right is not.
            const bool left = key != "beta-right", right = key != "beta-left";
            if ((left && haveBL) || (right && haveBR)) return fail(key + " given twice");
            if (left) r.betaLeft = b, haveBL = true;
            if (right) r.betaRight = b, haveBR = true;
        } else {
            return fail("unknown keyword \"" + key +
                        "\" (expected R, T, beta, beta-left, "
                        "beta-right)");
        }
    }
    // getline ends the loop at the end of input and on a failure alike; bad() tells them apart, so
    // a partly read file is not accepted.
    if (in.bad()) return fail("read error");
    // Missing betas are no error, but they stay 0 in r and so replace betas the object held
    // before.
    if (!haveR || !haveT) {
        why = "rig file \"" + name + "\": " + (haveR ? "T" : "R") + " is missing";
        return 1;
    }
    *this = r;
    return 0;
}

void StereoRig::print(std::ostream& out) const {
    const std::ios::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    // 17 significant digits are enough for a double to be read back exactly.
    out << std::setprecision(17);
    out << "# tl3d rig: X_right = R X_left + T, camera-centred frames\n";
    // An unknown beta is 0, which parse would refuse, so its line is left out.
    if (betaLeft > 0) out << "beta-left " << betaLeft << "\n";
    if (betaRight > 0) out << "beta-right " << betaRight << "\n";
    out << "R";
    for (double x : R) out << ' ' << x;
    out << "\nT";
    for (double x : T) out << ' ' << x;
    out << "\n";
    out.flags(flags);
    out.precision(precision);
}

int StereoRig::write(const std::string& path, std::string& why) const {
    std::ofstream out(path);
    if (!out) {
        why = "cannot create rig file \"" + path + "\": " + std::strerror(errno);
        return 1;
    }
    print(out);
    // Closing flushes the buffer, so a full disk shows in the stream state tested next.
    out.close();
    if (!out) {
        why = "cannot write rig file \"" + path + "\"";
        return 1;
    }
    return 0;
}

void StereoRig::setUp(cgTriangleStereo& triangle) const {
    qmMatrix m(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = R[3 * i + j];
    qmUnitQuaternion q;
    q.set(m);
    // T' = T + R (0, 0, 1/bL) - (0, 0, 1/bR)
    const double fL = 1.0 / betaLeft, fR = 1.0 / betaRight;
    // R's third column times fL is the left camera's offset turned into the right frame. With R
    // the identity, bL = 2 and bR = 1, t is T with 0.5 - 1 = -0.5 added to z; equal betas would
    // leave T unchanged.
    const double t[3] = {T[0] + R[2] * fL, T[1] + R[5] * fL, T[2] + R[8] * fL - fR};
    triangle.bL = betaLeft;
    triangle.bR = betaRight;
    triangle.setLeftCoordinateTransform(0, 0, 0, 1, 0, 0, 0);
    triangle.setRightCoordinateTransform(t[0], t[1], t[2], q[0], q[1], q[2], q[3]);
}
