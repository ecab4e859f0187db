#pragma once
// The cell grid laid over the pixel state image: a state image of cells
// whose pixel pointers and stacks are carved out of one pointer store, so
// that classifying cells never allocates.
//
// Cell (i, j) is element j x (cells per row) + i and covers the pixel
// columns from i x cellWidth and rows from j x cellHeight; the cells of the
// last column and row are narrower or lower when the image size is not a
// multiple of the cell size.

#include "tessrak/tracker/Cell.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/StateImage.h"

class CellImage : public StateImage<Cell> {
  public:
    StateImage<Pixel>* pixelMap = nullptr;  // not owned
    Pixel** pixels = nullptr;               // the pointer store, owned
    int cellWidth = 0;
    int cellHeight = 0;

    // Cell coordinates of the seed during region growing.
    static Coords tmp;

    CellImage() = default;
    ~CellImage() { delete[] pixels; }

    using StateImage<Cell>::init;
    // Lays cells of nw x nh pixels over pmap. Sizes below 1 stop the program.
    void init(StateImage<Pixel>* pmap, int nw, int nh);
    // Sets up cell (i, j) of nominal size nw x nh for a pixel image of
    // pw x ph, with its pointers stored from p on.
    void initCell(int i, int j, int nw, int nh, int pw, int ph, Pixel** p);

    // "CellImage::<fn>(): ERROR: <msg>" on standard error, then the program stops.
    // Reports and stops the program; the report names the caller's file and line.
    [[noreturn]] static void error(const char* fn, const char* msg,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());
};
