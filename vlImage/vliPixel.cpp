/*
 * Converts single pixels or pairs between RGB and YUV. The single-pixel conversions forward to
 * vliPixelMath, so its tables decide their results, while rgb2ToUyvy computes its own sums with a
 * different luma. compress and offset are mutable statics, so changing them alters every later
 * yuvToRgb2 call.
 */
#include "vlImage/vliPixel.h"

#include "vlImage/vliPixelMath.h"

float vliPixel::compress = 0.9f;
float vliPixel::offset = 30.0f;

void vliPixel::yuvToRgb(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                        unsigned char& g, unsigned char& b) {
    vliPixelMath::yuvToRgb(y, u, v, r, g, b);
}

void vliPixel::yuvToRgb2(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                         unsigned char& g, unsigned char& b) {
    // Scaling works on the unclamped sum: with the initial settings a sum of -20 gives 12, whereas
    // clamping first would give 30.
    vliPixelMath::yuvToRgb2(y, u, v, compress, offset, r, g, b);
}

void vliPixel::rgbToYuv(unsigned char r, unsigned char g, unsigned char b, unsigned char& y,
                        unsigned char& u, unsigned char& v) {
    vliPixelMath::rgbToYuv(r, g, b, y, u, v);
}

void vliPixel::rgb2ToUyvy(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                          unsigned char g2, unsigned char b2, unsigned char& u, unsigned char& y1,
                          unsigned char& v, unsigned char& y2) {
    // Y = 0.299 R + 0.587 G + 0.114 B (full range), U = (B + 227 - Y) / 4,
    // V = (R + 179 - Y) / 4; each step kept in single precision, as the
    // later steps see it.
    const float l1 = static_cast<float>(0.299 * r1 + 0.587 * g1 + 0.114 * b1);
    const float l2 = static_cast<float>(0.299 * r2 + 0.587 * g2 + 0.114 * b2);
    const float u1 = static_cast<float>(0.25 * (b1 + 227 - double(l1)));
    const float u2 = static_cast<float>(0.25 * (b2 + 227 - double(l2)));
    const float v1 = static_cast<float>(0.25 * (r1 + 179 - double(l1)));
    const float v2 = static_cast<float>(0.25 * (r2 + 179 - double(l2)));
    // Each pixel adds a quarter of its difference: two greys of 100 give 56.75 + 56.75 = 113.5,
    // stored as 113.
    u = clamp(double(u1) + u2);
    y1 = clamp(l1);
    v = clamp(double(v1) + v2);
    y2 = clamp(l2);
}
