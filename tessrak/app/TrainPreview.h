#pragma once
// The picture tltrain shows a user of what they trained: the frame, every
// pixel the fitted model takes for skin tinted magenta, and the box drawn
// on its own edge in green.
#include <string>

#include "vlImage/vliRGBImage.h"

class FleshFit;
class vliYUVImageRef;

class TrainPreview {
  public:
    TrainPreview() : picture(0, 0) {}

    // Paints frame with the model of fit and the box (x, y, w, h).
    void paint(const vliYUVImageRef& frame, const FleshFit& fit, int x, int y, int w, int h);
    // Writes the painted picture as PNG; 0 on success, 1 with `why` filled.
    int write(const char* path, std::string& why) const;

    vliRGBImage picture;
};
