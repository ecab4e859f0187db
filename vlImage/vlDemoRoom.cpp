#include "vlImage/vlDemoRoom.h"

using vldemo::Colour;
using vldemo::HandKey;
using vldemo::kPi;

namespace {

// The hands wave apart, dim light comes and goes, then the hands touch in
// front of the chest, cross over and stay crossed a while, cross back, the
// left hand passes in front of the face and back, and each hand in turn
// leaves the view and returns. Frame 0 shows all three parts apart in full
// light, so a model can be fitted on it.
const HandKey kRoomKeys[] = {
    {0.0, 0.76, 0.40, 0.25, 0.52, 0.04},  {3.5, 0.74, 0.38, 0.26, 0.50, 0.04},
    {5.0, 0.524, 0.57, 0.476, 0.57, 0.0},                                      // touching
    {6.0, 0.522, 0.56, 0.478, 0.57, 0.0}, {7.0, 0.44, 0.55, 0.56, 0.58, 0.0},  // crossing over
    {7.6, 0.36, 0.50, 0.64, 0.52, 0.0},                                        // crossed and apart
    {8.6, 0.36, 0.50, 0.64, 0.52, 0.02},  {9.8, 0.74, 0.42, 0.26, 0.50, 0.0},  // crossed back
    {10.6, 0.64, 0.30, 0.26, 0.52, 0.0},                                       // beside the face
    {11.6, 0.37, 0.31, 0.26, 0.54, 0.0},  // past it on the other side
    {12.0, 0.37, 0.31, 0.26, 0.54, 0.0},  {13.0, 0.74, 0.40, 0.26, 0.52, 0.02},
    {14.0, 1.12, 0.34, 0.27, 0.48, 0.0},  // left hand out at the right edge
    {15.2, 1.12, 0.36, 0.26, 0.50, 0.0},  {16.2, 0.78, 0.40, 0.27, 0.50, 0.03},
    {17.2, 0.76, 0.42, -0.12, 0.66, 0.0},  // right hand out at the left edge, over the fruit
    {18.2, 0.76, 0.42, -0.12, 0.66, 0.0}, {19.3, 0.76, 0.40, 0.25, 0.52, 0.04},
    {20.0, 0.76, 0.40, 0.25, 0.52, 0.04},
};

// Wood: a skin-like brown with a grain that runs along the board.
void paintWood(vldemo::Painter& p, double x0, double y0, double x1, double y1, const Colour& c) {
    const int u0 = std::max(0, p.column(x0));
    const int u1 = std::min(p.width - 1, static_cast<int>(std::floor(x1 * p.scale)));
    const int v0 = std::max(0, p.row(y0));
    const int v1 = std::min(p.height - 1, static_cast<int>(std::floor(y1 * p.scale)));
    for (int v = v0; v <= v1; ++v)
        for (int u = u0; u <= u1; ++u) {
            const double x = u / p.scale, y = v / p.scale;
            p.pixel(u, v, c, 9.0 * std::sin(2.0 * kPi * (90.0 * y + 2.0 * std::sin(7.0 * x))));
        }
}

double ease(double t, double t0, double t1) {
    const double s = std::min(1.0, std::max(0.0, (t - t0) / (t1 - t0)));
    return s * s * (3.0 - 2.0 * s);
}

}  // namespace

void vlDemoRoom::paint(vldemo::Painter& p, double bottom) {
    // Wood close to the default model's mean chroma: the model accepts it.
    const Colour wood{112, 113, 147};
    const Colour darkWood{96, 114, 146};
    for (int row = 0; row < 4; ++row) {
        const double base = 0.14 + row * 0.15;
        paintWood(p, 0.70, base, 0.98, base + 0.02, wood);
    }
    paintWood(p, 0.75, 0.63, 0.99, bottom, darkWood);
    // A table at the lower left with a bowl of fruit: peaches within the
    // model, an orange just outside it, an apple further out.
    paintWood(p, 0.0, 0.68, 0.25, bottom, Colour{104, 112, 150});
    p.ellipse(0.12, 0.675, 0.085, 0.022, Colour{185, 134, 124}, 20);
    p.ellipse(0.075, 0.645, 0.022, 0.022, Colour{160, 110, 150}, 25);
    p.ellipse(0.125, 0.64, 0.024, 0.024, Colour{140, 92, 168}, 25);
    p.ellipse(0.17, 0.648, 0.02, 0.02, Colour{80, 112, 172}, 20);
    p.ellipse(0.10, 0.622, 0.018, 0.018, Colour{150, 109, 152}, 25);
    // A cardboard box on the top shelf at the right.
    p.rect(0.84, 0.21, 0.92, 0.289, Colour{135, 112, 140}, -12);
    // Sun through the window falls on the wall beside the head: a warm
    // slanted patch, brightest at the top, accepted where it is dimmest.
    const int v0 = p.row(0.17), v1 = std::min(p.height - 1, p.row(0.33));
    for (int v = std::max(0, v0); v <= v1; ++v) {
        const double y = v / p.scale;
        const double s = (y - 0.17) / 0.16;
        const int u0 = std::max(0, p.column(0.63 + 0.03 * s));
        const int u1 = std::min(p.width - 1, p.column(0.69 + 0.03 * s));
        for (int u = u0; u <= u1; ++u) p.pixel(u, v, Colour{205.0 - 45.0 * s, 112, 142}, 0);
    }
}

const vldemo::HandKey* vlDemoRoom::handKeys(int& count) {
    count = sizeof(kRoomKeys) / sizeof(kRoomKeys[0]);
    return kRoomKeys;
}

void vlDemoRoom::light(double t, double cycle, double& gain, double& wbU, double& wbV) {
    // 30 % less light over half a second, a second and a half of dim light,
    // back over half a second.
    gain = 1.0 - 0.3 * (ease(t, 1.5, 2.0) - ease(t, 3.5, 4.0));
    // A slow drift towards warm and back to cool over the cycle.
    const double drift = std::sin(2.0 * kPi * t / cycle);
    wbU = -5.0 * drift;
    wbV = 4.0 * drift;
}
