/*
 * Lays a grid of cells over a pixel state image, with all the cells' pointers and stacks in one
 * block. init sizes the grid and the block, then has initCell clip and fill each cell in turn.
 */
#include "tessrak/tracker/CellImage.h"

#include <algorithm>
#include <iostream>

#include "tessrak/tracker/BlobReport.h"

Coords CellImage::tmp(0, 0);

void CellImage::init(StateImage<Pixel>* pmap, int nw, int nh) {
    cellWidth = nw;
    cellHeight = nh;
    const int pw = pmap ? pmap->width : 0;
    const int ph = pw > 0 ? pmap->pixelCount / pw : 0;
    if (pw < 1 || ph < 1 || nw < 1 || nh < 1) error("init", "bad args");

    // Partial cells at the right and bottom border.
    const int cw = pw / nw + (pw % nw ? 1 : 0);
    // A height of 100 with nh 16 gives 6 + 1 = 7 rows, the last 4 pixels high.
    const int ch = ph / nh + (ph % nh ? 1 : 0);
    StateImage<Cell>::init(cw, ch);

    pixelMap = pmap;
    // Per cell: nw x nh pixel pointers, then as many stack entries.
    const int perCell = nw * 2 * nh;
    delete[] pixels;
    // The cast comes first so that the product is computed in size_t, not int.
    pixels = new Pixel*[static_cast<size_t>(cw) * ch * perCell];
    Pixel** p = pixels;
    for (int j = 0; j < ch; ++j) {
        for (int i = 0; i < cw; ++i) {
            initCell(i, j, nw, nh, pw, ph, p);
            // Border cells take the full stride too and leave its end unused.
            p += perCell;
        }
    }
}

void CellImage::initCell(int i, int j, int nw, int nh, int pw, int ph, Pixel** p) {
    const int ufirst = std::min(std::max(i * nw, 0), pw - 1);
    const int upast = std::min(ufirst + nw, pw);
    const int cw = upast - ufirst;
    const int vfirst = std::min(std::max(j * nh, 0), ph - 1);
    const int ch = std::min(vfirst + nh, ph) - vfirst;

    Cell& cell = array[j * width + i].data;
    cell.init(cw, ch, p);
    // Must follow cell.init, which resets the origin to (-1, -1).
    cell.origin = Coords(ufirst, vfirst);
    for (int jj = 0; jj < ch; ++jj)
        for (int ii = 0; ii < cw; ++ii)
            cell.array[jj * cw + ii] = &pixelMap->array[(vfirst + jj) * pw + (ufirst + ii)].data;
}

void CellImage::error(const char* fn, const char* msg, const char* file, int line) {
    std::cerr << "CellImage::" << fn << "(): ERROR: " << msg << std::endl;
    blobReport::stop(fn, file, line);
}
