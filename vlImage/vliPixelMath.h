#pragma once
// The arithmetic behind vliPixel, inline so that the whole-image loops use
// exactly the same values without a call per pixel (not installed).
//
// Every product of a coefficient with a byte term is taken from a table
// computed at compile time: the same double as the formula computes at run
// time, so sums, single-precision rounding and truncation are bit for bit
// those of the formulas.
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vliPixelMath {

struct Tables {
    double yA[256];                    // 1.164 (Y - 16)
    double vR[256];                    // 1.596 (V - 128)
    double uG[256];                    // 0.392 (U - 128)
    double vG[256];                    // 0.813 (V - 128)
    double uB[256];                    // 2.017 (U - 128)
    double rY[256], gY[256], bY[256];  // 0.2569 R, 0.5042 G, 0.098 B
    double rU[256], gU[256], bU[256];  // -0.1482 R, 0.291 G, 0.4392 B
    double rV[256], gV[256], bV[256];  // 0.4392 R, 0.3678 G, 0.0715 B
};

constexpr Tables makeTables() {
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        t.yA[i] = 1.164 * (i - 16);
        t.vR[i] = 1.596 * (i - 128);
        t.uG[i] = 0.392 * (i - 128);
        t.vG[i] = 0.813 * (i - 128);
        t.uB[i] = 2.017 * (i - 128);
        t.rY[i] = 0.2569 * i;
        t.gY[i] = 0.5042 * i;
        t.bY[i] = 0.098 * i;
        t.rU[i] = -0.1482 * i;
        t.gU[i] = 0.291 * i;
        t.bU[i] = 0.4392 * i;
        t.rV[i] = 0.4392 * i;
        t.gV[i] = 0.3678 * i;
        t.bV[i] = 0.0715 * i;
    }
    return t;
}

inline constexpr Tables kTables = makeTables();

// clamp(x): limited to 0 ... 255 in single precision (NaN to 0), truncated;
// without branches, since video data clamps unpredictably.
inline unsigned char clampByte(float f) {
#if defined(__SSE__)
    __m128 x = _mm_set_ss(f);
    x = _mm_max_ss(x, _mm_setzero_ps());  // NaN gives the second operand, 0
    x = _mm_min_ss(x, _mm_set_ss(255.0f));
    return static_cast<unsigned char>(_mm_cvttss_si32(x));
#else
    f = f > 0.0f ? f : 0.0f;
    f = f < 255.0f ? f : 255.0f;
    return static_cast<unsigned char>(f);
#endif
}

struct Sums {
    float r, g, b;
};

// The three BT.601 sums, each rounded to single precision:
// R = 1.164 (Y-16) + 1.596 (V-128)
// G = 1.164 (Y-16) - 0.392 (U-128) - 0.813 (V-128)
// B = 1.164 (Y-16) + 2.017 (U-128)
inline Sums yuvSums(int y, int u, int v) {
    const Tables& t = kTables;
    const double a = t.yA[y];
    Sums c;
    c.r = static_cast<float>(a + t.vR[v]);
    c.g = static_cast<float>(a - t.uG[u] - t.vG[v]);
    c.b = static_cast<float>(a + t.uB[u]);
    return c;
}

inline void yuvToRgb(int y, int u, int v, unsigned char& r, unsigned char& g, unsigned char& b) {
    const Sums c = yuvSums(y, u, v);
    r = clampByte(c.r);
    g = clampByte(c.g);
    b = clampByte(c.b);
}

// Scale after the sum, then offset: x = 0 gives the offset itself.
inline void yuvToRgb2(int y, int u, int v, float scale, float offset, unsigned char& r,
                      unsigned char& g, unsigned char& b) {
    const Sums c = yuvSums(y, u, v);
    r = clampByte(scale * c.r + offset);
    g = clampByte(scale * c.g + offset);
    b = clampByte(scale * c.b + offset);
}

// Y = 0.2569 R + 0.5042 G + 0.098 B + 16
inline unsigned char rgbToY(int r, int g, int b) {
    const Tables& t = kTables;
    return clampByte(static_cast<float>(t.rY[r] + t.gY[g] + t.bY[b] + 16));
}

// U = -0.1482 R - 0.291 G + 0.4392 B + 128
// V = 0.4392 R - 0.3678 G - 0.0715 B + 128
inline void rgbToYuv(int r, int g, int b, unsigned char& y, unsigned char& u, unsigned char& v) {
    const Tables& t = kTables;
    y = rgbToY(r, g, b);
    u = clampByte(static_cast<float>(t.rU[r] - t.gU[g] + t.bU[b] + 128));
    v = clampByte(static_cast<float>(t.rV[r] - t.gV[g] - t.bV[b] + 128));
}

}  // namespace vliPixelMath
