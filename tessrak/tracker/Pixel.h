#pragma once
// One pixel of the frame as the blob tracker sees it: its colour as a
// vector for the statistics library, its position, and the blob it was
// given to by the last ownership test.
//
// The two tests write class-wide scratch values instead of locals so that
// they allocate nothing; they are therefore not re-entrant.

#include <cstdint>
#include <ostream>
#include <type_traits>

#include "DivozAdor/qmReal"
#include "tessrak/tracker/Coords.h"

class qmGaussianInvRef;
class vliYUVImageRef;

class Pixel {
  public:
    float yuv[3];
    Coords coords;
    // -1 rejected or contested, else the index of the owning blob (0 when
    // no blobs were given).
    std::int16_t whichClass;

    // Largest squared colour distance of a flesh pixel (3 standard deviations).
    static real thresh2;
    // Largest nearest / second-nearest squared spatial distance ratio for
    // which a pixel is given to its nearest blob.
    static real mutualThresh;

    static int index_tmp;
    static real maha2_tmp;
    static real dist2min0_tmp;
    static real dist2min1_tmp;
    static int imin0_tmp;
    static int imin1_tmp;
    static real fcoord_tmp[2];

    // Left unset: a frame holds tens of thousands of them.
    Pixel() {}

    // Loads yuv from the frame pixel at coords.
    void set(const vliYUVImageRef& vim);
    // Colour test: 1 when the squared distance from colorClass is below
    // thresh2 (strictly), else 0. Leaves whichClass alone.
    int classify(const qmGaussianInvRef& colorClass);
    // Colour and ownership test against n blobs with spatial models space[0
    // .. n-1]: 1 when accepted. Sets whichClass, fills dist2[0 .. n-1] and
    // counts contested pixels in crash[] of the two blobs involved.
    int classify(const qmGaussianInvRef& colorClass, int n, qmGaussianInvRef* space, real* dist2,
                 int* crash);

    std::ostream& print(std::ostream& os);

    // "Pixel: ERROR: <fn>(): <msg>" on standard error.
    static std::ostream& alert(const char* fn, const char* msg);
    // The same, then the program stops.
    // Reports and stops the program; the report names the caller's file and line.
    [[noreturn]] static void error(const char* fn, const char* msg,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());
};

// The colour is viewed in place as a DivozAdor vector.
static_assert(std::is_same<real, float>::value, "the tracker is built in single precision");
