#include "tessrak/tracker/Blob.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "DivozAdor/qmEigenStructure.h"
#include "qmStatistics/qmSampleAcc.h"
#include "tessrak/tracker/BlobReport.h"
#include "tessrak/tracker/PixelModels.h"

float Blob::collideThresh = 5.0f;
int Blob::subWoohoo = 2;
int Blob::deltaWoohoo = 6;
int Blob::mode = 2;
int Blob::verbose = 0;

int Blob::searchCoordsCount = 0;
Coords* Blob::searchCoords = nullptr;
int Blob::searchReach = 0;
qmVector Blob::tmpPixelVector(3);
StateImage<Pixel> Blob::stateImage;
CellImage Blob::cellImage;
vliRGBImage Blob::rgbImage(0, 0);  // sized by initClass()

namespace {

int initCount = 0;
int initWidth = 0;

// Applied in index order, gives pixel i the position (i mod w, i / w).
int initFn(Pixel* pp) {
    pp->coords = Coords(initCount % initWidth, initCount / initWidth);
    initCount += 1;
    return 0;
}

const vliYUVPixel yellowYUV(210, 16, 146);
const vliRGBPixel yellowRGB(255, 255, 0);

}  // namespace

Blob::Blob() : colorFlag(0), colorStats(3), spatialFlag(0), spatialStats(2) {}

void Blob::initClass(int w, int h, int nw, int nh) {
    llSingleP<Coords>::initClass(w * h);
    llSingleP<Pixel>::initClass(w * h);
    stateImage.init(w, h);
    cellImage.init(&stateImage, nw, nh);
    initCount = 0;
    initWidth = w;
    stateImage.applyfn(initFn);
    rgbImage.set(w, h);
    initSearchCoords(deltaWoohoo);
}

void Blob::initSearchCoords(int d) {
    const int count = 4 * d + 1;
    if (searchCoordsCount >= count) return;
    delete[] searchCoords;
    searchCoords = new Coords[count];
    int k = 0;
    // Nearest first, along the axes only.
    searchCoords[k++] = Coords(0, 0);
    for (int r = 1; r <= d; ++r) {
        searchCoords[k++] = Coords(r, 0);
        searchCoords[k++] = Coords(-r, 0);
        searchCoords[k++] = Coords(0, r);
        searchCoords[k++] = Coords(0, -r);
    }
    searchCoordsCount = count;
    searchReach = d;
}

namespace {

// 1 when the seed search pattern is the cross initSearchCoords builds
// (reach searchReach); checked again whenever the pattern is replaced.
int standardPattern() {
    static const Coords* checked = nullptr;
    static int checkedCount = -1, checkedReach = -1, standard = 0;
    const Coords* pattern = Blob::searchCoords;
    const int count = Blob::searchCoordsCount, reach = Blob::searchReach;
    if (pattern == checked && count == checkedCount && reach == checkedReach) return standard;
    checked = pattern;
    checkedCount = count;
    checkedReach = reach;
    standard = pattern && count == 4 * reach + 1 && pattern[0].u == 0 && pattern[0].v == 0;
    for (int d = 1; standard && d <= reach; ++d) {
        const Coords* ring = pattern + 4 * d - 3;
        standard = ring[0].u == d && ring[0].v == 0 && ring[1].u == -d && ring[1].v == 0 &&
                   ring[2].u == 0 && ring[2].v == d && ring[3].u == 0 && ring[3].v == -d;
    }
    return standard;
}

// The growth behind both forms of expandWoohoo3: take(pixel) receives the
// accepted pixels, cell by cell in breadth-first order.
template <class Take>
int grow(Coords& seed, const qmGaussianInvRef& colorClass, vliYUVImageRef& vim, int n,
         qmGaussianInvRef* space, real* dist2, int* crash, Take take) {
    CellImage& ci = Blob::cellImage;
    const int W = ci.width;
    if (W <= 0) return 1;  // initClass() has not run: nothing to grow in
    const int H = ci.pixelCount / W;
    const int sub = Blob::subWoohoo;
    // The models stay the same for the whole growth: copied once, when the
    // first cell is judged (most seeds of an initialisation judge none).
    PixelModels models;
    int loaded = 0, inlineTests = 0;
    auto classifyCell = [&](State<Cell>* c) {
        if (!loaded) {
            inlineTests = models.load(colorClass, n, space);
            loaded = 1;
        }
        if (inlineTests) return c->data.setAndClassify(vim, models, dist2, crash, sub);
        return c->data.setAndClassify(vim, colorClass, n, space, dist2, crash, sub);
    };

    CellImage::tmp = Coords(seed.u / ci.cellWidth, seed.v / ci.cellHeight);
    // Every cell touched since the last clearing: no candidate is left.
    if (ci.hitList.nodeCount >= ci.pixelCount) return 1;

    // Seed search: the first acceptable untouched cell of the pattern.
    // Rejected candidates stay touched (state 1) and are not tried again.
    llPix pos = nullptr;
    auto tryCell = [&](State<Cell>* c) {
        if (c->state != 0) return;
        c->state = 1;
        ci.hitList.append(c);
        if (classifyCell(c)) pos = ci.hitList.lnode;
    };
    const Coords* pattern = Blob::searchCoords;
    const int patternCount = Blob::searchCoordsCount;
    const int cu0 = CellImage::tmp.u, cv0 = CellImage::tmp.v;
    const int r = Blob::searchReach;
    if (cu0 >= r && cu0 < W - r && cv0 >= r && cv0 < H - r) {
        // The whole pattern lies inside the grid: no test per candidate.
        State<Cell>* centre = &ci.array[cv0 * W + cu0];
        for (int k = 0; k < patternCount && !pos; ++k)
            tryCell(centre + pattern[k].v * W + pattern[k].u);
    } else if (standardPattern() && cu0 >= 0 && cu0 < W && cv0 >= 0 && cv0 < H) {
        // The cross of initSearchCoords near the border: each arm is cut
        // where it leaves the grid, the order kept.
        State<Cell>* centre = &ci.array[cv0 * W + cu0];
        const int right = std::min(r, W - 1 - cu0), left = std::min(r, cu0);
        const int down = std::min(r, H - 1 - cv0), up = std::min(r, cv0);
        tryCell(centre);
        for (int d = 1; d <= r && !pos; ++d) {
            if (d <= right) tryCell(centre + d);
            if (d <= left && !pos) tryCell(centre - d);
            if (d <= down && !pos) tryCell(centre + d * W);
            if (d <= up && !pos) tryCell(centre - d * W);
        }
    } else {
        for (int k = 0; k < patternCount && !pos; ++k) {
            const int cu = cu0 + pattern[k].u;
            const int cv = cv0 + pattern[k].v;
            if (cu < 0 || cu >= W || cv < 0 || cv >= H) continue;
            tryCell(&ci.array[cv * W + cu]);
        }
    }
    if (!pos) return 1;

    // Breadth first from the seed cell. Only the cells this call queued lie
    // after it in the hit list, so earlier calls' cells are never walked.
    int accepted = 1;
    for (;;) {
        State<Cell>* c = ci.hitList.item(pos);
        if (accepted) {
            Cell& cell = c->data;
            while (cell.stackCount > 0) take(cell.stack[--cell.stackCount]);
            c->state = 3;
            ci.hitNeighbors(pos);
        }
        pos = ci.hitList.next(pos);
        if (!pos) break;
        // The frame rows of the cell after this one are fetched meanwhile.
        if (llPix after = ci.hitList.next(pos)) ci.hitList.item(after)->data.prefetch(vim, sub);
        accepted = classifyCell(ci.hitList.item(pos));
    }
    return 0;
}

}  // namespace

int Blob::expandWoohoo3(Coords& seed, const qmGaussianInvRef& colorClass, vliYUVImageRef& vim,
                        int n, qmGaussianInvRef* space, real* dist2, int* crash,
                        llSingleP<Pixel>& list) {
    return grow(seed, colorClass, vim, n, space, dist2, crash, [&](Pixel* p) { list.append(p); });
}

int Blob::expandWoohoo3(Coords& seed, const qmGaussianInvRef& colorClass, vliYUVImageRef& vim,
                        int n, qmGaussianInvRef* space, real* dist2, int* crash,
                        llSingleP<Coords>* const* owners, Moments* moments) {
    return grow(seed, colorClass, vim, n, space, dist2, crash, [&](Pixel* p) {
        const int k = p->whichClass;
        if (k < 0 || k >= n) error("expandWoohoo3", "null class assignment");
        owners[k]->append(&p->coords);
        if (moments) moments[k].add(p->coords);
    });
}

void Blob::prefetchSampledRows(const vliYUVImageRef& vim) {
    const int cellHeight = cellImage.cellHeight, sub = subWoohoo;
    if (vim.width <= 0 || cellHeight <= 0 || sub <= 0) return;
    const long rowBytes = 2L * vim.width;
    const int rows = vim.pixelCount / vim.width;
    for (int top = 0; top < rows; top += cellHeight)
        for (int v = top; v < top + cellHeight && v < rows; v += sub)
            for (long b = 0; b < rowBytes; b += 64)
                __builtin_prefetch(vim.data + v * rowBytes + b, 0, 2);
}

int Blob::similar(const vliYUVPixel& pixel, const qmGaussianInvRef& colorClass, real thresh2) {
    const real yuv[3] = {static_cast<real>(pixel.y), static_cast<real>(pixel.u),
                         static_cast<real>(pixel.v)};
    tmpPixelVector.setData(yuv);
    return colorClass.getMahalanobisSquare(tmpPixelVector) < thresh2 ? 1 : 0;
}

qmGaussianRef& Blob::computeSpatial() {
    if (spatialFlag == 0) {
        Moments m;
        for (llPix p = coordList.first(); p; p = coordList.next(p)) m.add(*coordList.item(p));
        setSpatial(m);
    }
    return spatialStats;
}

void Blob::setSpatial(const Moments& m) {
    static qmSampleAcc acc(2);
    acc.setZero();
    // The accumulator's own sums (qmSampleAccRef::addSample), in the same
    // order and precision, without a call and a vector view per position.
    acc.sampleCount = static_cast<std::uint32_t>(m.count);
    acc.sampleSum.array[0] = m.s0;
    acc.sampleSum.array[1] = m.s1;
    acc.sampleSumSquares.array[0] = m.q00;
    acc.sampleSumSquares.array[1] = m.q01;
    acc.sampleSumSquares.array[2] = m.q10;
    acc.sampleSumSquares.array[3] = m.q11;
    acc.getGaussian(spatialStats);
    spatialFlag = 1;
}

void Blob::requireNonEmpty() const {
    if (coordList.nodeCount == 0) error("getSpatial", "empty blob");
}

qmVectorRef& Blob::getSpatialCovVect() {
    requireNonEmpty();
    static qmVector covVect(3);
    const qmMatrixRef& cov = computeSpatial().covariance;
    covVect[0] = cov(0, 0);
    covVect[1] = cov(1, 1);
    covVect[2] = cov(0, 1);
    return covVect;
}

int Blob::collide(Blob& b) {
    requireNonEmpty();
    b.requireNonEmpty();
    const qmVectorRef& m0 = computeSpatial().mean;
    const qmVectorRef& m1 = b.computeSpatial().mean;
    const real du = m0[0] - m1[0];
    const real dv = m0[1] - m1[1];
    return std::sqrt(du * du + dv * dv) < collideThresh ? 1 : 0;
}

real Blob::getEccentricity() {
    static qmEigenStructure eigen;
    const qmVectorRef& values = eigen.set(computeSpatial().covariance).eigenValues;
    // The smallest, the first on ties.
    const int imin = values[1] < values[0] ? 1 : 0;
    return static_cast<real>(std::sqrt(static_cast<double>(values[imin])) /
                             std::sqrt(static_cast<double>(values[1 - imin])));
}

void Blob::getQuickPoints(float* p) {
    if (spatialFlag == 0) {
        alert("getQuickPoints", "spatial stats not valid");
        computeSpatial();
    }
    static qmVector values(2);
    static qmMatrix vectors(2, 2);
    // An isotropic blob reports 1 here and gets the identity: harmless, as
    // both points then fall on the mean.
    if (qmEigenStructure::eigenSymmetric2(spatialStats.covariance, values, vectors) != 0)
        alert("getQuickPoints", "eigen2 error");

    // The largest, the first on ties: eigenSymmetric2 sorts ascending, so
    // imax is 1 unless they are equal.
    const int imax = values[1] > values[0] ? 1 : 0;
    const real sigmaMax = static_cast<real>(std::sqrt(static_cast<double>(values[imax])));
    const real e = static_cast<real>(std::sqrt(static_cast<double>(values[1 - imax]))) / sigmaMax;
    // Two standard deviations out for an elongated blob (axis ratio 2:1 or
    // more), sliding linearly to the mean as it gets round.
    real alpha = e < 0.5f ? 1.0f : 1.0f - (e - 0.5f) * 2.0f;
    alpha = alpha * 2.0f * sigmaMax;
    // A blob with no extent (all its pixels on one spot) has e = 0 / 0; its
    // axis ends are the mean itself, not NaN.
    if (sigmaMax == 0) alpha = 0;

    // eigenSymmetric2 stores eigenvector k as row k.
    const qmVectorRef& m = spatialStats.mean;
    const real au = vectors(imax, 0);
    const real av = vectors(imax, 1);
    p[0] = m[0] - alpha * au;
    p[1] = m[1] - alpha * av;
    p[2] = m[0] + alpha * au;
    p[3] = m[1] + alpha * av;
}

int Blob::operator==(const Blob& b) const {
    return (colorStats.mean == b.colorStats.mean) &&
                   (colorStats.invCovariance == b.colorStats.invCovariance)
               ? 1
               : 0;
}

namespace {

// Calls put(pixel index) for every position of list inside an image of
// pixelCount pixels, width per row. Positions outside are skipped: a blob
// grown in a larger frame must not write past a smaller one.
template <class Put>
void forEachPosition(const llSingleP<Coords>& list, int pixelCount, int width, Put put) {
    for (llPix p = list.first(); p; p = list.next(p)) {
        const Coords* c = list.item(p);
        if (c->u < 0 || c->u >= width || c->v < 0) continue;
        const long i = static_cast<long>(c->v) * width + c->u;
        if (i >= pixelCount) continue;
        put(static_cast<int>(i));
    }
}

}  // namespace

void Blob::drawPoints(vliYUVImageRef& vim, vliYUVPixel* color) {
    const vliYUVPixel& col = color ? *color : yellowYUV;
    // Also sets the chroma shared with the other pixel of the pair.
    forEachPosition(coordList, vim.pixelCount, vim.width, [&](int i) { vim.setPixel(i, col); });
}

void Blob::drawPoints(vliRGBImageRef& vim, vliRGBPixel* color) {
    const vliRGBPixel& col = color ? *color : yellowRGB;
    forEachPosition(coordList, vim.pixelCount, vim.width, [&](int i) { vim.setPixel(i, col); });
}

void Blob::drawStats(vliYUVImageRef& vim, vliYUVPixel* color) {
    requireNonEmpty();
    drawStats(vim, computeSpatial(), color ? *color : yellowYUV);
}

void Blob::drawStats(vliRGBImageRef& vim, vliRGBPixel* color) {
    if (coordList.nodeCount == 0) return;
    drawStats(vim, computeSpatial(), color ? *color : yellowRGB);
}

namespace {

// The inverse covariance handed to drawBlob. Zero until the first
// successful inversion, so a failed first one draws nothing.
qmMatrix& drawInverse() {
    static qmMatrix inv = [] {
        qmMatrix m(2, 2);
        m.setConst(0);
        return m;
    }();
    return inv;
}

}  // namespace

void Blob::drawStats(vliYUVImageRef& vim, const qmGaussianRef& g, const vliYUVPixel& color) {
    qmMatrix& inv = drawInverse();
    if (inv.setInvertCheck(g.covariance)) return;
    vim.drawBlob(g.mean[0], g.mean[1], inv(0, 0), inv(1, 1), inv(0, 1), color, 2.0);
}

void Blob::drawStats(vliRGBImageRef& vim, const qmGaussianRef& g, const vliRGBPixel& color) {
    if (g.covariance.getDeterminant2() < 1e-14) return;
    qmMatrix& inv = drawInverse();
    if (inv.setInvertCheck(g.covariance))
        std::cerr << "Blob::drawStats-RGB singular inversion" << std::endl;
    vim.drawBlob(g.mean[0], g.mean[1], inv(0, 0), inv(1, 1), inv(0, 1), color, 4.0);
}

std::ostream& Blob::alert(const char* fn, const char* msg) {
    return blobReport::alert("Blob", fn, msg);
}

void Blob::error(const char* fn, const char* msg, const char* file, int line) {
    blobReport::report("Blob", fn, msg);
    blobReport::stop(fn, file, line);
}
