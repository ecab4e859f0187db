#include "vlImage/vlDemoFace.h"

using vldemo::Colour;
using vldemo::kPi;

namespace {

// An axis-aligned ellipse of the face: centre and semi-axes in head units.
struct Oval {
    double x, y, a, b;
    // 0 at the centre, 1 on the rim, above 1 outside.
    double q(double px, double py) const {
        const double dx = (px - x) / a, dy = (py - y) / b;
        return dx * dx + dy * dy;
    }
};

// The holes in the skin, disjoint and inside the outline so that their
// moments subtract from the disc's.
const Oval kEyes[2] = {{-0.40, -0.16, 0.22, 0.10}, {0.40, -0.16, 0.22, 0.10}};
const Oval kBrows[2] = {{-0.40, -0.36, 0.28, 0.06}, {0.40, -0.36, 0.28, 0.06}};
const Oval kMouth = {0.0, 0.56, 0.36, 0.08};
constexpr double kPupilShare = 0.5;  // the iris' width against the eye's

// Shading on the skin: the brow ridge darkens the eye sockets, the bridge,
// forehead and cheekbones catch the light, the nose throws a shadow to one
// side and the nostrils are dark. Each fades to nothing at its rim. Kept
// faint, a few levels of luma: the eyes, brows and mouth are what a
// detector needs, and tracking the room with a model trained on this face
// swings with the spread of the face's brightness.
struct Shade {
    Oval where;
    double shift;
};
const Shade kShades[] = {
    {{-0.40, -0.18, 0.34, 0.20}, -10.8}, {{0.40, -0.18, 0.34, 0.20}, -10.8},  // sockets
    {{0.0, -0.08, 0.10, 0.26}, 4.5},                                          // bridge
    {{0.0, -0.62, 0.46, 0.14}, 3.6},                                          // forehead
    {{-0.44, 0.16, 0.22, 0.10}, 3.6},    {{0.44, 0.16, 0.22, 0.10}, 3.6},     // cheekbones
    {{0.10, 0.12, 0.06, 0.20}, -6.3},                                         // nose side
    {{0.0, 0.30, 0.20, 0.06}, -9.0},                                          // nostrils
};

// Every feature and shade lies within these.
constexpr double kTop = -0.76, kBottom = 0.64, kReach = 0.74;

const Colour kEyeWhite{175, 136, 122};
const Colour kPupil{40, 136, 122};
const Colour kBrow{38, 136, 122};
const Colour kLips{70, 118, 170};

}  // namespace

vlDemoFace::Look vlDemoFace::at(double x, double y) {
    // Cheek edges, chin and crown hold nothing: most of the skin skips the
    // tests below.
    if (y < kTop || y > kBottom || std::fabs(x) > kReach) return {Skin, 0.0};
    for (const Oval& e : kEyes)
        if (e.q(x, y) <= 1.0)
            return {std::fabs(x - e.x) <= kPupilShare * e.a ? Pupil : EyeWhite, 0.0};
    for (const Oval& e : kBrows)
        if (e.q(x, y) <= 1.0) return {Brow, 0.0};
    if (kMouth.q(x, y) <= 1.0) return {Mouth, 0.0};
    double shift = 0;
    for (const Shade& s : kShades) {
        const double q = s.where.q(x, y);
        if (q < 1.0) shift += s.shift * (1.0 - q);
    }
    return {Skin, shift};
}

const Colour& vlDemoFace::colour(Kind kind) {
    switch (kind) {
        case EyeWhite:
            return kEyeWhite;
        case Pupil:
            return kPupil;
        case Brow:
            return kBrow;
        default:
            return kLips;
    }
}

void vlDemoFace::skinMoments(double& area, double mean[2], double cov[3]) {
    // The unit disc: area pi, second moments pi / 4 on each axis. An oval
    // with semi-axes a, b has area pi a b and variances a^2 / 4, b^2 / 4.
    double m0 = kPi, mx = 0, my = 0, mxx = kPi / 4, myy = kPi / 4, mxy = 0;
    auto cut = [&](const Oval& e) {
        const double s = kPi * e.a * e.b;
        m0 -= s;
        mx -= s * e.x;
        my -= s * e.y;
        mxx -= s * (e.a * e.a / 4 + e.x * e.x);
        myy -= s * (e.b * e.b / 4 + e.y * e.y);
        mxy -= s * e.x * e.y;
    };
    for (const Oval& e : kEyes) cut(e);
    for (const Oval& e : kBrows) cut(e);
    cut(kMouth);
    area = m0;
    mean[0] = mx / m0;
    mean[1] = my / m0;
    cov[0] = mxx / m0 - mean[0] * mean[0];
    cov[1] = myy / m0 - mean[1] * mean[1];
    cov[2] = mxy / m0 - mean[0] * mean[1];
}
