#pragma once
// The picture tltrain shows a user of what they trained: the frame, every
// pixel the fitted model takes for skin tinted magenta, the box drawn on its
// own edge in green and the detected face, when there is one, in yellow.
#include <string>

#include "vlImage/vliRGBImage.h"

class FleshFit;
class vliYUVImageRef;

class TrainPreview {
  public:
    TrainPreview() : picture(0, 0) {}

    // Paints frame with the pixels the model of fit takes tinted.
    void paint(const vliYUVImageRef& frame, const FleshFit& fit);
    // Draws the edge of the box (x, y, w, h), clipped to the picture.
    void outline(int x, int y, int w, int h, const vliRGBPixel& colour);
    // Writes the painted picture as PNG; 0 on success, 1 with `why` filled.
    int write(const char* path, std::string& why) const;

    vliRGBImage picture;
};
