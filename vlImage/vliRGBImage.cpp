/*
 * Manages the pixel memory behind an RGB record: allocArray carries ownership, and data is pointed
 * at the same bytes. The copying constructors start with a null allocArray and leave allocation
 * and copying to set. Growing replaces the store, so pointers and views taken earlier then dangle.
 */
#include "vlImage/vliRGBImage.h"

#include <cstring>

vliRGBImage::vliRGBImage(int w, int h) : vliRGBImageRef(w, h) {
    allocArray = new unsigned char[static_cast<size_t>(pixelCount) * 4];
    data = allocArray;
}

vliRGBImage::vliRGBImage(const vliRGBImage& src) : vliRGBImageRef() { set(src); }

vliRGBImage::vliRGBImage(const vliRGBImageRef& src) : vliRGBImageRef() { set(src); }

vliRGBImage& vliRGBImage::operator=(const vliRGBImage& src) {
    set(src);
    return *this;
}

vliRGBImage::~vliRGBImage() { delete[] allocArray; }

void vliRGBImage::set(int w, int h) {
    if (allocArray && pixelCount < w * h) {
        delete[] allocArray;
        allocArray = nullptr;
    }
    if (!allocArray) allocArray = new unsigned char[static_cast<size_t>(w) * h * 4];
    pixelCount = w * h;
    width = w;
    bytesPerPixel = 4;
    data = allocArray;
}

void vliRGBImage::set(const vliRGBImageRef& src) {
    // The source may be a view of this very store: keep the old store until
    // the pixels are copied.
    unsigned char* old = nullptr;
    if (allocArray && pixelCount < src.pixelCount) {
        old = allocArray;
        allocArray = nullptr;
    }
    if (!allocArray) allocArray = new unsigned char[static_cast<size_t>(src.pixelCount) * 4];
    // Read before this record's own fields change, since src may be this very object.
    const int srcCount = src.pixelCount;
    const int srcWidth = src.width;
    const int srcBytes = src.bytesPerPixel;
    const unsigned char* srcData = src.data;
    pixelCount = srcCount;
    width = srcWidth;
    bytesPerPixel = 4;
    data = allocArray;
    // A view into the middle of a kept store overlaps the destination, hence memmove; equal
    // pointers mean the pixels are already in place.
    if (srcBytes == 4 && srcData != data && srcCount > 0)
        std::memmove(data, srcData, static_cast<size_t>(srcCount) * 4);
    delete[] old;
}
