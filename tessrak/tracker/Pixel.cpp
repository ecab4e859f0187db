/*
 * Loads a pixel's colour from the frame and decides by Mahalanobis distance whether it fits the
 * colour class and which blob owns it. Both tests read yuv as it stands, so set() has to run
 * first. Colour is judged before position, and a pixel that passes goes to its nearest blob only
 * if that one is clearly nearer than the second.
 */
#include "tessrak/tracker/Pixel.h"

#include <iostream>

#include "DivozAdor/qmVectorRef.h"
#include "qmStatistics/qmGaussianInvRef.h"
#include "tessrak/tracker/BlobReport.h"
#include "vlImage/vliYUVImageRef.h"

// PixelModels::load() copies both thresholds, so a change reaches its block tests only at the next
// load.
real Pixel::thresh2 = 9.0f;
real Pixel::mutualThresh = 0.8f;

int Pixel::index_tmp = 0;
real Pixel::maha2_tmp = 0;
real Pixel::dist2min0_tmp = 0;
real Pixel::dist2min1_tmp = 0;
int Pixel::imin0_tmp = -1;
int Pixel::imin1_tmp = -1;
real Pixel::fcoord_tmp[2] = {0, 0};

void Pixel::set(const vliYUVImageRef& vim) {
    index_tmp = coords.v * vim.width + coords.u;
    yuv[0] = vim.getY(index_tmp);
    yuv[1] = vim.getU(index_tmp);
    yuv[2] = vim.getV(index_tmp);
}

int Pixel::classify(const qmGaussianInvRef& colorClass) {
    qmVectorRef c;
    c.set(3, yuv);
    maha2_tmp = colorClass.getMahalanobisSquare(c);
    return maha2_tmp < thresh2 ? 1 : 0;
}

int Pixel::classify(const qmGaussianInvRef& colorClass, int n, qmGaussianInvRef* space, real* dist2,
                    int* crash) {
    qmVectorRef c;
    c.set(3, yuv);
    maha2_tmp = colorClass.getMahalanobisSquare(c);
    // Exactly at thresh2 still passes here, unlike the plain colour test.
    if (maha2_tmp > thresh2) {
        whichClass = -1;
        return 0;
    }
    whichClass = 0;
    // Without blobs, space, dist2 and crash are not touched.
    if (n <= 0) return 1;

    fcoord_tmp[0] = coords.u;
    fcoord_tmp[1] = coords.v;
    qmVectorRef p;
    p.set(2, fcoord_tmp);
    // These starting values also stand in for a missing second blob: a lone blob at distance 50
    // gives a ratio of 0.0005 and wins.
    dist2min0_tmp = dist2min1_tmp = 100000;
    imin0_tmp = imin1_tmp = -1;
    for (int k = 0; k < n; ++k) {
        dist2[k] = space[k].getMahalanobisSquare(p);
        // Strict comparisons: ties keep the earlier blob.
        if (dist2[k] < dist2min0_tmp) {
            // The old nearest moves down to second before it is overwritten.
            dist2min1_tmp = dist2min0_tmp;
            imin1_tmp = imin0_tmp;
            dist2min0_tmp = dist2[k];
            imin0_tmp = k;
        } else if (dist2[k] < dist2min1_tmp) {
            dist2min1_tmp = dist2[k];
            imin1_tmp = k;
        }
    }
    if (dist2min1_tmp < 2.0f) alert("classify", "next neighbor overlapping???");
    // At 0.8, squared distances 4 and 6 (0.67) give the pixel to the nearest blob, while 5 and 6
    // (0.83) leave it contested.
    if (dist2min0_tmp / dist2min1_tmp > mutualThresh) {
        // Contested. With no second blob within reach an index is still -1:
        // count only the blobs that were found.
        if (imin0_tmp >= 0) crash[imin0_tmp] += 1;
        if (imin1_tmp >= 0) crash[imin1_tmp] += 1;
        whichClass = -1;
        return 0;
    }
    whichClass = static_cast<std::int16_t>(imin0_tmp);
    return 1;
}

std::ostream& Pixel::print(std::ostream& os) {
    os << "ij= " << coords.u << ", " << coords.v << "; yuv= " << yuv[0] << ", " << yuv[1] << ", "
       << yuv[2] << std::endl;
    return os;
}

std::ostream& Pixel::alert(const char* fn, const char* msg) {
    return blobReport::alert("Pixel", fn, msg);
}

void Pixel::error(const char* fn, const char* msg, const char* file, int line) {
    blobReport::report("Pixel", fn, msg);
    // Has to come last, since it must not return.
    blobReport::stop(fn, file, line);
}
