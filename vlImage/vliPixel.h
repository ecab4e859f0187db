#pragma once
// Per-pixel colour conversions (BT.601, studio-swing luma). Every formula is
// evaluated in double precision on the byte values, rounded to single
// precision, clamped to 0 ... 255 and truncated toward zero.

class vliPixel {
  public:
    // Contrast scale and brightness offset of yuvToRgb2: 0.9 x + 30.
    static float compress;
    static float offset;

    static void yuvToRgb(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                         unsigned char& g, unsigned char& b);
    // As yuvToRgb, each channel then mapped to compress * x + offset: a
    // flatter, brighter picture.
    static void yuvToRgb2(unsigned char y, unsigned char u, unsigned char v, unsigned char& r,
                          unsigned char& g, unsigned char& b);
    static void rgbToYuv(unsigned char r, unsigned char g, unsigned char b, unsigned char& y,
                         unsigned char& u, unsigned char& v);
    // Two horizontally adjacent RGB pixels to one UYVY pair: full-range luma
    // (no offset of 16) and chroma summed over the pair.
    static void rgb2ToUyvy(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                           unsigned char g2, unsigned char b2, unsigned char& u, unsigned char& y1,
                           unsigned char& v, unsigned char& y2);

    // clamp(x): rounded to single precision, limited to 0 ... 255, truncated.
    static unsigned char clamp(double x) {
        float f = static_cast<float>(x);
        // Written as selects so they compile without branches (video data
        // clamps unpredictably); NaN goes to 0.
        f = f > 0.0f ? f : 0.0f;
        f = f < 255.0f ? f : 255.0f;
        return static_cast<unsigned char>(f);
    }
};
