#include "tessrak/tracker/Cell.h"

#include <cstdint>
#include <iostream>

#include "qmStatistics/qmGaussianInvRef.h"
#include "tessrak/tracker/BlobReport.h"
#include "tessrak/tracker/PixelModels.h"
#include "vlImage/vliYUVImageRef.h"

float Cell::classifyPercentThresh = 0.2f;

void Cell::init(int w, int h, Pixel** p) {
    pixelCount = w * h;
    width = w;
    array = p;
    stackCount = 0;
    stack = p + pixelCount;
    origin = Coords(-1, -1);
}

int Cell::set(const vliYUVImageRef& vim) {
    for (int k = 0; k < pixelCount; ++k) array[k]->set(vim);
    return 0;
}

namespace {

// Visits the sampled pixels (rows and columns 0, sub, 2 sub, ...) row by
// row, pushes those that pass, and judges the cell on the share that passed.
template <class Test>
int sampleCell(Cell& cell, int sub, Test passes) {
    cell.stackCount = 0;
    int tries = 0;
    const int h = cell.width > 0 ? cell.pixelCount / cell.width : 0;
    for (int j = 0; j < h; j += sub) {
        for (int i = 0; i < cell.width; i += sub) {
            Pixel* p = cell.array[j * cell.width + i];
            ++tries;
            if (passes(p)) cell.stack[cell.stackCount++] = p;
        }
    }
    return static_cast<float>(cell.stackCount) / static_cast<float>(tries) >
                   Cell::classifyPercentThresh
               ? 1
               : 0;
}

}  // namespace

int Cell::classify(const qmGaussianInvRef& colorClass, int sub) {
    return sampleCell(*this, sub, [&](Pixel* p) { return p->classify(colorClass); });
}

int Cell::setAndClassify(const vliYUVImageRef& vim, const qmGaussianInvRef& colorClass, int n,
                         qmGaussianInvRef* sp, real* dist2, int* crash, int sub) {
    PixelModels models;
    if (models.load(colorClass, n, sp)) return setAndClassify(vim, models, dist2, crash, sub);
    // Only the sampled pixels are loaded; the others keep older colours.
    return sampleCell(*this, sub, [&](Pixel* p) {
        p->set(vim);
        return p->classify(colorClass, n, sp, dist2, crash);
    });
}

int Cell::setAndClassify(const vliYUVImageRef& vim, const PixelModels& models, real* dist2,
                         int* crash, int sub) {
    // The samples in the order sampleCell visits them, a block at a time:
    // the distances of a block at once, then each pixel's decision in turn.
    // With an origin, a sample's position and colour come from the frame
    // alone, so a refused sample's pixel is never read or written: most
    // samples are refused, and their pixels are most of the memory a growth
    // would otherwise touch.
    enum { block = PixelModels::block };
    int index[block];
    int iu[block] = {}, iv[block] = {};
    alignas(16) std::uint32_t quads[block] = {};
    alignas(16) std::int32_t second[block] = {};
    alignas(16) real y[block], u[block], v[block], pu[block], pv[block];
    alignas(16) real m2[block], blobDist2[PixelModels::maxBlobs][block];
    const unsigned char* bytes = vim.data;
    const int frameWidth = vim.width;
    int count = 0;
    auto decide = [&]() {
        PixelModels::unpack(quads, second, y, u, v);
        // A block refused on colour alone (most of them) needs no more.
        if (models.colourDistances(y, u, v, m2, count) == 0) {
            count = 0;
            return;
        }
        for (int k = 0; k < block; ++k) {
            pu[k] = static_cast<real>(iu[k]);
            pv[k] = static_cast<real>(iv[k]);
        }
        models.spatialDistances(pu, pv, blobDist2);
        for (int k = 0; k < count; ++k) {
            if (!models.passes(m2[k])) continue;
            Pixel* p = array[index[k]];
            p->yuv[0] = y[k];
            p->yuv[1] = u[k];
            p->yuv[2] = v[k];
            if (models.classify(*p, m2[k], blobDist2, k, dist2, crash)) stack[stackCount++] = p;
        }
        count = 0;
    };
    auto take = [&](int at, int cu, int cv) {
        const PixelModels::Quad q = PixelModels::quad(bytes, frameWidth, cu, cv);
        index[count] = at;
        iu[count] = cu;
        iv[count] = cv;
        quads[count] = q.bytes;
        second[count] = q.second;
        if (++count == block) decide();
    };

    stackCount = 0;
    const int h = width > 0 ? pixelCount / width : 0;
    int tries = 0;
    if (origin.u >= 0 && sub == 2 && origin.u % 2 == 0 && frameWidth % 2 == 0) {
        // Every sample is the first pixel of its pair and a row's samples
        // are consecutive words of the frame: read four at a time, judged
        // four at a time, in the same order.
        const long frameBytes = 2L * vim.pixelCount;
        const int perRow = (width + 1) / 2;
        for (int j = 0; j < h; j += 2) {
            const long rowStart = 2L * ((origin.v + j) * long(frameWidth) + origin.u);
            for (int g = 0; g < perRow; g += block) {
                const int lanes = perRow - g < block ? perRow - g : block;
                const long at = rowStart + 4L * g;
                tries += lanes;
                if (!models.pairDistances(bytes + at, frameBytes - at, lanes, origin.u + 2 * g,
                                          origin.v + j, y, u, v, pu, pv, m2))
                    continue;
                models.spatialDistances(pu, pv, blobDist2, lanes);
                for (int k = 0; k < lanes; ++k) {
                    if (!models.passes(m2[k])) continue;
                    Pixel* p = array[j * width + 2 * (g + k)];
                    p->yuv[0] = y[k];
                    p->yuv[1] = u[k];
                    p->yuv[2] = v[k];
                    if (models.classify(*p, m2[k], blobDist2, k, dist2, crash))
                        stack[stackCount++] = p;
                }
            }
        }
    } else if (origin.u >= 0) {
        const int u0 = origin.u, v0 = origin.v;
        for (int j = 0; j < h; j += sub)
            for (int i = 0; i < width; i += sub, ++tries) take(j * width + i, u0 + i, v0 + j);
    } else {
        for (int j = 0; j < h; j += sub) {
            for (int i = 0; i < width; i += sub, ++tries) {
                const Coords& c = array[j * width + i]->coords;
                take(j * width + i, c.u, c.v);
            }
        }
    }
    if (count > 0) decide();
    return static_cast<float>(stackCount) / static_cast<float>(tries) > classifyPercentThresh ? 1
                                                                                              : 0;
}

void Cell::prefetch(const vliYUVImageRef& vim, int sub) const {
    if (origin.u < 0 || width <= 0) return;
    const int h = pixelCount / width;
    const unsigned char* first = vim.data + 2 * (origin.v * vim.width + origin.u);
    for (int j = 0; j < h; j += sub) {
        const unsigned char* row = first + 2 * j * vim.width;
        __builtin_prefetch(row);
        __builtin_prefetch(row + 2 * width - 1);
    }
}

std::ostream& Cell::alert(const char* fn, const char* msg) {
    return blobReport::alert("Cell", fn, msg);
}

void Cell::error(const char* fn, const char* msg, const char* file, int line) {
    blobReport::report("Cell", fn, msg);
    blobReport::stop(fn, file, line);
}
