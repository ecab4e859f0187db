/*
 * Keeps the flesh colour model and the class-wide settings, sets up the three tracked parts and
 * the seed blobs for a frame size, and turns the parts' pixel statistics into confidences, picture
 * coordinates and drawings. init() has to run before rateParts() and getBlobMean_Pics(), because
 * it creates the part blobs they dereference and sets the image size and centre used for scaling.
 * The parts are the shared state: the statistics are taken through computeSpatial(), which reuses
 * a part's Gaussian while its spatialFlag is set.
 */
#include "tessrak/tracker/BlobMan.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "DivozAdor/qmMatrixRef.h"
#include "qmStatistics/qmGaussianRef.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobReport.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/PartConfidence.h"
#include "tessrak/tracker/PartGrowth.h"
#include "tessrak/tracker/PartMoments.h"
#include "tessrak/tracker/PartSearch.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/RoomRules.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliRGBPixel.h"
#include "vlImage/vliYUVImageRef.h"
#include "vlImage/vliYUVPixel.h"

// Changing these arrays by hand is not enough: setFleshStats() and readFleshStats() also rebuild
// fleshClass from them. The inverse covariance is symmetric, so its off-diagonal values come in
// equal pairs.
real BlobMan::fleshMean[3] = {133.839f, 106.329f, 148.586f};
real BlobMan::fleshInvCovariance[9] = {
    0.0022889776f, 0.0042201197f, -0.004428305f,  //
    0.0042201197f, 0.037857965f,  0.009539872f,   //
    -0.004428305f, 0.009539872f,  0.03405761f,
};
qmGaussianInv BlobMan::fleshClass;

int BlobMan::maxCullBlobs = 1000;
int BlobMan::cullMinBlob = 20;
real BlobMan::minPartFace = 0.1f;
int BlobMan::minPartFloor = 8;
int BlobMan::blobSpacing = 10;
// Computed once at start-up, giving 10 / 2 = 5. A later change of blobSpacing does not move it.
int BlobMan::blobOffset = BlobMan::blobSpacing / 2;
int BlobMan::verbose = 0;
int BlobMan::cellWidth = 12;
int BlobMan::cellHeight = 12;
vliRGBPixel BlobMan::partColors[3];
int BlobMan::coopMode = 3;
float BlobMan::crashRatio = 0.1f;
int BlobMan::existenceThresh = 100;
int BlobMan::matchFrames = 45;
int BlobMan::predictFrames = 10;
int BlobMan::roomMode = 0;
int BlobMan::subpixel = 0;
float BlobMan::reachShare = 0.2f;
int BlobMan::partialMode = 0;
float BlobMan::validConfidence = 0.5f;
float BlobMan::lostConfidence = 0.1f;
float BlobMan::partGate2 = 16.0f;

namespace {
// The compiled-in flesh class must be usable before main() runs.
void setFleshClassFromArrays() {
    qmVectorRef mean(3, BlobMan::fleshMean);
    qmMatrixRef invCov;
    invCov.set(3, 3, BlobMan::fleshInvCovariance);
    BlobMan::fleshClass.set(mean, invCov);
}
// Initialisers within one source file run in order of definition, so this line must stay below the
// arrays and fleshClass; moved above, it would fill an object not yet constructed.
const bool fleshClassReady = (setFleshClassFromArrays(), true);
}  // namespace

TrackerOptions TrackerOptions::current() {
    TrackerOptions o;
    o.partial = BlobMan::partialMode;
    o.room = BlobMan::roomMode;
    o.subpixel = BlobMan::subpixel;
    return o;
}

// room points at the object noRoom owns, so the class must declare noRoom before room: members are
// initialised in declaration order, not in the order of this list.
BlobMan::BlobMan()
    : inRoom(roomRules(*this)),
      noRoom(new RoomRules),
      room(noRoom.get()),
      growth(new PartGrowth),
      search(new PartSearch),
      rating(new PartConfidence),
      moments(new PartMoments) {
    (void)fleshClassReady;
    imageCenter.set(2);
    imageCenter.setConst(0);
}

// Defaulted here, where the included headers make the owned helper types complete, as a smart
// pointer's deleter needs.
BlobMan::~BlobMan() = default;

std::ostream& BlobMan::alert(const char* fn, const char* msg) {
    return blobReport::alert("BlobMan", fn, msg);
}

void BlobMan::error(const char* fn, const char* msg, const char* file, int line) {
    blobReport::report("BlobMan", fn, msg);
    blobReport::stop(fn, file, line);
}

void BlobMan::setFleshStats(const qmVectorRef& mean, const qmMatrixRef& invCovariance) {
    // Both matrix tests are needed: a 1 x 9 matrix also has nine elements, but not the width of 3.
    if (mean.getLength() != 3 || invCovariance.getElementCount() != 9 ||
        invCovariance.getWidth() != 3)
        error("setFleshStats", "flesh model must be a 3-vector and a 3x3 matrix");
    mean.getData(fleshMean);
    invCovariance.getData(fleshInvCovariance);
    setFleshClassFromArrays();
}

std::istream& BlobMan::readFleshStats(std::istream& is) {
    // Read into scratch first: a short or malformed model must not leave
    // the class half replaced.
    real mean[3];
    real invCov[9];
    qmVectorRef meanRef(3, mean);
    qmMatrixRef invCovRef;
    invCovRef.set(3, 3, invCov);
    is >> meanRef >> invCovRef;
    // The old model stays in force after a failed read; the caller learns of it from the state of
    // the returned stream.
    if (!is) return is;
    meanRef.getData(fleshMean);
    invCovRef.getData(fleshInvCovariance);
    setFleshClassFromArrays();
    return is;
}

// The Gaussian keeps its old numbers; clearing spatialFlag is what makes computeSpatial() take
// them afresh from the new positions.
void BlobMan::emptyBlob(Blob& b) {
    b.coordList.clear();
    b.colorFlag = 0;
    b.spatialFlag = 0;
}

void BlobMan::init(int w, int h) {
    // Every coordinate node goes back to its pool before the blob set-up may
    // replace the pool with a larger one.
    for (int k = 0; k < blobCount; ++k) emptyBlob(blobList[k]);
    for (Blob* p : parts)
        if (p) emptyBlob(*p);
    pixelList.clear();
    search->release();
    search->forgetBackground();
    justLost = 0;

    imageWidth = w;
    imageHeight = h;
    // Integer halves: a width of 641 gives a centre of 320, not 320.5.
    imageCenter[0] = static_cast<real>(w / 2);
    imageCenter[1] = static_cast<real>(h / 2);
    clutterMap.size(w, h);

    const int spacing = blobSpacing > 0 ? blobSpacing : 1;
    const int bwidth = w > 0 ? w / spacing : 0;
    const int bheight = h > 0 ? h / spacing : 0;
    // One seed per whole spacing step: 320 x 240 at spacing 10 gives 32 * 24 = 768. A remainder at
    // the right or bottom edge adds no column or row, so 325 wide still gives 32.
    blobCount = bwidth * bheight;
    // Both old arrays are released before the new ones are allocated, so the two sets never exist
    // side by side.
    blobList.reset();
    blobGrid.reset();
    blobList.reset(new Blob[blobCount]);
    blobGrid.reset(new Coords[blobCount]);
    // Row by row: with 32 columns, spacing 10 and offset 5, index 33 is row 1, column 1, at (15,
    // 15).
    for (int i = 0; i < bheight; ++i)
        for (int j = 0; j < bwidth; ++j)
            blobGrid[i * bwidth + j] = Coords(j * spacing + blobOffset, i * spacing + blobOffset);

    // These lists do not depend on the frame size and survive later calls, so maxCullBlobs counts
    // only at the first one.
    if (!cullBlobList) {
        cullBlobCapacity = maxCullBlobs > 0 ? maxCullBlobs : 0;
        cullBlobList.reset(new int[cullBlobCapacity > 0 ? cullBlobCapacity : 1]);
        candidateOnClutter.reset(new unsigned char[cullBlobCapacity > 0 ? cullBlobCapacity : 1]);
    }
    cullBlobCount = 0;

    partStore.reset(new Blob[3]);
    // The reset above destroyed any earlier parts, so the pointers must be renewed along with the
    // store.
    for (int p = 0; p < 3; ++p) parts[p] = &partStore[p];

    kmeans.setDimension(2);
    kmeans.setClusterCount(3);

    Blob::initClass(w, h, cellWidth, cellHeight);
    moments->init(w, h, cellWidth, cellHeight);

    mode = TrackerMode::Initialise;

    partColors[0] = vliRGBPixel(255, 255, 0);
    partColors[1] = vliRGBPixel(20, 230, 20);
    partColors[2] = vliRGBPixel(20, 20, 230);

    // Five values per part, in the order getBlobMean_Pics() writes them: mean u, mean v, suu, svv,
    // suv.
    for (qmVector& v : partVec) {
        v.set(5);
        v.setConst(0);
    }
    for (int& c : crashCount) c = 0;
    personExists = 0;
    motionKnown = 0;
    framesSinceTracked = 0;
    for (int i = 0; i < 3; ++i) {
        partValid[i] = tracked[i] = seen[i] = lostFrames[i] = 0;
        confidence[i] = 0;
    }
    rating->reset();
}

// Bit i of which selects part i: 5 rates parts 0 and 2 and leaves confidence[1] as it was. A null
// contested counts as no contested pixels.
void BlobMan::rateParts(const int* contested, int which) {
    for (int i = 0; i < 3; ++i) {
        if (!(which >> i & 1)) continue;
        Blob& part = *parts[i];
        // An empty part has no mean or covariance to rate, so it gets 0 without reaching
        // rating->update().
        if (part.coordList.nodeCount == 0) {
            confidence[i] = 0;
            continue;
        }
        const qmGaussianRef& g = part.computeSpatial();
        const qmMatrixRef& cov = g.covariance;
        PartConfidence::Evidence e;
        e.pixels = part.coordList.nodeCount;
        e.suu = cov(0, 0);
        e.svv = cov(1, 1);
        e.suv = cov(0, 1);
        e.contested = contested ? contested[i] : 0;
        e.step = Blob::subWoohoo > 0 ? Blob::subWoohoo : 1;
        e.minPixels = leastPart();
        e.crashRatio = crashRatio;
        e.part = i;
        e.u = g.mean[0];
        e.v = g.mean[1];
        e.face = face;
        confidence[i] = rating->update(i, e);
    }
}

// The result refers to partVec[i], overwritten by the next call for the same part; results for
// different parts can be held together. alert() only reports an empty part: on the sampled path
// getSpatialCovVect() then stops the program.
qmVectorRef& BlobMan::getBlobMean_Pics(int i) {
    if (i < 0 || i > 2) error("getBlobMean_Pics", "arg out of range");
    Blob& part = *parts[i];
    if (part.coordList.nodeCount == 0) alert("getBlobMean_Pics", "empty blob");
    // Both axes are divided by the width, which keeps the aspect ratio; covariances are in square
    // pixels and need its square. At width 320, a mean u of 240 becomes (240 - 160) / 320 = 0.25
    // and an suu of 1024 becomes 1024 / 102400 = 0.01.
    const float toPics = 1.0f / static_cast<float>(imageWidth);
    const float toPics2 = 1.0f / static_cast<float>(imageWidth * imageWidth);
    qmVector& out = partVec[i];
    // From every pixel of the part when this frame's are at hand.
    if (const PartMoments::Part* dense = opts.subpixel ? moments->of(i, part) : nullptr) {
        out[0] = (dense->u - imageCenter[0]) * toPics;
        out[1] = (dense->v - imageCenter[1]) * toPics;
        out[2] = dense->suu * toPics2;
        out[3] = dense->svv * toPics2;
        out[4] = dense->suv * toPics2;
        return out;
    }
    const qmVectorRef& mean = part.computeSpatial().mean;
    // u' = (u - centre_u) / width, v' = (v - centre_v) / width
    out[0] = (mean[0] - imageCenter[0]) * toPics;
    out[1] = (mean[1] - imageCenter[1]) * toPics;
    // This vector is shared by all blobs and overwritten by the next such call, so its values are
    // copied out at once.
    const qmVectorRef& cov = part.getSpatialCovVect();
    // (suu, svv, suv) / width^2
    out[2] = cov[0] * toPics2;
    out[3] = cov[1] * toPics2;
    out[4] = cov[2] * toPics2;
    return out;
}

float* BlobMan::getQuickPoints() {
    for (int i = 0; i < 3; ++i) {
        // A part without pixels has no axis: its points keep their last
        // values rather than being computed from stale statistics.
        if (!parts[i] || parts[i]->coordList.nodeCount == 0) continue;
        // Part i owns floats 4i to 4i + 3, the two ends of its axis. The blob reports an alert if
        // its spatial statistics are not current, then computes them itself.
        parts[i]->getQuickPoints(&imageQuickPoints[4 * i]);
    }
    // imageQuickPoints stays in pixels and only the copy is rescaled by getQuickPoints_Pics().
    // Otherwise a skipped part's kept points would be shifted and scaled again on each call.
    std::copy_n(imageQuickPoints, 12, quickPoints);
    return quickPoints;
}

// Returns the same array as getQuickPoints(), so pixel values obtained from an earlier call are
// replaced by picture units.
float* BlobMan::getQuickPoints_Pics() {
    getQuickPoints();
    for (int j = 0; j < 6; ++j) {
        quickPoints[2 * j] -= imageCenter[0];
        quickPoints[2 * j + 1] -= imageCenter[1];
    }
    const float toPics = 1.0f / static_cast<float>(imageWidth);
    for (float& q : quickPoints) q *= toPics;
    return quickPoints;
}

namespace {
const vliRGBPixel& rgbCyan() {
    static const vliRGBPixel cyan(0, 128, 128);
    return cyan;
}
const vliYUVPixel& yuvCyan() {
    static const vliYUVPixel cyan(128, 146, 16);
    return cyan;
}
const vliYUVPixel& yuvYellow() {
    static const vliYUVPixel yellow(210, 16, 146);
    return yellow;
}
}  // namespace

vliRGBPixel* BlobMan::rgbColorOf(int i, vliRGBPixel* color) const {
    if (color) return color;
    if (mode != TrackerMode::Initialise) return &partColors[i];
    // The cast only fits the non-const parameter of the drawing calls; Blob reads the colour
    // through it and does not write.
    return const_cast<vliRGBPixel*>(&rgbCyan());
}

vliYUVPixel* BlobMan::yuvColorOf(vliYUVPixel* color) const {
    if (color) return color;
    // Yellow in Track mode only, cyan in any other, whereas the RGB choice turns cyan only in
    // Initialise mode.
    return const_cast<vliYUVPixel*>(mode == TrackerMode::Track ? &yuvYellow() : &yuvCyan());
}

// No test for empty parts is needed: the RGB drawStats() returns at once for a blob without
// pixels.
void BlobMan::drawBlobs(vliRGBImageRef& image, vliRGBPixel* color) {
    for (int i = 0; i < 3; ++i)
        if (parts[i]) parts[i]->drawStats(image, rgbColorOf(i, color));
}

void BlobMan::drawBlobs(vliYUVImageRef& image, vliYUVPixel* color) {
    for (int i = 0; i < 3; ++i) {
        // The YUV ellipse of an empty blob is a fatal error of the blob;
        // before the first initialisation every part is empty.
        if (!parts[i] || parts[i]->coordList.nodeCount == 0) continue;
        parts[i]->drawStats(image, yuvColorOf(color));
    }
}

void BlobMan::drawPoints(vliRGBImageRef& image, vliRGBPixel* color) {
    for (int i = 0; i < 3; ++i)
        if (parts[i]) parts[i]->drawPoints(image, rgbColorOf(i, color));
}

// An empty part is harmless here, unlike in the YUV drawBlobs(): drawPoints() walks the positions
// and paints nothing when there are none.
void BlobMan::drawPoints(vliYUVImageRef& image, vliYUVPixel* color) {
    for (int i = 0; i < 3; ++i)
        if (parts[i]) parts[i]->drawPoints(image, yuvColorOf(color));
}
