#include "vlImage/vlDemoScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vlImage/vlDemoFace.h"
#include "vlImage/vlDemoPaint.h"
#include "vlImage/vlDemoRoom.h"

namespace {

using vldemo::clampByte;
using vldemo::Colour;
using vldemo::HandKey;
using vldemo::kPi;
using vldemo::Random;

// The noise table repeats after this many bytes: more than a 640 x 480 frame,
// so no pattern shows within one frame.
constexpr int kNoiseBits = 20;
constexpr int kNoiseMask = (1 << kNoiseBits) - 1;
constexpr int kTextureSize = 64;

// Every non-skin colour keeps at least this squared distance from skin
// chroma, so neither brightness nor sensor noise brings it near the flesh
// threshold of 9.
constexpr double kBackgroundMinDistance2 = 24.0;

inline unsigned char addNoise(unsigned char base, std::int8_t noise) {
    int x = base + noise;
    return static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
}

double smoothstep(double s) { return s * s * (3.0 - 2.0 * s); }

// The flesh covariance (the inverse of the model's inverse covariance) and
// its Cholesky factor, so that part tints follow the model's own shape.
struct FleshShape {
    double chol[3][3] = {};
    FleshShape() {
        const double* m = vlDemoScene::fleshInvCovariance;
        double inv[3][3];
        double c00 = m[4] * m[8] - m[5] * m[7];
        double c01 = m[5] * m[6] - m[3] * m[8];
        double c02 = m[3] * m[7] - m[4] * m[6];
        double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        inv[0][0] = c00 / det;
        inv[1][0] = c01 / det;
        inv[2][0] = c02 / det;
        inv[0][1] = (m[2] * m[7] - m[1] * m[8]) / det;
        inv[1][1] = (m[0] * m[8] - m[2] * m[6]) / det;
        inv[2][1] = (m[1] * m[6] - m[0] * m[7]) / det;
        inv[0][2] = (m[1] * m[5] - m[2] * m[4]) / det;
        inv[1][2] = (m[2] * m[3] - m[0] * m[5]) / det;
        inv[2][2] = (m[0] * m[4] - m[1] * m[3]) / det;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j <= i; ++j) {
                double s = inv[i][j];
                for (int k = 0; k < j; ++k) s -= chol[i][k] * chol[j][k];
                chol[i][j] = (i == j) ? std::sqrt(s) : s / chol[j][j];
            }
        }
    }
};

// Each part's skin differs a little from the mean, along the model's own
// spread (in standard deviations of the model).
const double kPartTint[3][3] = {{0.25, -0.20, 0.15}, {-0.20, 0.25, -0.10}, {-0.15, 0.10, 0.25}};

const HandKey kHandKeys[] = {
    {0.0, 0.76, 0.40, 0.25, 0.52, 0.045},  // both wave beside the body
    {4.0, 0.74, 0.36, 0.26, 0.50, 0.045},
    {6.0, 0.525, 0.56, 0.475, 0.56, 0.0},  // together in front of the chest
    {7.5, 0.525, 0.55, 0.475, 0.55, 0.0},
    {9.0, 0.72, 0.45, 0.28, 0.46, 0.02},  // apart again
    {10.5, 1.12, 0.34, 0.27, 0.48, 0.0},  // left hand leaves at the right edge
    {12.5, 1.12, 0.36, 0.26, 0.50, 0.0},
    {14.0, 0.78, 0.40, 0.27, 0.50, 0.03},  // and comes back
    {15.5, 0.76, 0.42, -0.12, 0.66, 0.0},  // right hand leaves at the left edge
    {16.5, 0.76, 0.42, -0.12, 0.66, 0.0},
    {18.0, 0.76, 0.40, 0.25, 0.52, 0.045},  // and comes back
    {20.0, 0.76, 0.40, 0.25, 0.52, 0.045},
};
constexpr int kHandKeyCount = sizeof(kHandKeys) / sizeof(kHandKeys[0]);

}  // namespace

const double vlDemoScene::fleshMean[3] = {133.839, 106.329, 148.586};
const double vlDemoScene::fleshInvCovariance[9] = {0.0022889776, 0.0042201197, -0.004428305,  //
                                                   0.0042201197, 0.037857965,  0.009539872,   //
                                                   -0.004428305, 0.009539872,  0.03405761};

double vlDemoScene::fleshDistance2(double y, double u, double v) {
    const double d[3] = {y - fleshMean[0], u - fleshMean[1], v - fleshMean[2]};
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += d[i] * fleshInvCovariance[3 * i + j] * d[j];
    return s;
}

double vlDemoScene::fleshChromaDistance2(double u, double v) {
    // Minimised over y: the Schur complement of the y entry, C - b b^T / a.
    const double* m = fleshInvCovariance;
    const double du = u - fleshMean[1];
    const double dv = v - fleshMean[2];
    const double s11 = m[4] - m[1] * m[1] / m[0];
    const double s12 = m[5] - m[1] * m[2] / m[0];
    const double s22 = m[8] - m[2] * m[2] / m[0];
    return s11 * du * du + 2.0 * s12 * du * dv + s22 * dv * dv;
}

vlDemoPart vlDemoScene::toPicture(const vlDemoPart& part, int width, int height) {
    vlDemoPart pic = part;
    const double w = width;
    pic.u = (part.u - width / 2) / w;
    pic.v = (part.v - height / 2) / w;
    pic.suu = part.suu / (w * w);
    pic.svv = part.svv / (w * w);
    pic.suv = part.suv / (w * w);
    pic.area = part.area / (w * w);
    return pic;
}

vlDemoScene::vlDemoScene(int sourceWidth, int sourceHeight, int zoom, Kind kind)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      zoom_(zoom < 1 ? 1 : zoom),
      kind_(kind) {
    width_ = (sourceWidth_ / zoom_) & ~1;
    height_ = sourceHeight_ / zoom_;
    if (width_ < 0) width_ = 0;
    if (height_ < 0) height_ = 0;
    scale_ = static_cast<double>(sourceWidth_) / zoom_;
    background_.assign(static_cast<size_t>(width_) * height_ * 2, 0);
    labels_.assign(static_cast<size_t>(width_) * height_, LabelBackground);
    buildNoise();
    buildTexture();
    buildBackground();
}

void vlDemoScene::buildNoise() {
    // Sensor noise: luma bytes (odd) sd 3, chroma bytes (even) sd 2. The
    // table is the same for every scene: build it once.
    static const std::vector<std::int8_t> table = [] {
        std::vector<std::int8_t> t(static_cast<size_t>(kNoiseMask) + 1);
        Random rng(0x5eed0001);
        for (size_t i = 0; i < t.size(); ++i) {
            double sd = (i & 1) ? 3.0 : 2.0;
            double x = std::round(sd * rng.gaussian());
            t[i] = static_cast<std::int8_t>(std::max(-12.0, std::min(12.0, x)));
        }
        return t;
    }();
    noise_ = table.data();
}

void vlDemoScene::buildTexture() {
    // Smooth blotches in -100 ... 100: a sum of a few random waves that wrap
    // around the tile.
    texture_.resize(kTextureSize * kTextureSize);
    Random rng(0x5eed0002);
    double fx[4], fy[4], ph[4];
    for (int k = 0; k < 4; ++k) {
        fx[k] = 2.0 * kPi * (1 + static_cast<int>(rng.uniform(0, 4))) / kTextureSize;
        fy[k] = 2.0 * kPi * (1 + static_cast<int>(rng.uniform(0, 4))) / kTextureSize;
        ph[k] = rng.uniform(0, 2.0 * kPi);
    }
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += std::sin(fx[k] * x + fy[k] * y + ph[k]);
            texture_[y * kTextureSize + x] = static_cast<std::int8_t>(25.0 * s);
        }
}

namespace {

// A colour of the room: brightness in [ylo, yhi], chroma anywhere a camera
// sees it, but never near skin.
Colour roomColour(Random& rng, double ylo, double yhi) {
    for (;;) {
        Colour c{rng.uniform(ylo, yhi), rng.uniform(70, 190), rng.uniform(70, 190)};
        if (vlDemoScene::fleshChromaDistance2(c.u, c.v) >= kBackgroundMinDistance2) return c;
    }
}

}  // namespace

void vlDemoScene::buildBackground() {
    if (width_ == 0 || height_ == 0) return;
    Random rng(0x5eed0003);
    Random grain(0x5eed0004);
    vldemo::Painter p{background_.data(), width_, height_, scale_, &grain};
    const double bottom = static_cast<double>(sourceHeight_) / sourceWidth_;

    // Wall, darker towards the floor.
    p.rect(0, 0, 1, bottom, Colour{150, 142, 116}, -40);
    // A window with its bars.
    p.rect(0.36, 0.02, 0.64, 0.17, Colour{215, 136, 122});
    p.rect(0.495, 0.02, 0.505, 0.17, Colour{70, 150, 110});
    p.rect(0.36, 0.09, 0.64, 0.1, Colour{70, 150, 110});
    // Two shelves of books on either side.
    for (int side = 0; side < 2; ++side) {
        double x0 = side == 0 ? 0.02 : 0.70;
        double x1 = x0 + 0.28;
        Colour board = roomColour(rng, 50, 90);
        for (int row = 0; row < 4; ++row) {
            double base = 0.14 + row * 0.15;
            p.rect(x0, base, x1, base + 0.012, board);
            double x = x0 + 0.005;
            while (x < x1 - 0.01) {
                double w = rng.uniform(0.008, 0.028);
                double h = rng.uniform(0.06, 0.11);
                if (rng.uniform() < 0.85)
                    p.rect(x, base - h, std::min(x + w, x1), base - 0.001, roomColour(rng, 30, 220),
                           rng.uniform(-15, 15));
                x += w + 0.002;
            }
        }
    }
    // Odd objects: plants, a lamp, boxes.
    for (int k = 0; k < 10; ++k) {
        double cx = rng.uniform(0.0, 1.0), cy = rng.uniform(0.05, bottom);
        if (rng.uniform() < 0.5)
            p.ellipse(cx, cy, rng.uniform(0.01, 0.05), rng.uniform(0.01, 0.05),
                      roomColour(rng, 40, 210), rng.uniform(0, 30));
        else
            p.rect(cx, cy, cx + rng.uniform(0.02, 0.08), cy + rng.uniform(0.02, 0.06),
                   roomColour(rng, 40, 210), rng.uniform(-20, 20));
    }
    // A striped poster.
    for (int k = 0; k < 6; ++k)
        p.rect(0.31 + 0.01 * k, 0.22, 0.32 + 0.01 * k, 0.34, roomColour(rng, 60, 200));
    if (kind_ == Room) vlDemoRoom::paint(p, bottom);
    // The person's shirt with a high collar under the head.
    Colour shirt{62, 158, 112};
    p.ellipse(0.5, bottom + 0.06, 0.23, 0.33, shirt, 20);
    p.rect(0.465, 0.36, 0.535, 0.5, shirt);
}

vlDemoScene::Pose vlDemoScene::pose(long frame) const {
    Pose ps;
    long n = frame % cycleFrames;
    if (n < 0) n += cycleFrames;
    const double t = n / framesPerSecond;
    const double cycle = cycleFrames / framesPerSecond;
    const double s = scale_;

    // Head: sways, nods a little, and turns (its skin narrows to a profile).
    ps.turn = std::sin(2.0 * kPi * t / 10.0);
    double hx = 0.5 + 0.03 * std::sin(2.0 * kPi * t / 6.5) + 0.012 * ps.turn;
    double hy = 0.30 + 0.012 * std::sin(2.0 * kPi * t / 4.0);
    ps.part[Head] = Ellipse{hx * s, hy * s, 0.07 * (1.0 - 0.28 * std::fabs(ps.turn)) * s, 0.09 * s,
                            0.08 * std::sin(2.0 * kPi * t / 5.0)};
    // The hair shows above the face and at the back of a turned head.
    ps.hair = Ellipse{(hx - 0.028 * ps.turn) * s, (hy - 0.02) * s, 0.078 * s, 0.088 * s,
                      ps.part[Head].angle};

    int keyCount = kHandKeyCount;
    const HandKey* keys = kHandKeys;
    if (kind_ == Room) keys = vlDemoRoom::handKeys(keyCount);
    int k = 0;
    while (k + 2 < keyCount && keys[k + 1].t <= t) ++k;
    const HandKey& a = keys[k];
    const HandKey& b = keys[k + 1];
    double f = smoothstep(std::min(1.0, std::max(0.0, (t - a.t) / (b.t - a.t))));
    auto mix = [f](double p, double q) { return p + f * (q - p); };
    double wave = mix(a.wave, b.wave);
    // Whole waves per cycle keep the loop seamless.
    double w1 = 2.0 * kPi * 24.0 * t / cycle;
    double lx = mix(a.lx, b.lx) + wave * std::sin(w1);
    double ly = mix(a.ly, b.ly) + 0.4 * wave * std::sin(2.0 * w1);
    double rx = mix(a.rx, b.rx) + wave * std::sin(w1 + 2.0);
    double ry = mix(a.ry, b.ry) + 0.4 * wave * std::sin(2.0 * w1 + 1.0);
    double tilt = 2.0 * kPi * 6.0 * t / cycle;
    ps.part[LeftHand] = Ellipse{lx * s, ly * s, 0.025 * s, 0.032 * s, 0.35 * std::sin(tilt)};
    ps.part[RightHand] =
        Ellipse{rx * s, ry * s, 0.025 * s, 0.032 * s, -0.35 * std::sin(tilt + 1.0)};
    return ps;
}

vlDemoTruth vlDemoScene::truth(long frame) const {
    vlDemoTruth tr;
    tr.frame = frame;
    Pose ps = pose(frame);
    // The skin in the part's own units (the unit disc for a hand, the face
    // less its features for the head) is mapped to pixels by
    // M = R diag(a, b): centre c + M m, covariance M C M^T.
    double faceArea, faceMean[2], faceCov[3];
    vlDemoFace::skinMoments(faceArea, faceMean, faceCov);
    for (int p = 0; p < PartCount; ++p) {
        const Ellipse& e = ps.part[p];
        const bool face = p == Head;
        const double area = face ? faceArea : kPi;
        const double mx = face ? faceMean[0] : 0, my = face ? faceMean[1] : 0;
        // A filled disc has variance 1/4 along each axis.
        const double cxx = face ? faceCov[0] : 0.25, cyy = face ? faceCov[1] : 0.25,
                     cxy = face ? faceCov[2] : 0;
        const double c = std::cos(e.angle), sn = std::sin(e.angle);
        const double m00 = c * e.a, m01 = -sn * e.b, m10 = sn * e.a, m11 = c * e.b;
        tr.part[p].u = e.cu + m00 * mx + m01 * my;
        tr.part[p].v = e.cv + m10 * mx + m11 * my;
        tr.part[p].suu = m00 * m00 * cxx + 2 * m00 * m01 * cxy + m01 * m01 * cyy;
        tr.part[p].svv = m10 * m10 * cxx + 2 * m10 * m11 * cxy + m11 * m11 * cyy;
        tr.part[p].suv = m00 * m10 * cxx + (m00 * m11 + m01 * m10) * cxy + m01 * m11 * cyy;
        tr.part[p].area = area * e.a * e.b;
        tr.part[p].visiblePixels = -1;
    }
    if (kind_ == Room) {
        long n = frame % cycleFrames;
        if (n < 0) n += cycleFrames;
        vlDemoRoom::light(n / framesPerSecond, cycleFrames / framesPerSecond, tr.light, tr.wbU,
                          tr.wbV);
    }
    return tr;
}

namespace {

// The ellipse as the quadratic form q(du, dv) = A du^2 + 2 B du dv + C dv^2,
// q <= 1 inside, with its bounding rows and columns clipped to the frame.
struct Form {
    double A, B, C;
    int u0, u1, v0, v1;
};

template <class E>
Form formOf(const E& e, int width, int height) {
    double c = std::cos(e.angle), s = std::sin(e.angle);
    double ia = 1.0 / (e.a * e.a), ib = 1.0 / (e.b * e.b);
    Form f;
    f.A = c * c * ia + s * s * ib;
    f.B = c * s * (ia - ib);
    f.C = s * s * ia + c * c * ib;
    // Half extents of the rotated ellipse.
    double hu = std::sqrt(e.a * e.a * c * c + e.b * e.b * s * s);
    double hv = std::sqrt(e.a * e.a * s * s + e.b * e.b * c * c);
    f.u0 = std::max(0, static_cast<int>(std::floor(e.cu - hu)) & ~1);
    f.u1 = std::min(width - 1, static_cast<int>(std::ceil(e.cu + hu)) | 1);
    f.v0 = std::max(0, static_cast<int>(std::floor(e.cv - hv)));
    f.v1 = std::min(height - 1, static_cast<int>(std::ceil(e.cv + hv)));
    return f;
}

}  // namespace

namespace {

int contactBit(int p, int q) {
    if (p > q) std::swap(p, q);
    if (p == vlDemoScene::Head)
        return q == vlDemoScene::LeftHand ? vlDemoScene::ContactHeadLeft
                                          : vlDemoScene::ContactHeadRight;
    return vlDemoScene::ContactHands;
}

}  // namespace

void vlDemoScene::drawHair(const Ellipse& e, unsigned char* uyvy, int noiseBase) {
    // Near-black with a cool cast: dark hair that no brightness makes skin.
    const double hy = 34, hu = 136, hv = 122;
    Form f = formOf(e, width_, height_);
    for (int v = f.v0; v <= f.v1; ++v) {
        double dv = v - e.cv;
        for (int u = f.u0; u <= f.u1; ++u) {
            double du = u - e.cu;
            double q = f.A * du * du + 2.0 * f.B * du * dv + f.C * dv * dv;
            if (q > 1.0) continue;
            int i = v * width_ + u;
            int b = 2 * (i - i % 2);
            uyvy[2 * i + 1] =
                addNoise(clampByte(hy + 10.0 * q), noise_[(noiseBase + 2 * i + 1) & kNoiseMask]);
            uyvy[b] = addNoise(clampByte(hu), noise_[(noiseBase + b) & kNoiseMask]);
            uyvy[b + 2] = addNoise(clampByte(hv), noise_[(noiseBase + b + 2) & kNoiseMask]);
        }
    }
}

void vlDemoScene::drawFeature(const double yuv[3], int i, unsigned char* uyvy, int noiseBase) {
    // i is a pair's first pixel; the label stays background, as under hair.
    const int b = 2 * i;
    uyvy[b + 1] = addNoise(clampByte(yuv[0]), noise_[(noiseBase + b + 1) & kNoiseMask]);
    uyvy[b + 3] = addNoise(clampByte(yuv[0]), noise_[(noiseBase + b + 3) & kNoiseMask]);
    uyvy[b] = addNoise(clampByte(yuv[1]), noise_[(noiseBase + b) & kNoiseMask]);
    uyvy[b + 2] = addNoise(clampByte(yuv[2]), noise_[(noiseBase + b + 2) & kNoiseMask]);
}

void vlDemoScene::drawSkin(int part, const Ellipse& e, double turn, unsigned char* uyvy,
                           int noiseBase, int* visible, int* contact) {
    static const FleshShape shape;
    double tint[3];
    for (int r = 0; r < 3; ++r) {
        tint[r] = 0;
        for (int c = 0; c <= r; ++c) tint[r] += shape.chol[r][c] * kPartTint[part][c];
    }
    const double y0 = fleshMean[0] + tint[0];
    const double u0 = fleshMean[1] + tint[1];
    const double v0 = fleshMean[2] + tint[2];
    // Texture moves with the part: one tile spans the part's width.
    const double texScale = kTextureSize / (2.0 * e.a);
    const int texOffset = 17 * part;
    const std::uint8_t label = static_cast<std::uint8_t>(LabelHead + part);
    // Light from the side the head turns to.
    const double light = part == Head ? 12.0 * turn : 0.0;

    const double ca = std::cos(e.angle), sa = std::sin(e.angle);
    Form f = formOf(e, width_, height_);
    for (int v = f.v0; v <= f.v1; ++v) {
        double dv = v - e.cv;
        int ty = (static_cast<int>(std::floor(dv * texScale)) + texOffset) & (kTextureSize - 1);
        // u0 is even and u1 odd, so the loop visits whole pairs. A pair is
        // skin when its centre is inside: luma and chroma then agree on every
        // pixel, as the flesh classifier sees them.
        for (int u = f.u0; u < f.u1; u += 2) {
            const double dc = u + 0.5 - e.cu;
            if (f.A * dc * dc + 2.0 * f.B * dc * dv + f.C * dv * dv > 1.0) continue;
            int i = v * width_ + u;  // the pair's first pixel
            double shade = 0;
            if (part == Head) {
                // The face's features go by whole pairs too, so a feature's
                // chroma never lands on a pixel counted as skin.
                const vlDemoFace::Look look =
                    vlDemoFace::at((ca * dc + sa * dv) / e.a, (ca * dv - sa * dc) / e.b);
                if (look.kind != vlDemoFace::Skin) {
                    const Colour& c = vlDemoFace::colour(look.kind);
                    const double yuv[3] = {c.y, c.u, c.v};
                    drawFeature(yuv, i, uyvy, noiseBase);
                    continue;
                }
                shade = look.lumaShift;
            }
            for (int k = 0; k < 2; ++k) {
                double du = u + k - e.cu;
                double q = std::min(1.0, f.A * du * du + 2.0 * f.B * du * dv + f.C * dv * dv);
                int tx =
                    (static_cast<int>(std::floor(du * texScale)) + texOffset) & (kTextureSize - 1);
                double tex = texture_[ty * kTextureSize + tx] * 0.06;
                // Rounded shape: darker towards the rim.
                double y = y0 - 22.0 * q + light * du / e.a + tex + shade;
                int j = 2 * (i + k) + 1;
                uyvy[j] = addNoise(clampByte(y), noise_[(noiseBase + j) & kNoiseMask]);
                std::uint8_t& old = labels_[i + k];
                if (old != LabelBackground) {
                    --visible[old - LabelHead];
                    *contact |= contactBit(part, old - LabelHead);
                }
                // Parts drawn before lie complete in the labels: a neighbour
                // of theirs means the two touch.
                const int uk = u + k;
                const std::uint8_t near[4] = {
                    uk > 0 ? labels_[i + k - 1] : std::uint8_t(LabelBackground),
                    uk + 1 < width_ ? labels_[i + k + 1] : std::uint8_t(LabelBackground),
                    v > 0 ? labels_[i + k - width_] : std::uint8_t(LabelBackground),
                    v + 1 < height_ ? labels_[i + k + width_] : std::uint8_t(LabelBackground)};
                for (std::uint8_t n : near)
                    if (n != LabelBackground && n != label)
                        *contact |= contactBit(part, n - LabelHead);
                old = label;
                ++visible[part];
            }
            int tx = (static_cast<int>(std::floor((u - e.cu) * texScale)) + texOffset + 31) &
                     (kTextureSize - 1);
            double tex = texture_[ty * kTextureSize + tx] * 0.02;
            int b = 2 * i;
            uyvy[b] = addNoise(clampByte(u0 + tex), noise_[(noiseBase + b) & kNoiseMask]);
            uyvy[b + 2] = addNoise(clampByte(v0 - tex), noise_[(noiseBase + b + 2) & kNoiseMask]);
        }
    }
}

void vlDemoScene::render(long frame, unsigned char* uyvy, vlDemoTruth* truthOut) {
    const int bytes = width_ * height_ * 2;
    // A different stretch of the noise table each frame; a multiple of 4 keeps
    // luma noise on luma bytes.
    std::uint64_t h = static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull;
    const int noiseBase = static_cast<int>((h >> 40) & kNoiseMask) & ~3;

    const unsigned char* bg = background_.data();
    const std::int8_t* nz = noise_;
    int done = 0;
    while (done < bytes) {
        int start = (noiseBase + done) & kNoiseMask;
        int run = std::min(bytes - done, kNoiseMask + 1 - start);
        for (int k = 0; k < run; ++k) {
            int x = bg[done + k] + nz[start + k];
            uyvy[done + k] = static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
        }
        done += run;
    }
    std::memset(labels_.data(), LabelBackground, labels_.size());

    Pose ps = pose(frame);
    int visible[PartCount] = {0, 0, 0};
    int contact = 0;
    if (personShown_) {
        drawHair(ps.hair, uyvy, noiseBase);
        // Nearer parts last: the hands pass in front of the head, the left
        // hand in front of the right.
        drawSkin(Head, ps.part[Head], ps.turn, uyvy, noiseBase, visible, &contact);
        drawSkin(RightHand, ps.part[RightHand], ps.turn, uyvy, noiseBase, visible, &contact);
        drawSkin(LeftHand, ps.part[LeftHand], ps.turn, uyvy, noiseBase, visible, &contact);
    }

    const vlDemoTruth tr = truth(frame);
    if (kind_ == Room) applyLight(tr, uyvy);
    if (truthOut) {
        *truthOut = tr;
        for (int p = 0; p < PartCount; ++p) truthOut->part[p].visiblePixels = visible[p];
        truthOut->contact = contact;
    }
}

void vlDemoScene::applyLight(const vlDemoTruth& tr, unsigned char* uyvy) const {
    // One table per byte kind: the per-pixel work is a look-up.
    unsigned char luma[256], cu[256], cv[256];
    for (int x = 0; x < 256; ++x) {
        luma[x] = vldemo::clampByte(16.0 + tr.light * (x - 16) + 0.5);
        cu[x] = vldemo::clampByte(128.0 + tr.light * (x - 128) + tr.wbU + 0.5);
        cv[x] = vldemo::clampByte(128.0 + tr.light * (x - 128) + tr.wbV + 0.5);
    }
    const int pairs = width_ * height_ / 2;
    for (int k = 0; k < pairs; ++k) {
        unsigned char* q = uyvy + 4 * k;
        q[0] = cu[q[0]];
        q[1] = luma[q[1]];
        q[2] = cv[q[2]];
        q[3] = luma[q[3]];
    }
}
