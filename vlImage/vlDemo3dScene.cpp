#include "vlImage/vlDemo3dScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

constexpr double kBaseline = 0.3;
constexpr double kToeIn = 2.5;  // degrees per camera: the axes meet about 3.4 m out
constexpr double kHfov = 60.0;
constexpr double kWallZ = 3.2;   // world z of the wall behind the person
constexpr double kFloorY = 1.1;  // world y of the floor (the cameras are 1.1 m up)

// Every non-skin colour keeps at least this squared chroma distance from the
// flesh model, as in the flat demo scene.
constexpr double kBackgroundMinDistance2 = 24.0;

constexpr int kNoiseBits = 18;
constexpr int kNoiseMask = (1 << kNoiseBits) - 1;

std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [0, 1) from a key: the same on every platform.
double unit(std::uint64_t key) { return (mix64(key * 0x9E3779B97F4A7C15ull + 1) >> 11) * 0x1p-53; }

unsigned char clampByte(double x) {
    if (x <= 0.0) return 0;
    if (x >= 255.0) return 255;
    return static_cast<unsigned char>(x);
}

unsigned char addNoise(unsigned char base, std::int8_t noise) {
    const int x = base + noise;
    return static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
}

// Sensor noise, luma (odd bytes) sd about 3, chroma sd about 2; one table for
// every view.
const std::int8_t* noiseTable() {
    static const std::vector<std::int8_t> table = [] {
        std::vector<std::int8_t> t(static_cast<size_t>(kNoiseMask) + 1);
        for (size_t i = 0; i < t.size(); ++i) {
            // A sum of four uniforms (variance 1/3) is near enough to Gaussian.
            double s = 0;
            for (int k = 0; k < 4; ++k) s += unit(0x3d000000ull + 4 * i + k) - 0.5;
            const double sd = (i & 1) ? 3.0 : 2.0;
            t[i] = static_cast<std::int8_t>(
                std::lround(std::clamp(s * sd * std::sqrt(3.0), -12.0, 12.0)));
        }
        return t;
    }();
    return table.data();
}

void rotY(double a, double m[9]) {
    const double c = std::cos(a), s = std::sin(a);
    const double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::memcpy(m, r, sizeof r);
}

void multiply(const double a[9], const double b[9], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[3 * i + k] * b[3 * k + j];
            r[3 * i + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

void transpose(const double a[9], double out[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * j + i] = a[3 * i + j];
}

void apply(const double m[9], const double x[3], double out[3]) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * x[0] + m[3 * i + 1] * x[1] + m[3 * i + 2] * x[2];
    std::memcpy(out, r, sizeof r);
}

vlDemo3dRig makeRig() {
    vlDemo3dRig rig{};
    rig.baseline = kBaseline;
    rig.toeInDegrees = kToeIn;
    rig.hfovDegrees = kHfov;
    rig.beta = 2.0 * std::tan(0.5 * kHfov * kDeg);
    // A camera turned by angle g about y looks along (sin g, 0, cos g); its
    // world-to-camera rotation is the transpose of that turn. The left camera
    // turns right (towards +x), the right one left.
    for (int cam = 0; cam < 2; ++cam) {
        const double g = (cam == 0 ? 1 : -1) * kToeIn * kDeg;
        double turn[9];
        rotY(g, turn);
        transpose(turn, rig.cameraRotation[cam]);
        rig.cameraCentre[cam][0] = (cam == 0 ? -0.5 : 0.5) * kBaseline;
        rig.cameraCentre[cam][1] = 0;
        rig.cameraCentre[cam][2] = 0;
    }
    // X_R = R_R (R_L' X_L + C_L - C_R) = R X_L + T.
    double leftToWorld[9];
    transpose(rig.cameraRotation[0], leftToWorld);
    multiply(rig.cameraRotation[1], leftToWorld, rig.R);
    const double d[3] = {rig.cameraCentre[0][0] - rig.cameraCentre[1][0],
                         rig.cameraCentre[0][1] - rig.cameraCentre[1][1],
                         rig.cameraCentre[0][2] - rig.cameraCentre[1][2]};
    apply(rig.cameraRotation[1], d, rig.T);
    return rig;
}

// Colours of the room: any chroma a camera sees, never near skin.
struct Yuv {
    double y, u, v;
};

Yuv roomColour(std::uint64_t key, double ylo, double yhi) {
    for (std::uint64_t k = 0;; ++k) {
        const Yuv c{ylo + (yhi - ylo) * unit(key * 131 + 3 * k),
                    70 + 120 * unit(key * 131 + 3 * k + 1), 70 + 120 * unit(key * 131 + 3 * k + 2)};
        if (vlDemoScene::fleshChromaDistance2(c.u, c.v) >= kBackgroundMinDistance2) return c;
    }
}

double wave(double t, double period, double phase = 0) {
    return std::sin(2.0 * kPi * t / period + phase);
}

}  // namespace

// One ellipsoid of the scene: centre, orientation (columns are the axes in
// the world frame), semi-axes, colour and label.
struct vlDemo3dScene::Body {
    double centre[3];
    double axes[9];
    double semi[3];
    Yuv colour;
    std::uint8_t label;  // vlDemoScene::Label*
    int part;            // 0..2 for skin parts, else -1
    double depthBias;    // added to the depth in the depth test
};

namespace {

void bodyAxes(double yaw, double roll, double axes[9]) {
    double y[9];
    rotY(yaw, y);
    const double c = std::cos(roll), s = std::sin(roll);
    const double z[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    multiply(y, z, axes);
}

}  // namespace

const vlDemo3dRig& vlDemo3dScene::rig() {
    static const vlDemo3dRig r = makeRig();
    return r;
}

namespace {

struct Pose {
    double centre[5][3];  // head, left hand, right hand, hair, torso
    double yaw[5], roll[5];
};

const double kSemi[5][3] = {
    {0.085, 0.11, 0.095},  // head
    {0.045, 0.06, 0.025},  // left hand: a flat palm towards the cameras
    {0.045, 0.06, 0.025},  // right hand
    {0.095, 0.115, 0.1},   // hair
    {0.2, 0.32, 0.12},     // torso
};

Pose poseOf(long frame) {
    long n = frame % vlDemo3dScene::cycleFrames;
    if (n < 0) n += vlDemo3dScene::cycleFrames;
    const double t = n / vlDemo3dScene::framesPerSecond;
    // Periods divide the 20 s cycle, so the loop is seamless.
    Pose p{};
    const double hx = 0.04 * wave(t, 10.0);
    const double hy = -0.05 + 0.015 * wave(t, 4.0);
    const double hz = 1.75 + 0.08 * wave(t, 20.0);
    const double headYaw = 0.35 * wave(t, 10.0);
    const double h[3] = {hx, hy, hz};
    std::memcpy(p.centre[0], h, sizeof h);
    p.yaw[0] = headYaw;
    p.roll[0] = 0.08 * wave(t, 5.0);
    // The hair shows above the face and behind it (see the depth bias in
    // render).
    const double hair[3] = {hx - 0.02 * std::sin(headYaw), hy - 0.025, hz + 0.035};
    std::memcpy(p.centre[3], hair, sizeof hair);
    p.yaw[3] = headYaw;
    p.roll[3] = p.roll[0];
    // The person's left hand is on the image's right (+x). The hands wave
    // sideways and up and down and reach towards the cameras and back.
    const double w1 = 2.0 * kPi * t / 2.5;
    const double lh[3] = {0.33 + 0.06 * std::sin(w1), 0.11 + 0.05 * std::sin(2.0 * w1),
                          1.55 + 0.2 * wave(t, 5.0)};
    const double rh[3] = {-0.33 + 0.06 * std::sin(w1 + 2.0), 0.10 + 0.05 * std::sin(2.0 * w1 + 1.0),
                          1.55 + 0.2 * wave(t, 4.0, 1.0)};
    std::memcpy(p.centre[1], lh, sizeof lh);
    std::memcpy(p.centre[2], rh, sizeof rh);
    p.roll[1] = 0.35 * wave(t, 10.0 / 3.0);
    p.roll[2] = -0.35 * wave(t, 10.0 / 3.0, 1.0);
    const double torso[3] = {0.5 * hx, 0.42, 1.85};
    std::memcpy(p.centre[4], torso, sizeof torso);
    return p;
}

}  // namespace

vlDemo3dTruth vlDemo3dScene::truth(long frame) {
    const vlDemo3dRig& r = rig();
    const Pose p = poseOf(frame);
    vlDemo3dTruth t;
    t.frame = frame;
    for (int k = 0; k < PartCount; ++k) {
        std::memcpy(t.world[k], p.centre[k], sizeof t.world[k]);
        toCamera(Left, p.centre[k], t.left[k]);
        // S = A diag(s^2 / 4) A' in the world, then Rl S Rl' in the left frame.
        double axes[9], scaled[9], s[9], rs[9], rlt[9];
        bodyAxes(p.yaw[k], p.roll[k], axes);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                scaled[3 * i + j] = axes[3 * i + j] * kSemi[k][j] * kSemi[k][j] / 4.0;
        double at[9];
        transpose(axes, at);
        multiply(scaled, at, s);
        multiply(r.cameraRotation[Left], s, rs);
        transpose(r.cameraRotation[Left], rlt);
        multiply(rs, rlt, t.leftCovariance[k]);
    }
    return t;
}

void vlDemo3dScene::toCamera(int camera, const double world[3], double out[3]) {
    const vlDemo3dRig& r = rig();
    const double d[3] = {world[0] - r.cameraCentre[camera][0], world[1] - r.cameraCentre[camera][1],
                         world[2] - r.cameraCentre[camera][2]};
    apply(r.cameraRotation[camera], d, out);
}

void vlDemo3dScene::project(int camera, const double world[3], double& u, double& v) {
    double c[3];
    toCamera(camera, world, c);
    const double f = 1.0 / rig().beta;
    u = f * c[0] / c[2];
    v = f * c[1] / c[2];
}

vlDemoTruth vlDemo3dScene::pictureTruth(long frame) const {
    const vlDemo3dRig& r = rig();
    const vlDemo3dTruth t = truth(frame);
    const double f = 1.0 / r.beta;
    // Left-frame covariance to this camera's frame: C = Rc Rl' S Rl Rc'.
    double leftToCam[9], rlt[9];
    transpose(r.cameraRotation[Left], rlt);
    multiply(r.cameraRotation[camera_], rlt, leftToCam);
    double camToLeft[9];
    transpose(leftToCam, camToLeft);
    vlDemoTruth out;
    out.frame = frame;
    for (int k = 0; k < PartCount; ++k) {
        double x[3];
        toCamera(camera_, t.world[k], x);
        double cs[9], c[9];
        multiply(leftToCam, t.leftCovariance[k], cs);
        multiply(cs, camToLeft, c);
        // J = f / Z [[1, 0, -X/Z], [0, 1, -Y/Z]]
        const double a[3] = {f / x[2], 0, -f * x[0] / (x[2] * x[2])};
        const double b[3] = {0, f / x[2], -f * x[1] / (x[2] * x[2])};
        double ca[3], cb[3];
        apply(c, a, ca);
        apply(c, b, cb);
        vlDemoPart& part = out.part[k];
        part.u = f * x[0] / x[2];
        part.v = f * x[1] / x[2];
        part.suu = a[0] * ca[0] + a[1] * ca[1] + a[2] * ca[2];
        part.svv = b[0] * cb[0] + b[1] * cb[1] + b[2] * cb[2];
        part.suv = a[0] * cb[0] + a[1] * cb[1] + a[2] * cb[2];
        part.visiblePixels = -1;
    }
    return out;
}

vlDemo3dScene::vlDemo3dScene(int camera, int sourceWidth, int sourceHeight, int zoom)
    : camera_(camera == Right ? Right : Left), zoom_(zoom < 1 ? 1 : zoom) {
    width_ = std::max(0, (sourceWidth / zoom_) & ~1);
    height_ = std::max(0, sourceHeight / zoom_);
    focalPixels_ = width_ / rig().beta;
    background_.assign(static_cast<size_t>(width_) * height_ * 2, 0);
    depth_.assign(static_cast<size_t>(width_) * height_, 0.0f);
    labels_.assign(static_cast<size_t>(width_) * height_, vlDemoScene::LabelBackground);
    buildBackground();
}

void vlDemo3dScene::buildBackground() {
    const vlDemo3dRig& r = rig();
    const double* rc = r.cameraRotation[camera_];
    const double* c = r.cameraCentre[camera_];
    const int cu = width_ / 2, cv = height_ / 2;
    const Yuv floor{88, 150, 118};
    for (int v = 0; v < height_; ++v)
        for (int u = 0; u < width_; ++u) {
            // The ray in the world: Rc' (x, y, 1).
            const double d[3] = {(u - cu) / focalPixels_, (v - cv) / focalPixels_, 1.0};
            double dw[3];
            for (int i = 0; i < 3; ++i) dw[i] = rc[i] * d[0] + rc[3 + i] * d[1] + rc[6 + i] * d[2];
            double tWall = (kWallZ - c[2]) / dw[2];
            double tFloor = dw[1] > 0 ? (kFloorY - c[1]) / dw[1] : -1;
            Yuv col;
            if (tFloor > 0 && tFloor < tWall) {
                const double x = c[0] + tFloor * dw[0], z = c[2] + tFloor * dw[2];
                // Floor boards.
                const long board = static_cast<long>(std::floor(x / 0.18));
                col = floor;
                col.y += 18.0 * unit(0xf100 + static_cast<std::uint64_t>(board + 1000)) - 9.0 -
                         8.0 * (z - 1.0);
            } else {
                const double x = c[0] + tWall * dw[0], y = c[1] + tWall * dw[1];
                // Wall panels of assorted colours, like posters and shelves.
                const long ix = static_cast<long>(std::floor((x + 10.0) / 0.35));
                const long iy = static_cast<long>(std::floor((y + 10.0) / 0.28));
                const std::uint64_t key = static_cast<std::uint64_t>(ix * 977 + iy);
                col = unit(key) < 0.45 ? Yuv{150, 142, 116} : roomColour(key, 40, 210);
                // Thin dark frames between panels.
                const double fx = (x + 10.0) / 0.35 - ix, fy = (y + 10.0) / 0.28 - iy;
                if (fx < 0.03 || fy < 0.04) col = Yuv{60, 150, 110};
            }
            const int i = v * width_ + u;
            const double grain = 8.0 * unit(0xb9000000ull + static_cast<std::uint64_t>(i)) - 4.0;
            background_[2 * i + 1] = clampByte(col.y + grain);
            if ((u & 1) == 0) {
                background_[2 * i] = clampByte(col.u);
                background_[2 * i + 2] = clampByte(col.v);
            }
        }
}

void vlDemo3dScene::drawBody(const Body& body, unsigned char* uyvy, int noiseBase, int* visible) {
    const vlDemo3dRig& r = rig();
    const double* rc = r.cameraRotation[camera_];
    const std::int8_t* noise = noiseTable();
    // The ray x_cam = t (x, y, 1) in the body's unit-sphere frame:
    // p = o + t M (x, y, 1), M = diag(1/s) A' Rc', o = diag(1/s) A' (C - c).
    double m[9], o[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row i of A' is column i of A; column j of Rc' is row j of Rc.
            double s = 0;
            for (int k = 0; k < 3; ++k) s += body.axes[3 * k + i] * rc[3 * j + k];
            m[3 * i + j] = s / body.semi[i];
        }
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += body.axes[3 * k + i] * (r.cameraCentre[camera_][k] - body.centre[k]);
        o[i] = s / body.semi[i];
    }
    // Bounding box from the bounding sphere.
    double cc[3];
    toCamera(camera_, body.centre, cc);
    const double radius = std::max({body.semi[0], body.semi[1], body.semi[2]});
    if (cc[2] - radius < 0.05) return;
    const int cu = width_ / 2, cv = height_ / 2;
    const double pu = cu + focalPixels_ * cc[0] / cc[2], pv = cv + focalPixels_ * cc[1] / cc[2];
    const double pr = focalPixels_ * radius / (cc[2] - radius) + 2.0;
    const int u0 = std::max(0, static_cast<int>(std::floor(pu - pr)) & ~1);
    const int u1 = std::min(width_ - 2, static_cast<int>(std::ceil(pu + pr)));
    const int v0 = std::max(0, static_cast<int>(std::floor(pv - pr)));
    const int v1 = std::min(height_ - 1, static_cast<int>(std::ceil(pv + pr)));
    const double oo = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - 1.0;
    const bool skin = body.part >= 0;
    for (int v = v0; v <= v1; ++v) {
        const double y = (v - cv) / focalPixels_;
        // A pair of pixels shares its chroma: cast one ray through the
        // pair's centre so luma and chroma agree on both pixels.
        for (int u = u0; u <= u1; u += 2) {
            const double x = (u + 0.5 - cu) / focalPixels_;
            const double d[3] = {m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5],
                                 m[6] * x + m[7] * y + m[8]};
            const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
            const double disc = b * b - a * oo;
            if (disc < 0) continue;
            const double t = (-b - std::sqrt(disc)) / a;
            const int i = v * width_ + u;
            if (t <= 0 || t + body.depthBias >= depth_[i]) continue;
            // Darker towards the rim: 1 - cos^2 of the angle between the
            // surface normal and the ray, in the unit-sphere frame.
            const double n[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
            const double cosv = -(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / std::sqrt(a);
            const double rim = 1.0 - std::min(1.0, cosv * cosv);
            const double luma = body.colour.y - (skin ? 22.0 : 12.0) * rim;
            for (int k = 0; k < 2; ++k) {
                const int j = 2 * (i + k) + 1;
                uyvy[j] = addNoise(clampByte(luma), noise[(noiseBase + j) & kNoiseMask]);
                depth_[i + k] = static_cast<float>(t + body.depthBias);
                std::uint8_t& old = labels_[i + k];
                if (old != vlDemoScene::LabelBackground) --visible[old - vlDemoScene::LabelHead];
                old = body.label;
                if (skin) ++visible[body.part];
            }
            const int b0 = 2 * i;
            uyvy[b0] = addNoise(clampByte(body.colour.u), noise[(noiseBase + b0) & kNoiseMask]);
            uyvy[b0 + 2] =
                addNoise(clampByte(body.colour.v), noise[(noiseBase + b0 + 2) & kNoiseMask]);
        }
    }
}

void vlDemo3dScene::render(long frame, unsigned char* uyvy, vlDemoTruth* truthOut) {
    const int pixels = width_ * height_;
    const int bytes = pixels * 2;
    const std::int8_t* noise = noiseTable();
    // A different stretch of the noise table each frame and camera; a
    // multiple of 4 keeps luma noise on luma bytes.
    const std::uint64_t h = mix64(static_cast<std::uint64_t>(frame) * 2 + camera_);
    const int noiseBase = static_cast<int>(h & kNoiseMask) & ~3;
    for (int k = 0; k < bytes; ++k) {
        const int x = background_[k] + noise[(noiseBase + k) & kNoiseMask];
        uyvy[k] = static_cast<unsigned char>(x < 0 ? 0 : (x > 255 ? 255 : x));
    }
    std::fill(depth_.begin(), depth_.end(), std::numeric_limits<float>::infinity());
    std::fill(labels_.begin(), labels_.end(), vlDemoScene::LabelBackground);

    const Pose p = poseOf(frame);
    const double* fm = vlDemoScene::fleshMean;
    // Each part a shade of its own; the hair near-black with a cool cast and
    // the shirt the flat demo's green: no brightness makes either skin.
    const Yuv colours[5] = {{fm[0] + 6, fm[1], fm[2]},
                            {fm[0] - 4, fm[1] + 1, fm[2] - 1},
                            {fm[0] - 2, fm[1] - 1, fm[2] + 1},
                            {34, 136, 122},
                            {62, 158, 112}};
    int visible[PartCount] = {0, 0, 0};
    // Torso, hair, head, right hand, left hand; the depth test decides what
    // hides what.
    const int order[5] = {4, 3, 0, 2, 1};
    for (int k : order) {
        Body b;
        std::memcpy(b.centre, p.centre[k], sizeof b.centre);
        bodyAxes(p.yaw[k], p.roll[k], b.axes);
        std::memcpy(b.semi, kSemi[k], sizeof b.semi);
        b.colour = colours[k];
        b.part = k < PartCount ? k : -1;
        // Hair lies over the scalp, never over the face: it loses the depth
        // test against the head wherever both are seen.
        b.depthBias = k == 3 ? 0.2 : 0.0;
        b.label = static_cast<std::uint8_t>(k < PartCount ? vlDemoScene::LabelHead + k
                                                          : int(vlDemoScene::LabelBackground));
        drawBody(b, uyvy, noiseBase, visible);
    }

    if (truthOut) {
        const vlDemoTruth pic = pictureTruth(frame);
        const double w = width_;
        truthOut->frame = frame;
        for (int k = 0; k < PartCount; ++k) {
            vlDemoPart& part = truthOut->part[k];
            part.u = pic.part[k].u * w + width_ / 2;
            part.v = pic.part[k].v * w + height_ / 2;
            part.suu = pic.part[k].suu * w * w;
            part.svv = pic.part[k].svv * w * w;
            part.suv = pic.part[k].suv * w * w;
            part.visiblePixels = visible[k];
        }
    }
}
