#pragma once
// One tracked body part (head or hand): the positions of its pixels, a
// colour model and the spatial Gaussian of the positions, which is what
// clients receive and what decides pixel ownership between parts.
//
// All blobs share class-wide working data, built once per frame size by
// initClass(): the pixel state image, the cell grid over it, an RGB image
// of the frame size and the seed search pattern. Growing and the spatial
// statistics use class-wide scratch objects, so nothing here is
// re-entrant; only the tracker's main thread uses it.

#include <ostream>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVector.h"
#include "LinkedList/llSingleP.h"
#include "qmStatistics/qmGaussian.h"
#include "qmStatistics/qmGaussianInv.h"
#include "tessrak/tracker/CellImage.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/StateImage.h"
#include "vlImage/vliRGBImage.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliRGBPixel.h"
#include "vlImage/vliYUVImageRef.h"
#include "vlImage/vliYUVPixel.h"

class Blob {
  public:
    llSingleP<Coords> coordList;
    int colorFlag;             // 1 while colorStats holds this blob's colour model
    qmGaussianInv colorStats;  // (y, u, v), inverse-covariance form
    int spatialFlag;           // 1 while spatialStats matches coordList
    qmGaussian spatialStats;   // (u, v) mean and covariance of the positions

    // Two blobs collide when their means are closer than this (pixels).
    static float collideThresh;
    // Sampling step inside a cell while growing.
    static int subWoohoo;
    // Reach of the seed search, in cells along each axis.
    static int deltaWoohoo;
    static int mode;
    static int verbose;

    static int searchCoordsCount;
    static Coords* searchCoords;  // seed search offsets in cells, owned
    static int searchReach;       // largest offset of searchCoords along an axis
    static qmVector tmpPixelVector;
    static StateImage<Pixel> stateImage;
    static CellImage cellImage;
    static vliRGBImage rgbImage;

    // The sums computeSpatial takes over the positions, added in list order.
    struct Moments {
        int count = 0;
        real s0 = 0, s1 = 0, q00 = 0, q01 = 0, q10 = 0, q11 = 0;
        void add(const Coords& c) {
            const real u = c.u, v = c.v;
            ++count;
            s0 += u;
            s1 += v;
            q00 += real(1) * u * u;
            q01 += real(1) * u * v;
            q10 += real(1) * v * u;
            q11 += real(1) * v * v;
        }
    };

    // Empty, both flags 0, both models not initialised (state 2).
    Blob();
    // A blob's coordinate nodes belong to it alone.
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Builds the working data for w x h frames with nw x nh cells. Must
    // precede any growing.
    static void initClass(int w, int h, int nw, int nh);
    // The seed search pattern: (0, 0), then (r, 0), (-r, 0), (0, r), (0, -r)
    // for r = 1 .. d. A pattern already long enough is kept.
    static void initSearchCoords(int d);

    // Grows the region of flesh cells around seed in vim and appends its
    // accepted pixels to list, cell by cell. With n > 0 every accepted pixel
    // also gets its nearest blob among space[0 .. n-1] and contested pixels
    // are counted in crash. Cells reached since the last clearing of
    // cellImage are never taken again. Returns 0 when a region was grown, 1
    // when no acceptable cell was found near the seed.
    static int expandWoohoo3(Coords& seed, const qmGaussianInvRef& colorClass, vliYUVImageRef& vim,
                             int n, qmGaussianInvRef* space, real* dist2, int* crash,
                             llSingleP<Pixel>& list);
    // The same with n > 0 blobs, each accepted pixel's position appended
    // straight to owners[its blob] (in the order the list form gives) and,
    // when moments is given, added to moments[its blob].
    static int expandWoohoo3(Coords& seed, const qmGaussianInvRef& colorClass, vliYUVImageRef& vim,
                             int n, qmGaussianInvRef* space, real* dist2, int* crash,
                             llSingleP<Coords>* const* owners, Moments* moments = nullptr);
    // Asks the memory for every frame row a growth samples, ahead of an
    // initialisation, which judges nearly every cell of the frame.
    static void prefetchSampledRows(const vliYUVImageRef& vim);
    // 1 when pixel is nearer to colorClass than thresh2 (squared distance).
    static int similar(const vliYUVPixel& pixel, const qmGaussianInvRef& colorClass, real thresh2);

    // The spatial Gaussian of coordList, recomputed only when spatialFlag is 0.
    qmGaussianRef& computeSpatial();
    // The spatial Gaussian from the moments of coordList's positions, added
    // in list order as they were appended: what computeSpatial gives, without
    // walking the list again. Sets spatialFlag.
    void setSpatial(const Moments& m);
    // (suu, svv, suv) in a class-wide vector, overwritten by the next call.
    // An empty blob stops the program.
    qmVectorRef& getSpatialCovVect();
    // 1 when the two means are closer than collideThresh. Both blobs must
    // hold pixels.
    int collide(Blob& b);
    // sqrt(smallest / other eigenvalue) of the spatial covariance: 1 round,
    // towards 0 elongated.
    real getEccentricity();
    // The two ends of the main axis, moving to the mean as the blob gets
    // rounder: (p[0], p[1]) and (p[2], p[3]).
    void getQuickPoints(float* p);
    // 1 when both colour models have equal means and inverse covariances.
    int operator==(const Blob& b) const;

    // Paints every position; a null colour means yellow.
    void drawPoints(vliYUVImageRef& vim, vliYUVPixel* color);
    void drawPoints(vliRGBImageRef& vim, vliRGBPixel* color);
    // Paints the ellipse of the spatial statistics. The YUV form stops the
    // program on an empty blob; the RGB form draws nothing then.
    void drawStats(vliYUVImageRef& vim, vliYUVPixel* color);
    void drawStats(vliRGBImageRef& vim, vliRGBPixel* color);
    // Squared Mahalanobis distance 2 from the mean of g.
    static void drawStats(vliYUVImageRef& vim, const qmGaussianRef& g, const vliYUVPixel& color);
    // Squared Mahalanobis distance 4 from the mean of g.
    static void drawStats(vliRGBImageRef& vim, const qmGaussianRef& g, const vliRGBPixel& color);

    // "Blob: ERROR: <fn>(): <msg>" on standard error.
    static std::ostream& alert(const char* fn, const char* msg);
    // The same, then the program stops.
    // Reports and stops the program; the report names the caller's file and line.
    [[noreturn]] static void error(const char* fn, const char* msg,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());

  private:
    void requireNonEmpty() const;
};
