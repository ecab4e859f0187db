#pragma once
// Painting helpers the demo scenes share: a portable random generator, byte
// clamping, and a painter of flat shapes in units of the source width.
// Internal to the scene's sources.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vldemo {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double gaussian() {
        double u1 = uniform();
        double u2 = uniform();
        if (u1 < 1e-300) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }
};

inline unsigned char clampByte(double x) {
    if (x <= 0.0) return 0;
    if (x >= 255.0) return 255;
    return static_cast<unsigned char>(x);
}

struct Colour {
    double y, u, v;
};

// Paints the background in output pixels; x, y in units of the source width.
struct Painter {
    unsigned char* uyvy;
    int width, height;
    double scale;
    Random* grain;

    void pixel(int u, int v, const Colour& c, double dy) {
        int i = v * width + u;
        unsigned char* pair = uyvy + 2 * (i - i % 2);
        uyvy[2 * i + 1] = clampByte(c.y + dy + grain->uniform(-4.0, 4.0));
        pair[0] = clampByte(c.u);
        pair[2] = clampByte(c.v);
    }
    int column(double x) const { return static_cast<int>(std::ceil(x * scale)); }
    int row(double y) const { return static_cast<int>(std::ceil(y * scale)); }
    void rect(double x0, double y0, double x1, double y1, const Colour& c, double gradient = 0) {
        int u0 = std::max(0, column(x0));
        int u1 = std::min(width - 1, static_cast<int>(std::floor(x1 * scale)));
        int v0 = std::max(0, row(y0));
        int v1 = std::min(height - 1, static_cast<int>(std::floor(y1 * scale)));
        for (int v = v0; v <= v1; ++v)
            for (int u = u0; u <= u1; ++u)
                pixel(u, v, c, gradient * (v - v0) / std::max(1, v1 - v0));
    }
    void ellipse(double cx, double cy, double ax, double ay, const Colour& c, double shade = 0) {
        double cu = cx * scale, cv = cy * scale, au = ax * scale, av = ay * scale;
        int u0 = std::max(0, static_cast<int>(std::ceil(cu - au)));
        int u1 = std::min(width - 1, static_cast<int>(std::floor(cu + au)));
        int v0 = std::max(0, static_cast<int>(std::ceil(cv - av)));
        int v1 = std::min(height - 1, static_cast<int>(std::floor(cv + av)));
        for (int v = v0; v <= v1; ++v)
            for (int u = u0; u <= u1; ++u) {
                double r2 = (u - cu) * (u - cu) / (au * au) + (v - cv) * (v - cv) / (av * av);
                if (r2 <= 1.0) pixel(u, v, c, -shade * r2);
            }
    }
};

// Where the hands are, in units of the source width, at key times of the
// cycle (seconds); the motion eases from one key to the next and a wave of
// the given amplitude rides on top. Left hand first (image right).
struct HandKey {
    double t, lx, ly, rx, ry, wave;
};

}  // namespace vldemo
