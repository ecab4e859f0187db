#pragma once
// Clipped drawing shared by the RGB and YUV records (not installed). Each
// primitive hands the index of every pixel it writes to put(int); the record
// decides what writing a pixel means. Pixels outside the image are skipped,
// never wrapped, and far-off or non-finite coordinates are safe: spans are
// clipped before iterating and walks stop once they can no longer reach the
// image.
#include <algorithm>
#include <cmath>

#include "vlImage/vliImageRef.h"

namespace vliDraw {

// trunc(x) as a 64-bit integer; values far beyond any image are pinned so the
// conversion is always defined. False for NaN.
inline bool truncate(double x, long long& out) {
    constexpr double kFar = 1e15;
    if (std::isnan(x)) return false;
    out = static_cast<long long>(std::max(-kFar, std::min(kFar, x)));
    return true;
}

// Pixels trunc(a) ... trunc(b) of row trunc(row).
template <class Put>
void rowSpan(const vliImageRef& im, double row, double a, double b, Put put) {
    long long r, u0, u1;
    if (im.width <= 0 || !truncate(row, r) || !truncate(a, u0) || !truncate(b, u1)) return;
    const long long first = static_cast<long long>(im.width) * r;
    if (r < 0 || first >= im.pixelCount) return;
    // A last row shorter than width (pixelCount not a multiple of it) is clipped too.
    const long long last = std::min<long long>(im.width, im.pixelCount - first) - 1;
    for (long long u = std::max(u0, 0LL); u <= std::min(u1, last); ++u)
        put(static_cast<int>(first + u));
}

// Pixels trunc(a) ... trunc(b) of column trunc(col).
template <class Put>
void columnSpan(const vliImageRef& im, double col, double a, double b, Put put) {
    long long c, v0, v1;
    if (im.width <= 0 || !truncate(col, c) || !truncate(a, v0) || !truncate(b, v1)) return;
    if (c < 0 || c >= im.width || c >= im.pixelCount) return;
    const long long lastRow = (im.pixelCount - 1 - c) / im.width;
    for (long long v = std::max(v0, 0LL); v <= std::min(v1, lastRow); ++v)
        put(static_cast<int>(v * im.width + c));
}

// Filled ellipse c11 du^2 + 2 c12 du dv + c22 dv^2 <= d around (um, vm), by
// vertical spans from the centre column outwards. False (nothing drawn) when
// the form is not positive definite.
template <class Put>
bool blob(const vliImageRef& im, double um, double vm, double c11, double c22, double c12, double d,
          Put put) {
    const double determ = c11 * c22 - c12 * c12;
    if (determ <= 0) return false;
    if (im.width <= 0 || std::isnan(um) || std::isnan(vm)) return true;
    const double w = im.width;
    double du = 0.0;
    // Columns that lie wholly beside the image draw nothing: start where the
    // nearer of the two mirrored columns can first reach it.
    if (um - w >= 1.0) du = std::floor(um - w);
    if (-1.0 - um >= 1.0) du = std::floor(-1.0 - um);
    double discrim = c22 * d - du * du * determ;
    while (discrim >= 0) {
        const double s = -c12 * du / c22;
        const double t = std::sqrt(discrim) / c22;
        columnSpan(im, um + std::trunc(du), vm + std::trunc(s - t), vm + std::trunc(s + t), put);
        if (du != 0)
            columnSpan(im, um - std::trunc(du), vm + std::trunc(-s - t), vm + std::trunc(t - s),
                       put);
        // Both columns now move away from the image.
        if (um + du >= w && um - du <= -1.0) break;
        if (du + 1.0 == du) break;
        du = du + 1.0;
        discrim = c22 * d - du * du * determ;
    }
    return true;
}

// True while a walk along one axis (position x, step dx, inside when
// trunc(x) is in [0, n)) can still reach the inside.
inline bool canReach(float x, float dx, float n) {
    if (x > -1.0f && x < n) return true;
    if (x + dx == x) return false;  // no progress (also NaN)
    return (x <= -1.0f && dx > 0) || (x >= n && dx < 0);
}

template <class Put>
void line(const vliImageRef& im, float u0, float u1, float v0, float v1, Put put) {
    if (im.width <= 0 || im.pixelCount <= 0) return;
    const float w = static_cast<float>(im.width);
    const float rows = static_cast<float>((im.pixelCount + (im.width - 1LL)) / im.width);
    const float L = std::max(std::fabs(u1 - u0), std::fabs(v1 - v0));
    if (!(L > 1)) return;
    float u = u0 + 0.5f;
    float v = v0 + 0.5f;
    const float du = (u1 - u0) / L;
    const float dv = (v1 - v0) / L;
    long long i = 1;
    do {
        if (!canReach(u, du, w) || !canReach(v, dv, rows)) break;
        if (u > -1.0f && u < w && v > -1.0f && v < rows) {
            const long long k = static_cast<long long>(v) * im.width + static_cast<long long>(u);
            if (k < im.pixelCount) put(static_cast<int>(k));
        }
        u += du;
        v += dv;
        i += 1;
    } while (i < L);
}

}  // namespace vliDraw
