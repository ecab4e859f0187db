#pragma once
// What the demo scenes' tests measure on rendered frames: the flesh
// distance of one pixel of a UYVY frame, and the moments of a set of pixel
// positions.
#include "vlImage/vlDemoScene.h"

namespace tltest {

// Squared Mahalanobis distance of pixel i from the default flesh model.
inline double pixelDistance2(const unsigned char* uyvy, int i) {
    const int p = i - i % 2;
    return vlDemoScene::fleshDistance2(uyvy[2 * i + 1], uyvy[2 * p], uyvy[2 * p + 2]);
}

// Count, mean and covariance of the positions added.
struct Moments {
    double n = 0, su = 0, sv = 0, suu = 0, svv = 0, suv = 0;
    void add(double u, double v) {
        n += 1;
        su += u;
        sv += v;
        suu += u * u;
        svv += v * v;
        suv += u * v;
    }
    double mu() const { return su / n; }
    double mv() const { return sv / n; }
    double cuu() const { return suu / n - mu() * mu(); }
    double cvv() const { return svv / n - mv() * mv(); }
    double cuv() const { return suv / n - mu() * mv(); }
};

}  // namespace tltest
