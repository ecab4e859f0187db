#pragma once
// A rectangle of the frame seen through pointers into the pixel state
// image, with a stack that receives the pixels accepted by the last
// classification. Regions grow cell by cell; a cell is judged on a sparse
// sample of its pixels (one in sub x sub).

#include <ostream>

#include "DivozAdor/qmReal"
#include "tessrak/tracker/Pixel.h"

class PixelModels;
class qmGaussianInvRef;
class vliYUVImageRef;

class Cell {
  public:
    int pixelCount;
    int width;
    Pixel** array;  // pixelCount pixels, row after row; not owned
    int stackCount;
    Pixel** stack;  // up to pixelCount accepted pixels; not owned
    // Frame position of array[0] when the pointers are a frame rectangle
    // whose pixels carry their own positions (a cell of a CellImage): the
    // samples are then read from the frame without touching the pixels
    // they refuse. u is -1 otherwise.
    Coords origin;

    // A cell is accepted when more than this share of its samples passes.
    static float classifyPercentThresh;

    Cell()
        : pixelCount(0), width(0), array(nullptr), stackCount(0), stack(nullptr), origin(-1, -1) {}

    // A w x h cell whose pixel pointers start at p and whose stack follows
    // them; no origin.
    void init(int w, int h, Pixel** p);
    // Loads the colour of every pixel of the cell; returns 0.
    int set(const vliYUVImageRef& vim);
    // Colour test on the sampled pixels, with the colours already loaded.
    // 1 when the cell is accepted.
    int classify(const qmGaussianInvRef& colorClass, int sub);
    // Loads the sampled pixels from vim and runs the colour and ownership
    // test against n blobs on them. 1 when the cell is accepted.
    int setAndClassify(const vliYUVImageRef& vim, const qmGaussianInvRef& colorClass, int n,
                       qmGaussianInvRef* sp, real* dist2, int* crash, int sub);
    // The same with the models already loaded (PixelModels::load returned 1),
    // except that only the samples that pass the colour test are written
    // (colour and whichClass): the others are left as they were.
    int setAndClassify(const vliYUVImageRef& vim, const PixelModels& models, real* dist2,
                       int* crash, int sub);

    // Asks the memory for the frame rows this cell samples, so that a
    // growth can have them in flight while it judges another cell. Nothing
    // without an origin.
    void prefetch(const vliYUVImageRef& vim, int sub) const;

    // "Cell: ERROR: <fn>(): <msg>" on standard error.
    static std::ostream& alert(const char* fn, const char* msg);
    // The same, then the program stops.
    // Reports and stops the program; the report names the caller's file and line.
    [[noreturn]] static void error(const char* fn, const char* msg,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());
};
