#pragma once
// The base of every image record: a view of pixel memory it does not own.
// Pixels are stored row after row, pixel index i = v * width + u from the
// top-left pixel. Copying a record copies the four fields and shares the
// pixels, which stay valid only as long as their owner keeps them.
#include <iosfwd>

class vliImageRef {
  public:
    // Type codes returned by getType().
    enum { TypeNone = 0, TypeRGB = 1, TypeYUV = 2 };

    int pixelCount = 0;             // width * height
    int width = 0;                  // pixels per row
    int bytesPerPixel = 0;          // 4 RGB, 2 YUV, 0 in an empty base record
    unsigned char* data = nullptr;  // first byte of pixel 0; not owned

    vliImageRef() = default;
    vliImageRef(int pixelCount_, int width_, int bytesPerPixel_, unsigned char* data_)
        : pixelCount(pixelCount_), width(width_), bytesPerPixel(bytesPerPixel_), data(data_) {}

    // Raw RGB file: no header, red, green, blue bytes per pixel in index
    // order. The base record reads and writes nothing.
    virtual std::istream& readRawRGB(std::istream& is);
    virtual std::ostream& writeRawRGB(std::ostream& os) const;
    virtual int getType() const;
    // Sets every byte to 0.
    virtual void black();

    int getPixelCount() const { return pixelCount; }
    int getWidth() const { return width; }
    int getHeight() const { return width > 0 ? pixelCount / width : 0; }
    int getBytesPerPixel() const { return bytesPerPixel; }
    unsigned char* getData() const { return data; }
};
