#pragma once
// A view of YUV 4:2:2 pixels in UYVY order: the four bytes U, Y(2k), V,
// Y(2k+1) hold the horizontally adjacent pixels 2k and 2k+1, which share one
// U and one V. The store must hold whole pairs (2 * pixelCount bytes rounded
// up to a multiple of 4).
#include "vlImage/vliImageRef.h"
#include "vlImage/vliYUVPixel.h"

class vliYUVImageRef : public vliImageRef {
  public:
    // Scale and offset of the display conversion _toabgr: 0.9 (x + 30).
    static float toas;
    static float toao;

    vliYUVImageRef() = default;
    vliYUVImageRef(int w, int h, unsigned char* pixels = nullptr)
        : vliImageRef(w * h, w, 2, pixels) {}
    // Takes the four fields of a record handed out untyped (the capture).
    explicit vliYUVImageRef(const vliImageRef& src) : vliImageRef(src) {}

    // Reads pairs of RGB pixels (6 bytes) and converts each pair with
    // vliPixel::rgb2ToUyvy; stops at once at end of file.
    std::istream& readRawRGB(std::istream& is) override;
    // Converts each pair with vliPixel::yuvToRgb and writes 6 bytes a pair,
    // then flushes.
    std::ostream& writeRawRGB(std::ostream& os) const override;
    int getType() const override;
    // Every pixel becomes (16, 128, 128).
    void black() override;

    // Byte offsets of pixel i's own luma and of its pair's chroma.
    static int yOffset(int i) { return 2 * i + 1; }
    static int uOffset(int i) { return 2 * (i - i % 2); }
    static int vOffset(int i) { return 2 * (i - i % 2) + 2; }

    unsigned char getY(int i) const { return data[yOffset(i)]; }
    unsigned char getU(int i) const { return data[uOffset(i)]; }
    unsigned char getV(int i) const { return data[vOffset(i)]; }
    vliYUVPixel getPixel(int i) const { return vliYUVPixel(getY(i), getU(i), getV(i)); }
    vliYUVPixel getPixel(int u, int v) const { return getPixel(v * width + u); }
    // Stores the luma of pixel i and overwrites the chroma it shares with the
    // other pixel of its pair.
    void setPixel(int i, const vliYUVPixel& p) {
        data[yOffset(i)] = p.y;
        data[uOffset(i)] = p.u;
        data[vOffset(i)] = p.v;
    }
    void setPixel(int u, int v, const vliYUVPixel& p) { setPixel(v * width + u, p); }

    // Copies every pixel of olay that is not black (16, 128, 128) into this
    // record; olay must have at least pixelCount pixels.
    void overlay(const vliYUVImageRef& olay);
    // Reads each pixel in index order, lets fn change it and writes it back.
    void map(void (*fn)(vliYUVPixel&));

    // Writes the display picture into p, an RGB store (4 bytes a pixel, xbgr)
    // of the same width and height: one colour per 4 x 4 block, taken from
    // the block's top-left pixel and brightened by toas * (x + toao). Byte 0
    // of the converted row is left alone; the other three rows of a block are
    // copies of it. Partial blocks at the right and bottom edges are clipped.
    void _toabgr(unsigned char* p) const;

    // Drawing, as for vliRGBImageRef; writing a pixel also sets the chroma of
    // the other pixel of its pair.
    void drawBlob(double um, double vm, double c11, double c22, double c12,
                  const vliYUVPixel& color, double d);
    void drawHLine(float u0, float u1, float v, const vliYUVPixel& color);
    void drawVLine(float v0, float v1, float u, const vliYUVPixel& color);
    void drawLine(float u0, float u1, float v0, float v1, const vliYUVPixel& color);
};
