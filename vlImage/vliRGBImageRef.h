#pragma once
// A view of packed RGB pixels, four bytes a pixel (vliRGBPixel).
#include "vlImage/vliImageRef.h"
#include "vlImage/vliRGBPixel.h"

class vliRGBImageRef : public vliImageRef {
  public:
    vliRGBImageRef() : vliImageRef(0, 0, 4, nullptr) {}
    // No pixels until a store is attached through data.
    vliRGBImageRef(int w, int h, unsigned char* pixels = nullptr)
        : vliImageRef(w * h, w, 4, pixels) {}
    // Takes the four fields of a record handed out untyped (the capture).
    explicit vliRGBImageRef(const vliImageRef& src) : vliImageRef(src) {}

    // Fills the pixels from a raw RGB file, stopping at once at end of file
    // (the remaining pixels keep their contents); xbgr[0] is left as it was.
    std::istream& readRawRGB(std::istream& is) override;
    // Writes pixelCount triples red, green, blue, then flushes.
    std::ostream& writeRawRGB(std::ostream& os) const override;
    int getType() const override;
    void black() override;

    vliRGBPixel* getPixels() const { return reinterpret_cast<vliRGBPixel*>(data); }
    vliRGBPixel getPixel(int i) const { return getPixels()[i]; }
    vliRGBPixel getPixel(int u, int v) const { return getPixels()[v * width + u]; }
    void setPixel(int i, const vliRGBPixel& c) { getPixels()[i] = c; }
    void setPixel(int u, int v, const vliRGBPixel& c) { getPixels()[v * width + u] = c; }

    // Drawing: every pixel outside the image is skipped, so any coordinates
    // are safe. trunc below is truncation toward zero.
    //
    // Fills the ellipse c11 (u-um)^2 + 2 c12 (u-um)(v-vm) + c22 (v-vm)^2 <= d
    // column by column from the centre outwards. A form that is not positive
    // definite (c11 c22 - c12^2 <= 0) draws nothing and is reported on stderr.
    void drawBlob(double um, double vm, double c11, double c22, double c12,
                  const vliRGBPixel& color, double d);
    // Pixels trunc(min(u0, u1)) ... trunc(max(u0, u1)) of row trunc(v).
    void drawHLine(float u0, float u1, float v, const vliRGBPixel& color);
    // Pixels trunc(min(v0, v1)) ... trunc(max(v0, v1)) of column trunc(u).
    void drawVLine(float v0, float v1, float u, const vliRGBPixel& color);
    // Steps from (u0, v0) towards (u1, v1) one pixel along the longer axis;
    // the last two steps before the end point are not drawn and a line of
    // length 1 or less draws nothing. Note the order: both u, then both v.
    void drawLine(float u0, float u1, float v0, float v1, const vliRGBPixel& color);
    // A plus sign with arms of d pixels.
    void drawCross(float u, float v, const vliRGBPixel& color, int d);
};
