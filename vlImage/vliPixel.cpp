#include "vlImage/vliPixel.h"

float vliPixel::compress = 0.9f;
float vliPixel::offset = 30.0f;

namespace {

// The three BT.601 sums shared by yuvToRgb and yuvToRgb2, each rounded to
// single precision.
struct Rgb {
    float r, g, b;
};

Rgb yuvSums(unsigned char y, unsigned char u, unsigned char v) {
    const double a = 1.164 * (y - 16);
    Rgb c;
    c.r = static_cast<float>(a + 1.596 * (v - 128));                      // R = 1.164 (Y-16) + 1.596 (V-128)
    c.g = static_cast<float>(a - 0.392 * (u - 128) - 0.813 * (v - 128));  // G = 1.164 (Y-16) - 0.392 (U-128) - 0.813 (V-128)
    c.b = static_cast<float>(a + 2.017 * (u - 128));                      // B = 1.164 (Y-16) + 2.017 (U-128)
    return c;
}

}  // namespace

void vliPixel::yuvToRgb(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                        unsigned char& g, unsigned char& b) {
    const Rgb c = yuvSums(y, u, v);
    r = clamp(c.r);
    g = clamp(c.g);
    b = clamp(c.b);
}

void vliPixel::yuvToRgb2(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                         unsigned char& g, unsigned char& b) {
    const Rgb c = yuvSums(y, u, v);
    // Scale after the sum, then offset: x = 0 gives the offset itself.
    r = clamp(compress * c.r + offset);
    g = clamp(compress * c.g + offset);
    b = clamp(compress * c.b + offset);
}

void vliPixel::rgbToYuv(unsigned char r, unsigned char g, unsigned char b, unsigned char& y,
                        unsigned char& u, unsigned char& v) {
    y = clamp(0.2569 * r + 0.5042 * g + 0.098 * b + 16);     // Y = 0.2569 R + 0.5042 G + 0.098 B + 16
    u = clamp(-0.1482 * r - 0.291 * g + 0.4392 * b + 128);   // U = -0.1482 R - 0.291 G + 0.4392 B + 128
    v = clamp(0.4392 * r - 0.3678 * g - 0.0715 * b + 128);   // V = 0.4392 R - 0.3678 G - 0.0715 B + 128
}

void vliPixel::rgb2ToUyvy(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                          unsigned char g2, unsigned char b2, unsigned char& u, unsigned char& y1,
                          unsigned char& v, unsigned char& y2) {
    // Each step is kept in single precision, as the later steps see it.
    const float l1 = static_cast<float>(0.299 * r1 + 0.587 * g1 + 0.114 * b1);  // Y1, full range
    const float l2 = static_cast<float>(0.299 * r2 + 0.587 * g2 + 0.114 * b2);  // Y2
    const float u1 = static_cast<float>(0.25 * (b1 + 227 - double(l1)));  // U1 = (B1 + 227 - Y1) / 4
    const float u2 = static_cast<float>(0.25 * (b2 + 227 - double(l2)));
    const float v1 = static_cast<float>(0.25 * (r1 + 179 - double(l1)));  // V1 = (R1 + 179 - Y1) / 4
    const float v2 = static_cast<float>(0.25 * (r2 + 179 - double(l2)));
    u = clamp(double(u1) + u2);
    y1 = clamp(l1);
    v = clamp(double(v1) + v2);
    y2 = clamp(l2);
}
