#pragma once
// An RGB record that owns its store. The store only grows: re-sizing to the
// same or a smaller size keeps it and its contents.
#include "vlImage/vliRGBImageRef.h"

class vliRGBImage : public vliRGBImageRef {
  public:
    unsigned char* allocArray = nullptr;

    // Allocates w * h pixels; the bytes are not cleared.
    vliRGBImage(int w, int h);
    vliRGBImage(const vliRGBImage& src);
    vliRGBImage(const vliRGBImageRef& src);
    vliRGBImage& operator=(const vliRGBImage& src);
    ~vliRGBImage();

    // Re-sizes to w x h, allocating a new store only when it must grow.
    void set(int w, int h);
    // Re-sizes like set(w, h) to the source's size and copies its pixels when
    // the source is an RGB record (4 bytes a pixel).
    void set(const vliRGBImageRef& src);
};
