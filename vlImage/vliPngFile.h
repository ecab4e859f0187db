#pragma once
// PNG files of RGB records, through FFmpeg's own PNG coder (the capture
// already links it). Pictures for people to look at: what a box trained,
// what the tracker saw; not part of the frame loop.
#include <string>

class vliRGBImage;
class vliRGBImageRef;

class vliPngFile {
  public:
    // Writes image as an 8-bit RGB PNG. 0 on success; 1 with `why` filled
    // (the path and the reason) when it cannot be encoded or written, and
    // then no file is left at path that was not there before.
    static int write(const char* path, const vliRGBImageRef& image, std::string& why);
    // Reads an 8-bit RGB or RGBA PNG into image (re-sized to it). 0 on
    // success; 1 with `why` filled otherwise, image unchanged.
    static int read(const char* path, vliRGBImage& image, std::string& why);
};
